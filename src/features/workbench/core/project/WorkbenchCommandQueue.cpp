/*
 * Runs project commands one at a time per project and decides what an error does to the commands
 * behind it. enqueue wraps the action in a Command; admit puts it on the project's lane and starts
 * pumpLane, which takes commands off the front until the lane is empty, paused or ended. The pumps
 * hold State by shared pointer, so they can outlive the queue object and notice its closing
 * through the closure flag.
 */
#include "WorkbenchCommandQueue.h"

#include "core/async/Detached.h"
#include "core/result/AppFailure.h"
#include "core/result/FailureMapping.h"

#include <QHash>

#include <deque>

namespace mz {

struct WorkbenchCommandQueue::State {
    struct Lane {
        std::deque<Command> commands;
        bool paused = false;
        bool running = false;
        // The label of the command that runs now (empty between commands).
        QString runningLabel;
    };
    using LanePtr = std::shared_ptr<Lane>;

    RecoveryHook recovery;
    int capacity = defaultCapacity;
    // Shared with the guards handed to commands, so a running command's guard refers to the same
    // closed flag and reason.
    std::shared_ptr<WorkbenchCommandQueueClosure> closure = std::make_shared<WorkbenchCommandQueueClosure>();
    QHash<qint64, LanePtr> lanes;

    bool closed() const { return closure->closed; }
    // Compares the lane itself, not just the id: after a lane is dropped, a new one can stand
    // under the same project.
    bool isLaneOf(qint64 projectId, const LanePtr& lane) const { return lanes.value(projectId) == lane; }
};

namespace {

using State = WorkbenchCommandQueue::State;
using LanePtr = State::LanePtr;

// Rethrowing is the way to see the type behind an exception_ptr. Errors of other types give
// nullopt, which equals none of the kinds the pump tests for, so the lane goes on.
std::optional<AppFailureKind> failureKindOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        return failure.kind();
    } catch (const HttpError& httpError) {
        return failureFromHttpError(httpError).kind();
    } catch (...) {
    }
    return std::nullopt;
}

// Takes the waiting commands off the lane and fails each with the paused error under its own label.
template <class Command> void failWaitingAsPaused(std::deque<Command>& commands, qint64 projectId) {
    std::deque<Command> waiting;
    // Swapped out first, so the loop walks a private list even if a resumed caller touches the
    // lane.
    waiting.swap(commands);
    for (Command& command : waiting)
        command.settleWith(std::make_exception_ptr(WorkbenchCommandQueuePaused(projectId, command.label)));
}

// True only if the hook completed, the queue is still open and the project still has this very
// lane; without a hook there is no recovery. The hook's own error is dropped, as the failed
// command's caller already has the original one.
QCoro::Task<bool> recoverLane(std::shared_ptr<State> state, qint64 projectId, LanePtr lane, std::exception_ptr error) {
    if (state->closed() || !state->recovery)
        co_return false;
    bool failed = false;
    try {
        auto recovery = state->recovery(projectId, error);
        co_await std::move(recovery);
    } catch (...) {
        failed = true;
    }
    if (failed || state->closed())
        co_return false;
    co_return state->isLaneOf(projectId, lane);
}

QCoro::Task<> pumpLane(std::shared_ptr<State> state, qint64 projectId, LanePtr lane) {
    // One pump per lane: admit calls this for each accepted command, and a second call returns
    // here while the first keeps looping. That keeps the commands in order.
    if (state->closed() || lane->running || lane->paused)
        co_return;
    lane->running = true;
    while (!state->closed() && !lane->paused && !lane->commands.empty()) {
        // Taken off before it runs, so the running command no longer counts as waiting and cannot
        // be superseded.
        auto command = std::move(lane->commands.front());
        lane->commands.pop_front();
        std::exception_ptr error;
        lane->runningLabel = command.label;
        try {
            auto run = command.run(ProjectCommandGuard(command.label, state->closure));
            co_await std::move(run);
        } catch (...) {
            // The caller's future already failed inside runAndSettle; the error kept here only
            // decides what happens to the lane.
            error = std::current_exception();
        }
        lane->runningLabel.clear();
        if (!error)
            continue;
        if (state->closed())
            break;
        const std::optional<AppFailureKind> kind = failureKindOf(error);
        if (kind == AppFailureKind::conflict) {
            // Paused before the recovery is awaited, so commands arriving meanwhile are refused,
            // while those already waiting keep their places and go on if it succeeds.
            lane->paused = true;
            auto recovery = recoverLane(state, projectId, lane, error);
            const bool recovered = co_await std::move(recovery);
            if (recovered) {
                lane->paused = false;
                continue;
            }
            if (state->isLaneOf(projectId, lane)) {
                // The lane is still paused and still in the map here, so a caller that resumes and
                // enqueues again is refused rather than added to an ending lane.
                failWaitingAsPaused(lane->commands, projectId);
                lane->paused = false;
                state->lanes.remove(projectId);
            }
            // A lane the queue no longer holds stays paused: nothing reaches it any more.
            break;
        }
        if (kind == AppFailureKind::notFound || kind == AppFailureKind::unauthorized) {
            failWaitingAsPaused(lane->commands, projectId);
            lane->paused = false;
            if (state->isLaneOf(projectId, lane))
                state->lanes.remove(projectId);
            break;
        }
        // Any other error concerns only the failed command's caller.
    }
    lane->running = false;
    if (!state->closed() && (lane->paused || !lane->commands.empty()))
        co_return;
    // An emptied lane is dropped, and the project's next command makes a new one.
    if (state->isLaneOf(projectId, lane))
        state->lanes.remove(projectId);
}

} // namespace

WorkbenchCommandQueue::WorkbenchCommandQueue(RecoveryHook recovery, int capacity) : m_state(std::make_shared<State>()) {
    m_state->recovery = std::move(recovery);
    m_state->capacity = capacity;
}

WorkbenchCommandQueue::~WorkbenchCommandQueue() {
    close(closeReasonFor(std::nullopt));
}

std::exception_ptr WorkbenchCommandQueue::admit(Command command, qint64 projectId) {
    if (m_state->closed())
        return std::make_exception_ptr(WorkbenchCommandQueueClosed(command.label, m_state->closure->reason));
    LanePtr& slot = m_state->lanes[projectId];
    if (!slot)
        slot = std::make_shared<State::Lane>();
    // A copy, not the reference: settling a caller below can change the map, which could leave
    // slot dangling.
    const LanePtr lane = slot;
    if (lane->paused)
        return std::make_exception_ptr(WorkbenchCommandQueuePaused(projectId, command.label));

    std::optional<Command> superseded;
    // The newer command goes to the back, not to the old one's place: A, B, C with a replacement
    // for A becomes B, C, A. Removal comes before the capacity check, so with 20 waiting and a
    // capacity of 20 a replacement still fits.
    if (command.coalesceKey) {
        for (auto it = lane->commands.begin(); it != lane->commands.end(); ++it) {
            if (it->coalesceKey == command.coalesceKey) {
                superseded = std::move(*it);
                lane->commands.erase(it);
                break;
            }
        }
    }
    std::exception_ptr refused;
    if (int(lane->commands.size()) >= m_state->capacity)
        refused = std::make_exception_ptr(OverloadedFailure(QStringLiteral("项目命令队列已满，请稍后重试")));
    else
        lane->commands.push_back(std::move(command));
    // Told after the lane is settled: the superseded caller resumes inside this call and may enqueue again.
    if (superseded)
        superseded->settleWith(std::make_exception_ptr(WorkbenchCommandSuperseded()));
    if (refused) {
        // With a capacity of 0 the lane made above would otherwise stay in the map unused.
        if (lane->commands.empty() && !lane->running && m_state->isLaneOf(projectId, lane))
            m_state->lanes.remove(projectId);
        return refused;
    }
    runDetached(QStringLiteral("WorkbenchCommandQueue.pump"), pumpLane(m_state, projectId, lane));
    return nullptr;
}

void WorkbenchCommandQueue::close(QString reason) {
    if (m_state->closed())
        return;
    // Closed is set before the waiting commands fail, so a resumed caller cannot enqueue again.
    // The running command is not interrupted here; its pump stops once that command ends.
    m_state->closure->closed = true;
    m_state->closure->reason = reason;
    const QHash<qint64, LanePtr> lanes = std::exchange(m_state->lanes, {});
    for (const LanePtr& lane : lanes) {
        std::deque<Command> waiting;
        waiting.swap(lane->commands);
        for (Command& command : waiting)
            command.settleWith(std::make_exception_ptr(WorkbenchCommandQueueClosed(command.label, reason)));
    }
}

bool WorkbenchCommandQueue::isClosed() const {
    return m_state->closed();
}

std::optional<QString> WorkbenchCommandQueue::closeReason() const {
    return m_state->closure->reason;
}

bool WorkbenchCommandQueue::hasLane(qint64 projectId) const {
    return m_state->lanes.contains(projectId);
}

int WorkbenchCommandQueue::waitingCount(qint64 projectId) const {
    // For an unknown project value gives a null pointer and, unlike operator[], adds no lane.
    const LanePtr lane = m_state->lanes.value(projectId);
    return lane ? int(lane->commands.size()) : 0;
}

bool WorkbenchCommandQueue::isPaused(qint64 projectId) const {
    const LanePtr lane = m_state->lanes.value(projectId);
    return lane && lane->paused;
}

bool WorkbenchCommandQueue::isRunning(qint64 projectId) const {
    const LanePtr lane = m_state->lanes.value(projectId);
    return lane && lane->running;
}

QString WorkbenchCommandQueue::runningLabel(qint64 projectId) const {
    const LanePtr lane = m_state->lanes.value(projectId);
    return lane ? lane->runningLabel : QString();
}

QString WorkbenchCommandQueue::closeReasonFor(const std::optional<QString>& userId) {
    if (userId && !userId->trimmed().isEmpty())
        return QStringLiteral("workbench-user-identity-retired");
    return QStringLiteral("workbench-identity-retired");
}

} // namespace mz
