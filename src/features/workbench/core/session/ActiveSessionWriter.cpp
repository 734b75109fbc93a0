/*
 * Delays and orders the writes of the active session. A session is accepted only while its user
 * and session id match the current binding; schedule parks it until the debounce timer fires,
 * flushNow makes it due at once, and both replace whatever was pending. Due sessions are written
 * by a single loop that callers start or join, so two writes do not overlap. Rebinding, resetting
 * and disposing move a generation counter on, which stops older timers and loops from touching the
 * new binding's session.
 */
#include "features/workbench/core/session/ActiveSessionWriter.h"

#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/logging/LogEvent.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/core/session/ActiveSessionStore.h"

namespace mz {

struct ActiveSessionWriter::State {
    WriteFunction write;
    TimerSource* timers = nullptr;
    std::chrono::milliseconds debounce{};
    std::optional<QString> boundUserId;
    std::optional<QString> boundSessionId;
    // 0 means that no timer is armed.
    TimerSource::TimerId timer = 0;
    std::optional<WorkbenchActiveSession> pending;
    // Whether `pending` may be written now; false while it waits for its debounce.
    bool due = false;
    // Grows with each schedule, flush and drop, so a timer callback can tell whether it is still
    // the latest one.
    quint64 sequence = 0;
    // Grows whenever the binding changes, even to the same ids, which comparing ids alone would
    // miss.
    quint64 generation = 0;
    struct Loop {
        quint64 id = 0;
        quint64 generation = 0;
        SharedFuture<void> done;
    };
    std::optional<Loop> running;
    quint64 loopIds = 0;
    bool disposed = false;

    // Before the first bind the ids are none and nothing matches. Work that began earlier also
    // passes its generation, to be refused after a rebind.
    bool accepted(const WorkbenchActiveSession& session, const QString& userId,
                  std::optional<quint64> inGeneration = std::nullopt) const {
        return !disposed && (!inGeneration || *inGeneration == generation) && boundUserId == userId &&
               boundSessionId == session.sessionId();
    }
    void cancelTimer() {
        if (timer != 0)
            timers->cancel(std::exchange(timer, 0));
    }
    // A write already handed to the write function carries on; the new generation keeps its loop
    // from writing more or putting its session back.
    void dropPending() {
        ++generation;
        cancelTimer();
        pending.reset();
        due = false;
        ++sequence;
    }
};

namespace {

using ActiveSessionWriterStatePtr = std::shared_ptr<ActiveSessionWriter::State>;

// Writes the pending session while it is due and still belongs to the loop's binding.
QCoro::Task<> writePending(ActiveSessionWriterStatePtr d, quint64 generation) {
    while (d->pending && d->due) {
        if (!d->boundUserId || d->disposed || d->generation != generation ||
            d->pending->sessionId() != d->boundSessionId)
            co_return;
        const WorkbenchActiveSession session = *d->pending;
        const QString userId = *d->boundUserId;
        // Emptied before the await, so that whatever is in `pending` afterwards arrived during the
        // write and is newer.
        d->pending.reset();
        d->due = false;
        std::exception_ptr error;
        try {
            co_await d->write(userId, session);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error)
            continue;
        const bool sameBinding =
            d->boundUserId == userId && d->boundSessionId == session.sessionId() && d->generation == generation;
        if (sameBinding && d->pending && d->due)
            continue; // a newer session came in meanwhile: it is written instead
        // Put back only when nothing newer is waiting and the binding is unchanged: a failed write
        // must not overwrite a later session or bring back one from an earlier binding.
        if (d->accepted(session, userId, generation) && !d->pending) {
            d->pending = session;
            d->due = true;
        }
        std::rethrow_exception(error);
    }
}

// Declared ahead because runLoop starts it for the catch-up, while it reaches runLoop itself
// through joinLoop.
QCoro::Task<> writeIgnoringErrors(ActiveSessionWriterStatePtr d, quint64 generation);

QCoro::Task<> runLoop(ActiveSessionWriterStatePtr d, quint64 id, quint64 generation, SharedPromise<void> promise) {
    std::exception_ptr error;
    try {
        co_await writePending(d, generation);
    } catch (...) {
        error = std::current_exception();
    }
    // The slot is freed before the promise settles, so a joinLoop woken by it finds no loop and
    // can start its own. After a failure no catch-up starts, which avoids retrying without pause.
    const bool current = d->running && d->running->id == id;
    if (current)
        d->running.reset();
    if (error) {
        promise.fail(error);
        co_return;
    }
    // A change that arrived during the last write is not lost.
    if (current && d->pending && d->due && d->timer == 0 && !d->disposed)
        runDetached(QStringLiteral("active_session_writer.catch_up"), writeIgnoringErrors(d, d->generation));
    promise.complete();
}

// Joins the loop of this generation, or waits for a loop of another one to end and starts one.
QCoro::Task<> joinLoop(ActiveSessionWriterStatePtr d, quint64 generation) {
    while (true) {
        if (!d->running) {
            SharedPromise<void> promise;
            // Registered before the loop starts, because a QCoro task runs at once up to its first
            // suspension and may already clear `running`; the future is kept in a local for the
            // same reason.
            d->running = ActiveSessionWriter::State::Loop{++d->loopIds, generation, promise.future()};
            const SharedFuture<void> done = promise.future();
            runDetached(QStringLiteral("active_session_writer.loop"), runLoop(d, d->loopIds, generation, promise));
            co_await done;
            co_return;
        }
        const SharedFuture<void> other = d->running->done;
        // A running loop of this generation also picks up a session made due meanwhile. If B is
        // flushed while A is being written, the loop writes B next and both callers wait for the
        // same end, sharing its error.
        if (d->running->generation == generation) {
            co_await other;
            co_return;
        }
        // The other generation's failure belongs to its own callers; here only its end matters, so
        // that writes stay one at a time.
        try {
            co_await other;
        } catch (...) {
        }
    }
}

// A write nobody waits for (the timer's and the catch-up's): its error is logged and the session stays pending for
// the next schedule or flush.
QCoro::Task<> writeIgnoringErrors(ActiveSessionWriterStatePtr d, quint64 generation) {
    QString failure;
    try {
        co_await joinLoop(d, generation);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!failure.isEmpty())
        logEvent(QStringLiteral("active_session_writer.write_failed"), {{QStringLiteral("error"), failure}});
}

void onTimer(const ActiveSessionWriterStatePtr& d, quint64 sequence, quint64 generation) {
    // An outdated callback must not erase the id of a timer armed after it.
    if (sequence == d->sequence)
        d->timer = 0;
    if (!d->pending || !d->boundUserId || !d->accepted(*d->pending, *d->boundUserId, generation) ||
        sequence != d->sequence)
        return;
    d->due = true;
    runDetached(QStringLiteral("active_session_writer.debounced"), writeIgnoringErrors(d, generation));
}

} // namespace

ActiveSessionWriter::ActiveSessionWriter(WriteFunction write, TimerSource& timers, std::chrono::milliseconds debounce)
    : d(std::make_shared<State>()) {
    d->write = std::move(write);
    d->timers = &timers;
    d->debounce = debounce;
}

// Stops the timer only, so a session still in its debounce is not written; a loop already running
// finishes on the shared State.
ActiveSessionWriter::~ActiveSessionWriter() {
    d->cancelTimer();
}

// Each call restarts the wait: with a debounce of 300 ms, calls at 0 and 200 ms lead to one write,
// of the second session, at 500 ms.
void ActiveSessionWriter::schedule(const WorkbenchActiveSession& session, const QString& userId) {
    if (!d->accepted(session, userId))
        return;
    d->pending = session;
    d->due = false;
    const quint64 sequence = ++d->sequence;
    const quint64 generation = d->generation;
    d->cancelTimer();
    // Held weakly, so an armed timer does not keep the State alive.
    d->timer = d->timers->schedule(d->debounce, [weak = std::weak_ptr<State>(d), sequence, generation]() {
        if (auto state = weak.lock())
            onTimer(state, sequence, generation);
    });
}

// Checks and stores the session during the call itself, before any waiting. A session that does
// not match the binding gives a task that is already finished, without an error.
QCoro::Task<> ActiveSessionWriter::flushNow(WorkbenchActiveSession session, QString userId) {
    if (!d->accepted(session, userId))
        return []() -> QCoro::Task<> { co_return; }();
    d->pending = std::move(session);
    d->due = true;
    ++d->sequence;
    d->cancelTimer();
    return joinLoop(d, d->generation);
}

// Discards the former binding's unwritten session, so flush first if it still matters.
void ActiveSessionWriter::bind(const QString& sessionId, const QString& userId) {
    if (d->disposed)
        return;
    d->dropPending();
    d->boundUserId = userId;
    d->boundSessionId = sessionId;
}

QCoro::Task<> ActiveSessionWriter::replace(WorkbenchActiveSession session, QString userId) {
    if (d->disposed)
        return []() -> QCoro::Task<> { co_return; }();
    // Must come first: flushNow accepts the session only once its ids are bound, and the id is
    // read before the session is moved.
    bind(session.sessionId(), userId);
    return flushNow(std::move(session), std::move(userId));
}

void ActiveSessionWriter::reset() {
    d->dropPending();
    d->boundUserId.reset();
    d->boundSessionId.reset();
}

// Final, unlike reset: bind refuses from here on, so nothing can be accepted again.
void ActiveSessionWriter::dispose() {
    if (d->disposed)
        return;
    d->disposed = true;
    reset();
}

bool ActiveSessionWriter::isDisposed() const {
    return d->disposed;
}
std::optional<QString> ActiveSessionWriter::boundUserId() const {
    return d->boundUserId;
}
std::optional<QString> ActiveSessionWriter::boundSessionId() const {
    return d->boundSessionId;
}
// False while the last session is being written, since the loop takes it out first; true again if
// that write fails and the session is put back.
bool ActiveSessionWriter::hasPending() const {
    return d->pending.has_value();
}

const Provider<std::shared_ptr<ActiveSessionWriter>> activeSessionWriterProvider{
    "activeSessionWriterProvider", [](Ref& ref) {
        const auto store = ref.watch(activeSessionStoreProvider);
        auto writer = std::make_shared<ActiveSessionWriter>(
            [store](QString userId, WorkbenchActiveSession session) {
                return store->write(std::move(userId), std::move(session));
            },
            *ref.read(timerSourceProvider));
        // The callback shares ownership, so the writer lives at least until the scope disposes of
        // it.
        ref.onDispose([writer]() { writer->dispose(); });
        return writer;
    }};

} // namespace mz
