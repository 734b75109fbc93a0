#pragma once

#include "GovernorTurnQueue.h"
#include "WorkbenchExecutionGate.h"
#include "WorkbenchTaskSchedulerConfig.h"

#include "core/async/ListenerHandle.h"
#include "core/async/TimerSource.h"
#include "core/async/UiDispatcher.h"
#include "core/scope/Scope.h"

#include <deque>
#include <memory>
#include <vector>

namespace mz {

// The one app-wide limiter of AI runs in progress on the client. It caps the executions that hold a slot, detaches
// cancelled ones after a grace period so they stop blocking slots, caps the detached ones too, and carries the turn
// queue through which the schedulers take turns.
class WorkbenchExecutionGovernor final : public WorkbenchExecutionGate {
public:
    WorkbenchExecutionGovernor(TimerSource& timers, UiDispatcher& dispatcher, WorkbenchTaskSchedulerConfig config = {});
    ~WorkbenchExecutionGovernor() override;
    WorkbenchExecutionGovernor(const WorkbenchExecutionGovernor&) = delete;
    WorkbenchExecutionGovernor& operator=(const WorkbenchExecutionGovernor&) = delete;

    std::optional<PhysicalExecutionHandle> tryAcquire(const QString& owner, Work work,
                                                      TaskCancellationSignal cancellation) override;
    WorkbenchGovernorSnapshot snapshot() const override;

    void joinTurnQueue(const std::shared_ptr<GovernorTurnParticipant>& participant, bool atFront) override;
    void leaveTurnQueue(const GovernorTurnParticipant* participant) override;
    bool isTurnQueueBusy() const override { return m_turns.isBusy(); }
    void grantNextTurn() override { m_turns.grantNext(); }
    void releaseTurn(GovernorGrantResult result) override { m_turns.release(result); }

    const WorkbenchTaskSchedulerConfig& config() const { return m_config; }
    int activeCount() const { return static_cast<int>(m_active.size()); }
    int detachedCount() const { return static_cast<int>(m_detached.size()); }
    int detachQueueLength() const { return static_cast<int>(m_detachFifo.size()); }
    const GovernorTurnQueue& turnQueue() const { return m_turns; }

private:
    struct Execution;
    using ExecutionPtr = std::shared_ptr<Execution>;

    void start(const ExecutionPtr& execution);
    void cancelExecution(const ExecutionPtr& execution);
    void afterGrace(const ExecutionPtr& execution);
    void detach(const ExecutionPtr& execution);
    void settle(const ExecutionPtr& execution);
    void drainDetachQueue();
    void setState(Execution& execution, PhysicalExecutionState state);

    TimerSource& m_timers;
    UiDispatcher& m_dispatcher;
    WorkbenchTaskSchedulerConfig m_config;
    std::vector<ExecutionPtr> m_active;
    std::vector<ExecutionPtr> m_detached;
    std::deque<ExecutionPtr> m_detachFifo;
    QHash<QString, int> m_ownerCounts;
    GovernorTurnQueue m_turns;
    // Posted starts and grace timers that outlive the governor do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The governor lives for the whole run: it reads the root timers and dispatcher and watches nothing.
extern const Provider<std::shared_ptr<WorkbenchExecutionGovernor>> workbenchExecutionGovernorProvider;

} // namespace mz
