#pragma once

#include "WorkbenchAiTaskOutcome.h"

#include "core/async/BroadcastChannel.h"
#include "core/async/ListenerHandle.h"
#include "core/async/SharedFuture.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class WorkbenchTaskScheduler;

// What the caller of an accepted task holds: the current record, every new record as it is made, the outcome and
// the cancel. Copies share one task.
class WorkbenchAiTaskHandle {
public:
    const WorkbenchAiTaskRecord& record() const { return m_state->record; }
    const QString& taskId() const { return m_state->record.id; }

    // Delivers every new record synchronously, in order, until the task ends (nothing after that).
    [[nodiscard]] ListenerHandle subscribeRecords(std::function<void(const WorkbenchAiTaskRecord&)> listener) const;
    bool recordsClosed() const { return m_state->closed; }

    // Completes once, after the task's last record.
    SharedFuture<WorkbenchAiTaskOutcome> outcome() const { return m_state->outcome.future(); }

    // Cancels with "Workbench AI task cancelled."; false once the task has ended (nothing left to cancel).
    bool cancel() const;
    bool canCancel() const { return static_cast<bool>(m_state->cancel); }
    const std::optional<CancelledFailure>& cancelReason() const { return m_state->cancelReason; }

    bool operator==(const WorkbenchAiTaskHandle& other) const { return m_state == other.m_state; }

private:
    friend class WorkbenchTaskScheduler;
    struct State {
        WorkbenchAiTaskRecord record;
        BroadcastChannel<WorkbenchAiTaskRecord> records;
        bool closed = false;
        SharedPromise<WorkbenchAiTaskOutcome> outcome;
        std::function<void()> cancel;
        std::optional<CancelledFailure> cancelReason;
    };
    explicit WorkbenchAiTaskHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// The scheduler's answer to an enqueue: refused (disposed or a limit reached), a duplicate of a known task, or
// accepted with the task's handle.
struct WorkbenchTaskEnqueueResult {
    enum class Kind { rejected, duplicate, accepted };
    Kind kind = Kind::rejected;
    std::optional<WorkbenchAiTaskHandle> handle;

    bool isAccepted() const { return kind == Kind::accepted; }
};

QString toString(WorkbenchTaskEnqueueResult::Kind kind);

} // namespace mz
