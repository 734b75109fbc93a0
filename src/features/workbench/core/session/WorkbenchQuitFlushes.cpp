#include "features/workbench/core/session/WorkbenchQuitFlushes.h"

#include "core/async/Detached.h"

#include <QEventLoop>
#include <QTimer>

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
        reportDetachedError(label, std::current_exception());
    }
    --d->pending;
    if (d->pending == 0 && d->waiting)
        d->waiting->quit();
}

} // namespace

WorkbenchQuitFlushes::WorkbenchQuitFlushes() : d(std::make_shared<State>()) {}

WorkbenchQuitFlushes::~WorkbenchQuitFlushes() = default;

void WorkbenchQuitFlushes::hold(const QString& label, QCoro::Task<bool> flush) {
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
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(limit);
    d->waiting = &loop;
    loop.exec();
    d->waiting = nullptr;
    return d->pending == 0;
}

const Provider<std::shared_ptr<WorkbenchQuitFlushes>> workbenchQuitFlushesProvider{
    "workbenchQuitFlushesProvider", [](Ref&) { return std::make_shared<WorkbenchQuitFlushes>(); }};

} // namespace mz
