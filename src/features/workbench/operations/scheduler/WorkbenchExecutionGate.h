#pragma once

#include "TaskCancellationSignal.h"

#include "core/async/SharedFuture.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

// Where a physical execution stands; the order matters (acquired before executing before the rest).
enum class PhysicalExecutionState { acquired, executing, cancelling, detached, settled };
QString toString(PhysicalExecutionState state);

// How a scheduler gives back the turn: it started a task, it had nothing to start, or no execution was free.
enum class GovernorGrantResult { acquired, skipped, unavailable };
QString toString(GovernorGrantResult result);

// One granted execution as its scheduler sees it.
class PhysicalExecutionHandle {
public:
    struct Shared {
        SharedPromise<std::any> result;
        SharedPromise<void> released;
        SharedPromise<void> settled;
        PhysicalExecutionState state = PhysicalExecutionState::acquired;
    };
    explicit PhysicalExecutionHandle(std::shared_ptr<const Shared> shared) : m_shared(std::move(shared)) {}

    // The work's value or error; a cancel fails it at once with the cancel reason.
    SharedFuture<std::any> result() const { return m_shared->result.future(); }
    // The slot is given back: the execution settled or was detached.
    SharedFuture<void> released() const { return m_shared->released.future(); }
    // The work is over and the execution left the governor.
    SharedFuture<void> settled() const { return m_shared->settled.future(); }
    PhysicalExecutionState state() const { return m_shared->state; }

private:
    std::shared_ptr<const Shared> m_shared;
};

struct WorkbenchGovernorSnapshot {
    int detachedExecutions = 0;
    // Owner id to its executions not yet settled.
    QHash<QString, int> ownerCounts;
};

// A scheduler as the turn queue sees it.
class GovernorTurnParticipant {
public:
    virtual ~GovernorTurnParticipant();
    virtual bool isWaitingForTurn() const = 0;
    // The turn is this participant's: it stops waiting, holds the turn and pumps (or gives the turn back).
    virtual void receiveTurn() = 0;
};

// What a scheduler needs of the app-wide execution governor: executions and the turn queue.
class WorkbenchExecutionGate {
public:
    using Work = std::function<QCoro::Task<std::any>()>;

    virtual ~WorkbenchExecutionGate();

    // A granted execution whose work starts in a posted call, or nothing when no execution may start now.
    virtual std::optional<PhysicalExecutionHandle> tryAcquire(const QString& owner, Work work,
                                                              TaskCancellationSignal cancellation) = 0;
    virtual WorkbenchGovernorSnapshot snapshot() const = 0;

    virtual void joinTurnQueue(const std::shared_ptr<GovernorTurnParticipant>& participant, bool atFront) = 0;
    virtual void leaveTurnQueue(const GovernorTurnParticipant* participant) = 0;
    virtual bool isTurnQueueBusy() const = 0;
    virtual void grantNextTurn() = 0;
    virtual void releaseTurn(GovernorGrantResult result) = 0;
};

} // namespace mz
