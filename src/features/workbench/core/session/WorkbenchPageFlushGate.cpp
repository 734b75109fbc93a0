#include "features/workbench/core/session/WorkbenchPageFlushGate.h"

#include "core/async/Detached.h"

#include <optional>

namespace mz {

struct WorkbenchPageFlushGate::State {
    Flush flush;
    std::optional<SharedFuture<bool>> running;
    // The one flush asked for while another ran; it starts when that one ends.
    std::optional<SharedFuture<bool>> queued;
    quint64 flushes = 0;
    bool disposed = false;
};

namespace {

using WorkbenchPageFlushGateStatePtr = std::shared_ptr<WorkbenchPageFlushGate::State>;

QCoro::Task<bool> answer(bool value) {
    co_return value;
}

QCoro::Task<> runFlush(WorkbenchPageFlushGateStatePtr d, quint64 id, SharedPromise<bool> promise) {
    try {
        QCoro::Task<bool> flush = d->flush();
        const bool flushed = co_await std::move(flush);
        if (d->flushes == id)
            d->running.reset();
        promise.complete(flushed);
    } catch (...) {
        if (d->flushes == id)
            d->running.reset();
        promise.fail(std::current_exception());
    }
}

QCoro::Task<bool> awaitFlush(SharedFuture<bool> flush) {
    co_return co_await flush;
}

// A flush already running took the texts as they were when it began: what was typed since needs a flush of its own,
// which every request made meanwhile shares.
QCoro::Task<> runQueued(WorkbenchPageFlushGateStatePtr d, SharedFuture<bool> previous, SharedPromise<bool> promise) {
    try {
        co_await previous;
    } catch (...) {
        // Its caller has the error; this flush still runs.
    }
    d->running = d->queued;
    d->queued.reset();
    const quint64 id = ++d->flushes;
    if (d->disposed) {
        d->running.reset();
        promise.complete(false);
        co_return;
    }
    co_await runFlush(d, id, promise);
}

} // namespace

WorkbenchPageFlushGate::WorkbenchPageFlushGate(Flush flush) : d(std::make_shared<State>()) {
    d->flush = std::move(flush);
}

WorkbenchPageFlushGate::~WorkbenchPageFlushGate() {
    d->disposed = true;
}

QCoro::Task<bool> WorkbenchPageFlushGate::requestPageFlush() {
    if (d->disposed)
        return answer(false);
    if (d->queued)
        return awaitFlush(*d->queued);
    if (d->running) {
        SharedPromise<bool> promise;
        d->queued = promise.future();
        runDetached(QStringLiteral("workbench_page.flush"), runQueued(d, *d->running, promise));
        return awaitFlush(*d->queued);
    }
    SharedPromise<bool> promise;
    const SharedFuture<bool> flush = promise.future();
    d->running = flush;
    const quint64 id = ++d->flushes;
    // Never throws: the flush's error travels in the promise to whoever asked.
    runDetached(QStringLiteral("workbench_page.flush"), runFlush(d, id, promise));
    return awaitFlush(flush);
}

void WorkbenchPageFlushGate::dispose() {
    d->disposed = true;
}
bool WorkbenchPageFlushGate::isDisposed() const {
    return d->disposed;
}
bool WorkbenchPageFlushGate::isFlushing() const {
    return d->running.has_value() || d->queued.has_value();
}

} // namespace mz
