/*
 * Runs queued version-dependent writes through a single detached pump coroutine. Enqueueing or
 * recording a server version starts the pump when it is not running, nothing blocks and the queue
 * has entries; it then feeds each write the version left by the one before. Waiters follow the
 * promise of the current run. The tracker must be owned by a shared_ptr, since the coroutines hold
 * it through shared_from_this.
 */
#include "ScriptCopyVersionTracker.h"

#include "core/async/Detached.h"
#include "core/result/Exceptions.h"

namespace mz {

ScriptCopyVersionTracker::ScriptCopyVersionTracker(qint64 version) : m_version(version) {}

SharedFuture<qint64> ScriptCopyVersionTracker::enqueue(ScriptCopyVersionWriteFn write, bool allowSameVersion,
                                                       bool blockOnFailure) {
    Write entry;
    entry.write = std::move(write);
    entry.allowSameVersion = allowSameVersion;
    entry.blockOnFailure = blockOnFailure;
    SharedFuture<qint64> future = entry.completer.future();
    m_queue.push_back(std::move(entry));
    startPumpIfReady();
    return future;
}

void ScriptCopyVersionTracker::recordServerVersion(qint64 version) {
    if (version <= 0)
        throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("serverVersion"), version);
    // Replaces the version even with a lower one; writes held in the queue then start from it.
    m_version = version;
    m_blockingFailure = nullptr;
    startPumpIfReady();
}

void ScriptCopyVersionTracker::startPumpIfReady() {
    if (m_pumpRunning || m_blockingFailure || m_queue.empty())
        return;
    // Set before the pump is called: a QCoro task runs at once up to its first suspension, so a
    // write could re-enter here or the whole run could finish inside the call.
    m_pumpRunning = true;
    m_pumpDone = SharedPromise<void>();
    runDetached(QStringLiteral("ScriptCopyVersionTracker.pump"), pump(shared_from_this()));
}

void ScriptCopyVersionTracker::pumpEnded() {
    m_pumpRunning = false;
    // Copied first because a restart replaces m_pumpDone, and the waiters of the ended run hang on
    // the old promise.
    SharedPromise<void> done = m_pumpDone;
    startPumpIfReady();
    done.complete();
}

QCoro::Task<> ScriptCopyVersionTracker::pump(std::shared_ptr<ScriptCopyVersionTracker> self) {
    try {
        while (!self->m_blockingFailure && !self->m_queue.empty()) {
            Write write = std::move(self->m_queue.front());
            self->m_queue.pop_front();
            std::exception_ptr failure;
            try {
                QCoro::Task<qint64> task = write.write(self->m_version);
                const qint64 returned = co_await std::move(task);
                // With the tracker at 7, an answer of 6 always fails, 7 passes only with
                // allowSameVersion, and 8 becomes the next write's expected version.
                if (returned < self->m_version)
                    throw StateError(QStringLiteral("Script mutation returned an older version"));
                if (returned == self->m_version && !write.allowSameVersion)
                    throw StateError(QStringLiteral("Script mutation returned a non-increasing version"));
                self->m_version = returned;
                write.completer.complete(returned);
            } catch (...) {
                failure = std::current_exception();
            }
            // A blocking failure ends the loop and leaves later writes queued with their futures
            // pending; a non-blocking one goes on with the version unchanged.
            if (failure) {
                // Held before the caller hears of it, so that whatever the caller does next sees the copy blocked.
                if (write.blockOnFailure && !self->m_blockingFailure)
                    self->m_blockingFailure = failure;
                write.completer.fail(failure);
            }
        }
    } catch (...) {
        self->pumpEnded();
        throw;
    }
    self->pumpEnded();
}

QCoro::Task<> ScriptCopyVersionTracker::waitIdle(bool ignoreFailure) {
    return waitIdleOf(shared_from_this(), ignoreFailure);
}

QCoro::Task<> ScriptCopyVersionTracker::waitIdleOf(std::shared_ptr<ScriptCopyVersionTracker> self, bool ignoreFailure) {
    // Checked again after each wake-up, as a new run may have started meanwhile. Idle means no
    // pump is running; a blocked queue may still hold writes.
    while (self->m_pumpRunning) {
        const SharedFuture<void> done = self->m_pumpDone.future();
        co_await done;
    }
    if (self->m_blockingFailure && !ignoreFailure)
        std::rethrow_exception(self->m_blockingFailure);
}

} // namespace mz
