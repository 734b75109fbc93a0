/*
 * Runs entries detached and hands their callers a shared future. Only the newest entry is
 * remembered; its number in the counter tells a finishing run whether it may clear that memory.
 * The state is shared with each run, so it outlives the coordinator if needed.
 */
#include "features/workbench/core/session/WorkbenchEntryCoordinator.h"

#include "core/async/Detached.h"

namespace mz {

struct WorkbenchEntryCoordinator::State {
    std::optional<WorkbenchEntryKey> currentKey;
    std::optional<SharedFuture<void>> currentFuture;
    quint64 counter = 0;
};

namespace {

using WorkbenchEntryCoordinatorStatePtr = std::shared_ptr<WorkbenchEntryCoordinator::State>;

// Never throws: the action's error travels in the promise to the entry's callers.
QCoro::Task<> runEntry(WorkbenchEntryCoordinatorStatePtr d, quint64 n, std::function<QCoro::Task<>()> action,
                       SharedPromise<void> promise) {
    std::exception_ptr error;
    try {
        QCoro::Task<> task = action();
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // If A runs as 1 and B then starts as 2, A's end finds 2 and leaves B's key and future in
    // place.
    if (d->counter == n) {
        d->currentKey.reset();
        d->currentFuture.reset();
    }
    // The promise settles after the clearing, so a caller that opens the same key in response
    // starts a new entry.
    if (error)
        promise.fail(error);
    else
        promise.complete();
}

} // namespace

QString WorkbenchEntryKey::toString() const {
    return QStringLiteral("WorkbenchEntryKey(userId: %1, projectId: %2, step: %3, title: %4, replace: %5)")
        .arg(userId)
        .arg(projectId)
        .arg(step)
        .arg(title, replace ? QStringLiteral("true") : QStringLiteral("false"));
}

WorkbenchEntryCoordinator::WorkbenchEntryCoordinator() : d(std::make_shared<State>()) {}

SharedFuture<void> WorkbenchEntryCoordinator::open(const WorkbenchEntryKey& key,
                                                   std::function<QCoro::Task<>()> action) {
    // Only the latest key is compared: opening A, B and A again while all run starts three
    // entries.
    if (d->currentFuture && d->currentKey == key)
        return *d->currentFuture;
    const quint64 n = ++d->counter;
    SharedPromise<void> promise;
    const SharedFuture<void> next = promise.future();
    // Key and future are stored before the run starts, because an action may finish without
    // suspending; stored afterwards, they would stay behind for an entry already done.
    d->currentKey = key;
    d->currentFuture = next;
    runDetached(QStringLiteral("workbench_entry.open"), runEntry(d, n, std::move(action), promise));
    return next;
}

std::optional<WorkbenchEntryKey> WorkbenchEntryCoordinator::currentKey() const {
    return d->currentKey;
}
quint64 WorkbenchEntryCoordinator::counter() const {
    return d->counter;
}

const Provider<std::shared_ptr<WorkbenchEntryCoordinator>> workbenchEntryCoordinatorProvider{
    "workbenchEntryCoordinatorProvider", [](Ref&) { return std::make_shared<WorkbenchEntryCoordinator>(); }};

} // namespace mz
