#pragma once

#include "core/result/AppFailure.h"
#include "design/DesignEnums.h"
#include "features/workbench/core/commit/WorkbenchCommitStatus.h"

#include <QMetaType>
#include <QString>

#include <optional>
#include <variant>

namespace mz {

enum class WorkbenchCommandStatus { applied, blocked, stale, cancelled, failed };
QString toString(WorkbenchCommandStatus status);

enum class WorkbenchCommandReason {
    cancelled,
    conflict,
    duplicate,
    malformedResponse,
    network,
    overloaded,
    saturated,
    unknown,
    validation,
};
QString toString(WorkbenchCommandReason reason);

// The outcome of a workbench command; commands report it instead of throwing. T is the command's product
// (std::monostate for commands without one).
template <class T = std::monostate> struct WorkbenchCommandResult {
    using Value = T;

    WorkbenchCommandStatus status = WorkbenchCommandStatus::applied;
    // Only with status applied, and not always then.
    std::optional<T> value;
    // Why a non-applied command ended; applied and stale results carry none.
    std::optional<WorkbenchCommandReason> reason;
    // A text the command chose for the user; none lets the message table decide.
    std::optional<QString> message;

    static WorkbenchCommandResult applied(std::optional<T> value = std::nullopt) {
        return {WorkbenchCommandStatus::applied, std::move(value), std::nullopt, std::nullopt};
    }
    static WorkbenchCommandResult stale() { return {WorkbenchCommandStatus::stale, std::nullopt, std::nullopt, {}}; }
    static WorkbenchCommandResult cancelled(std::optional<QString> message = std::nullopt) {
        return {WorkbenchCommandStatus::cancelled, std::nullopt, WorkbenchCommandReason::cancelled, std::move(message)};
    }
    static WorkbenchCommandResult blocked(WorkbenchCommandReason reason,
                                          std::optional<QString> message = std::nullopt) {
        return {WorkbenchCommandStatus::blocked, std::nullopt, reason, std::move(message)};
    }
    static WorkbenchCommandResult failed(WorkbenchCommandReason reason, std::optional<QString> message = std::nullopt) {
        return {WorkbenchCommandStatus::failed, std::nullopt, reason, std::move(message)};
    }
    // A result of another value type with this one's status, reason and message (the value is not carried over).
    template <class U> static WorkbenchCommandResult withoutValue(const WorkbenchCommandResult<U>& other) {
        return {other.status, std::nullopt, other.reason, other.message};
    }

    bool isApplied() const { return status == WorkbenchCommandStatus::applied; }

    bool operator==(const WorkbenchCommandResult&) const = default;

    // The value is not printed: a product may carry a credential (an authorization).
    QString toString() const {
        QString text = QStringLiteral("WorkbenchCommandResult(status: ") + mz::toString(status);
        text += QStringLiteral(", value: ") + (value ? QStringLiteral("<present>") : QStringLiteral("null"));
        text += QStringLiteral(", reason: ") + (reason ? mz::toString(*reason) : QStringLiteral("null"));
        text += QStringLiteral(", message: ") + message.value_or(QStringLiteral("null")) + QLatin1Char(')');
        return text;
    }
};

// applied answers none (carry on); stale answers stale; disposed answers cancelled with reason cancelled.
std::optional<WorkbenchCommandResult<>> commitStatusToResult(WorkbenchCommitStatus status);

// The reason a failure of this kind gives a failed command.
WorkbenchCommandReason commandReasonForFailure(AppFailureKind kind);

// The result of a command that threw `failure`, once the operation's status is known: a lost race (stale,
// disposed) wins over the failure; otherwise failed with the kind's reason and the failure's user-facing text.
WorkbenchCommandResult<> commandResultFromFailureStatus(WorkbenchCommitStatus operationStatus,
                                                        const AppFailure& failure);

// The same, asking the operation (anything with a status() giving a WorkbenchCommitStatus) at the moment of the call.
template <class T = std::monostate, class Operation>
WorkbenchCommandResult<T> commandResultFromFailure(const Operation& operation, const AppFailure& failure) {
    return WorkbenchCommandResult<T>::withoutValue(commandResultFromFailureStatus(operation.status(), failure));
}

// A scheduled command that the scheduler cancelled: after the same status check, cancelled with reason cancelled
// and the cancellation's user-facing text.
WorkbenchCommandResult<> commandResultFromCancellationStatus(WorkbenchCommitStatus operationStatus,
                                                             const AppFailure& cancellation);

// Why the task scheduler did not admit a task.
enum class WorkbenchTaskAdmissionRefusal {
    // A task with the same identity is known.
    duplicate,
    // The scheduler is disposed or a limit is reached.
    rejected,
};
QString toString(WorkbenchTaskAdmissionRefusal refusal);

// A refused admission: duplicate gives blocked/duplicate, rejected gives blocked/saturated, both without message.
template <class T = std::monostate>
WorkbenchCommandResult<T> commandResultFromAdmission(WorkbenchTaskAdmissionRefusal refusal) {
    return WorkbenchCommandResult<T>::blocked(refusal == WorkbenchTaskAdmissionRefusal::duplicate
                                                  ? WorkbenchCommandReason::duplicate
                                                  : WorkbenchCommandReason::saturated);
}

// The result without its value: blocked and failed keep their reason (unknown when none) and message, cancelled
// keeps its reason (cancelled when none) and message.
template <class T> WorkbenchCommandResult<> commandResultToVoid(const WorkbenchCommandResult<T>& result) {
    switch (result.status) {
    case WorkbenchCommandStatus::applied:
        return WorkbenchCommandResult<>::applied();
    case WorkbenchCommandStatus::stale:
        return WorkbenchCommandResult<>::stale();
    case WorkbenchCommandStatus::cancelled:
        return {WorkbenchCommandStatus::cancelled, std::nullopt,
                result.reason.value_or(WorkbenchCommandReason::cancelled), result.message};
    case WorkbenchCommandStatus::blocked:
    case WorkbenchCommandStatus::failed:
        break;
    }
    return {result.status, std::nullopt, result.reason.value_or(WorkbenchCommandReason::unknown), result.message};
}

// Lifts the result of a command body out of the result of the runner around it: applied gives the inner result as
// it is; the other outer outcomes become results of the inner type (cancelled always with reason cancelled).
template <class T>
WorkbenchCommandResult<T> unwrapCommandResult(const WorkbenchCommandResult<WorkbenchCommandResult<T>>& outer) {
    switch (outer.status) {
    case WorkbenchCommandStatus::applied:
        // An applied runner without a value has nothing to lift; it can only mean a body that produced none.
        return outer.value ? *outer.value : WorkbenchCommandResult<T>::applied();
    case WorkbenchCommandStatus::stale:
        return WorkbenchCommandResult<T>::stale();
    case WorkbenchCommandStatus::cancelled:
        return WorkbenchCommandResult<T>::cancelled(outer.message);
    case WorkbenchCommandStatus::blocked:
    case WorkbenchCommandStatus::failed:
        break;
    }
    return {outer.status, std::nullopt, outer.reason.value_or(WorkbenchCommandReason::unknown), outer.message};
}

// The Chinese text to show for a result of this status, reason and message: only blocked and failed results have
// one; a message that is not blank after trimming wins over the table.
std::optional<QString> workbenchCommandFailureMessage(WorkbenchCommandStatus status,
                                                      std::optional<WorkbenchCommandReason> reason,
                                                      const std::optional<QString>& message);
template <class T> std::optional<QString> workbenchCommandFailureMessage(const WorkbenchCommandResult<T>& result) {
    return workbenchCommandFailureMessage(result.status, result.reason, result.message);
}

// The tone of the toast that shows a result: warning for blocked, error for failed, none otherwise.
std::optional<AppFeedbackTone> workbenchCommandToastTone(WorkbenchCommandStatus status);

} // namespace mz

Q_DECLARE_METATYPE(mz::WorkbenchCommandStatus)
