#pragma once

#include "WorkbenchAiTaskHandle.h"
#include "WorkbenchAiTaskRequest.h"
#include "WorkbenchAiTaskRunContext.h"
#include "WorkbenchExecutionGate.h"
#include "WorkbenchLaneWatchdog.h"
#include "WorkbenchTaskDiagnostics.h"
#include "WorkbenchTaskSchedulerConfig.h"

#include "core/async/Clock.h"
#include "core/async/TimerSource.h"
#include "core/async/UiDispatcher.h"
#include "core/scope/Scope.h"
#include "features/account/api/AuthSessionView.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <any>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mz {

// Whether a task may move from one status to another: queued to running or cancelled; running to completed, failed
// or cancelled; nothing out of a terminal status.
bool canTransitionTaskStatus(WorkbenchAiTaskStatus from, WorkbenchAiTaskStatus to);

// Runs one signed-in owner's AI runs in order and within bounds: refuses a second run of the same thing while the
// first is known, lets one task per lane run at a time, asks the app-wide governor for an execution before each
// start, and cancels on request, at the run deadline and at disposal. Everything runs on the UI thread; the pump is
// a posted call.
class WorkbenchTaskScheduler final : public GovernorTurnParticipant,
                                     public std::enable_shared_from_this<WorkbenchTaskScheduler> {
    struct Private {};

public:
    using Work = std::function<QCoro::Task<std::any>(WorkbenchAiTaskRunContext)>;

    struct Dependencies {
        QString ownerId;
        std::optional<SessionIdentity> identity;
        std::shared_ptr<WorkbenchExecutionGate> gate;
        std::shared_ptr<WorkbenchTaskDiagnostics> diagnostics;
        const Clock* clock = nullptr;
        TimerSource* timers = nullptr;
        UiDispatcher* dispatcher = nullptr;
        WorkbenchForegroundProgressReader progress;
        WorkbenchTaskSchedulerConfig config;
        WorkbenchTaskRunDeadline runDeadline;
    };

    // A blank owner id is an argument error "ownerId".
    static std::shared_ptr<WorkbenchTaskScheduler> create(Dependencies dependencies);
    WorkbenchTaskScheduler(Private, Dependencies dependencies);
    ~WorkbenchTaskScheduler() override;
    WorkbenchTaskScheduler(const WorkbenchTaskScheduler&) = delete;
    WorkbenchTaskScheduler& operator=(const WorkbenchTaskScheduler&) = delete;

    // Answers at once: rejected (disposed, or a limit reached), duplicate (a task of the same identity key is
    // known), or accepted with the task's handle.
    WorkbenchTaskEnqueueResult enqueue(const WorkbenchAiTaskRequest& request, Work work);
    // Cancels every queued and running task; idempotent. Their callers are told on the dispatcher's next turn, or
    // with `tellAtOnce` (nothing may turn the dispatcher again) before this returns.
    void dispose(bool tellAtOnce = false);

    bool isDisposed() const { return m_disposed; }
    const QString& ownerId() const { return m_ownerId; }
    const std::optional<SessionIdentity>& identity() const { return m_identity; }
    // The records of the known tasks, in order of acceptance.
    QList<WorkbenchAiTaskRecord> records() const;
    int knownTaskCount() const { return static_cast<int>(m_tasks.size()); }
    bool holdsTurn() const { return m_holdsTurn; }

    bool isWaitingForTurn() const override { return m_waitingForTurn; }
    void receiveTurn() override;

private:
    struct Task;
    struct Lane;
    using TaskPtr = std::shared_ptr<Task>;
    using LanePtr = std::shared_ptr<Lane>;

    void schedulePump();
    bool mustWaitForTurn() const;
    void waitForTurn();
    void joinTurnQueue(bool atFront);
    void leaveTurnQueue();
    void giveBackTurn(GovernorGrantResult result);
    void pump();
    bool startTask(const LanePtr& lane, const TaskPtr& task);
    void appendReady(const LanePtr& lane);
    void onResult(const TaskPtr& task, const SharedFuture<std::any>& result);
    void onReleased(const TaskPtr& task);
    bool endTask(const TaskPtr& task, WorkbenchAiTaskStatus status, std::optional<QString> message,
                 WorkbenchAiTaskOutcome outcome, std::optional<CancelledFailure> cancelReason = std::nullopt,
                 bool checked = false);
    void cancelTask(const TaskPtr& task, const CancelledFailure& reason);
    void freeLaneSlot(const TaskPtr& task);
    void forgetTask(const TaskPtr& task);
    void removeLane(const LanePtr& lane);
    void onLaneStalled(const QString& laneKey, TimePoint lastProgressAt, TimePoint detectedAt);
    bool isTerminal(const TaskPtr& task) const;

    QString m_ownerId;
    std::optional<SessionIdentity> m_identity;
    std::shared_ptr<WorkbenchExecutionGate> m_gate;
    std::shared_ptr<WorkbenchTaskDiagnostics> m_diagnostics;
    const Clock& m_clock;
    TimerSource& m_timers;
    UiDispatcher& m_dispatcher;
    WorkbenchTaskSchedulerConfig m_config;
    WorkbenchTaskRunDeadline m_runDeadline;
    WorkbenchLaneWatchdog m_watchdog;
    quint64 m_counter = 0;
    // By acceptance number: the order disposal cancels in.
    std::map<quint64, TaskPtr> m_tasks;
    QHash<QString, TaskPtr> m_byIdentity;
    QHash<QString, LanePtr> m_lanes;
    std::deque<LanePtr> m_ready;
    // The execution signals of started tasks, until their executions settle.
    std::map<quint64, std::array<ListenerHandle, 3>> m_executionListeners;
    // The outcomes of the tasks a disposal that tells at once has cancelled, told when it ends.
    std::vector<std::pair<std::shared_ptr<WorkbenchAiTaskHandle::State>, WorkbenchAiTaskOutcome>> m_toldAtOnce;
    bool m_disposed = false;
    bool m_disposing = false;
    bool m_tellingAtOnce = false;
    bool m_pumpScheduled = false;
    bool m_waitingForTurn = false;
    bool m_holdsTurn = false;
};

// One scheduler per signed-in identity and session epoch: rebuilt (and the previous one disposed) when either
// changes. Its owner id is "<userId>:<epoch>", or "anonymous:<n>" while signed out.
extern const Provider<std::shared_ptr<WorkbenchTaskScheduler>> workbenchTaskSchedulerProvider;

} // namespace mz
