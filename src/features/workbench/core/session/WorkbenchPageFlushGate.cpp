#include "features/workbench/core/session/WorkbenchPageFlushGate.h"

#include "core/async/Detached.h"

#include <optional>

namespace mz {

struct WorkbenchPageFlushGate::State {
    Flush flush;
    std::optional<SharedFuture<bool>> running;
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
    if (d->running)
        return awaitFlush(*d->running);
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
    return d->running.has_value();
}

} // namespace mz
