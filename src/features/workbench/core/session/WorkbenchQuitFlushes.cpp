/*
 * Counts the flushes started for the quit and lets the app wait until they have ended or a limit
 * has passed. hold raises the count and starts runHeld, which lowers it at the flush's end;
 * waitForAll runs a nested event loop that the last flush or the deadline quits. Count and loop
 * pointer sit in a shared state that a running flush keeps alive.
 */
#include "features/workbench/core/session/WorkbenchQuitFlushes.h"

#include "core/async/Detached.h"
#include "core/async/TimerSource.h"
#include "core/scope/PlatformProviders.h"

#include <QEventLoop>

namespace mz {

struct WorkbenchQuitFlushes::State {
    int pending = 0;
    QEventLoop* waiting = nullptr;
};

namespace {

QCoro::Task<> runHeld(std::shared_ptr<WorkbenchQuitFlushes::State> d, QString label, QCoro::Task<bool> flush) {
    try {
        co_await std::move(flush);
    } catch (...) {
        // Caught here so that the count drops for a failed flush too; otherwise waitForAll would
        // sit out its whole limit.
        reportDetachedError(label, std::current_exception());
    }
    --d->pending;
    if (d->pending == 0 && d->waiting)
        d->waiting->quit();
}

} // namespace

WorkbenchQuitFlushes::WorkbenchQuitFlushes(TimerSource& timers) : m_timers(&timers), d(std::make_shared<State>()) {}

WorkbenchQuitFlushes::~WorkbenchQuitFlushes() = default;

void WorkbenchQuitFlushes::hold(const QString& label, QCoro::Task<bool> flush) {
    // Raised before the flush is wrapped, because one that ends without suspending lowers the
    // count again within this call.
    ++d->pending;
    runDetached(label, runHeld(d, label, std::move(flush)));
}

int WorkbenchQuitFlushes::pending() const {
    return d->pending;
}

bool WorkbenchQuitFlushes::waitForAll(std::chrono::milliseconds limit) {
    if (d->pending == 0)
        return true;
    // The main loop has ended by now; this loop only lets the flushes finish (the stand-in, the network and the
    // key-value store's writer answer through it).
    QEventLoop loop;
    const TimerSource::TimerId deadline = m_timers->schedule(limit, [&loop]() { loop.quit(); });
    d->waiting = &loop;
    loop.exec();
    // The loop lives on this call's stack, so a flush that ends after the limit must find no
    // pointer to it; the timer is cancelled for the same reason.
    d->waiting = nullptr;
    m_timers->cancel(deadline);
    // The count decides, not what ended the loop: one of two flushes still running at the deadline
    // gives false.
    return d->pending == 0;
}

const Provider<std::shared_ptr<WorkbenchQuitFlushes>> workbenchQuitFlushesProvider{
    "workbenchQuitFlushesProvider",
    [](Ref& ref) { return std::make_shared<WorkbenchQuitFlushes>(*ref.read(timerSourceProvider)); }};

} // namespace mz
