#pragma once

#include "core/async/SharedFuture.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

// One per workbench page: at most one page flush at a time. A request while one runs gets the next flush, which
// starts when the running one ends and which every request made meanwhile shares: the running flush may have read the
// texts before the latest keystrokes. A finished (or failed) flush is forgotten, so the next request starts a new one.
// After the page is disposed it answers false.
class WorkbenchPageFlushGate {
public:
    using Flush = std::function<QCoro::Task<bool>()>;

    explicit WorkbenchPageFlushGate(Flush flush);
    ~WorkbenchPageFlushGate();
    WorkbenchPageFlushGate(const WorkbenchPageFlushGate&) = delete;
    WorkbenchPageFlushGate& operator=(const WorkbenchPageFlushGate&) = delete;

    // The answer of a flush that starts now or after the running one; its error reaches the caller.
    QCoro::Task<bool> requestPageFlush();
    void dispose();
    bool isDisposed() const;
    bool isFlushing() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

} // namespace mz
