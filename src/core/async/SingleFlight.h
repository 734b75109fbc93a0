#pragma once

#include "SharedFuture.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// One run of a task at a time that callers join: the first call starts it, calls while it runs await the same
// run, and the run is forgotten once it has ended (the next call starts a new one). The slot is shared with the
// waiting callers, so an owner that dies while they wait leaves them nothing dangling.
class SingleFlight {
public:
    // Joins the running task or starts one with `start`; completes (or rethrows) when that run ends.
    QCoro::Task<> run(const std::function<QCoro::Task<>()>& start);
    // Forgets the running task: the next call starts a new one; callers already waiting still get its outcome.
    void reset() { m_slot->reset(); }
    bool isRunning() const { return m_slot->has_value(); }

private:
    using Slot = std::optional<SharedFuture<void>>;
    static QCoro::Task<> join(std::shared_ptr<Slot> slot, SharedFuture<void> pending);

    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
};

} // namespace mz
