#pragma once

#include "core/async/SharedFuture.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

// One per workbench page: at most one page flush at a time. A request while one runs joins it; a finished (or
// failed) flush is forgotten, so the next request starts a new one. After the page is disposed it answers false.
class WorkbenchPageFlushGate {
public:
    using Flush = std::function<QCoro::Task<bool>()>;

    explicit WorkbenchPageFlushGate(Flush flush);
    ~WorkbenchPageFlushGate();
    WorkbenchPageFlushGate(const WorkbenchPageFlushGate&) = delete;
    WorkbenchPageFlushGate& operator=(const WorkbenchPageFlushGate&) = delete;

    // The running flush's answer, or a new flush's; its error reaches the caller.
    QCoro::Task<bool> requestPageFlush();
    void dispose();
    bool isDisposed() const;
    bool isFlushing() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace mz
