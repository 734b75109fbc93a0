/*
 * Turns the ways a workbench command can end into results, and results into what the user sees. A
 * commit status is looked at before a failure or cancellation, so an operation that lost its place
 * reports that and not its error. Failure kinds are narrowed to a smaller set of reasons, and
 * status and reason together then choose the message, while status alone chooses the toast tone.
 */
#include "WorkbenchCommandResult.h"

namespace mz {

QString toString(WorkbenchCommandStatus status) {
    // Indexed by the enum's numeric value, so the order must match the declaration in the header.
    static const char* const names[] = {"applied", "blocked", "stale", "cancelled", "failed"};
    return QStringLiteral("WorkbenchCommandStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

QString toString(WorkbenchCommandReason reason) {
    // Also positional: validation is the ninth enumerator, value 8, and picks the ninth text. An
    // enumerator inserted in the header needs its name at the same place here.
    static const char* const names[] = {"cancelled",  "conflict",  "duplicate", "malformedResponse", "network",
                                        "overloaded", "saturated", "unknown",   "validation"};
    return QStringLiteral("WorkbenchCommandReason.") + QLatin1String(names[static_cast<int>(reason)]);
}

QString toString(WorkbenchTaskAdmissionRefusal refusal) {
    return refusal == WorkbenchTaskAdmissionRefusal::duplicate
               ? QStringLiteral("WorkbenchTaskAdmissionRefusal.duplicate")
               : QStringLiteral("WorkbenchTaskAdmissionRefusal.rejected");
}

std::optional<WorkbenchCommandResult<>> commitStatusToResult(WorkbenchCommitStatus status) {
    switch (status) {
    case WorkbenchCommitStatus::applied:
        return std::nullopt;
    case WorkbenchCommitStatus::stale:
        return WorkbenchCommandResult<>::stale();
    case WorkbenchCommitStatus::disposed:
        // Leaves the switch for the shared return below, so a disposed controller and a status
        // outside the enum both end as cancelled.
        break;
    }
    return WorkbenchCommandResult<>::cancelled();
}

WorkbenchCommandReason commandReasonForFailure(AppFailureKind kind) {
    switch (kind) {
    case AppFailureKind::invalidResponse:
        return WorkbenchCommandReason::malformedResponse;
    case AppFailureKind::cancelled:
        return WorkbenchCommandReason::cancelled;
    case AppFailureKind::overloaded:
        return WorkbenchCommandReason::overloaded;
    case AppFailureKind::network:
    // An unavailable service shares the network reason, so without a message of its own the user
    // is told to check the connection.
    case AppFailureKind::unavailable:
        return WorkbenchCommandReason::network;
    case AppFailureKind::conflict:
        return WorkbenchCommandReason::conflict;
    case AppFailureKind::validation:
        return WorkbenchCommandReason::validation;
    // These kinds have no reason of their own. They are listed instead of covered by a default, so
    // that a compiler with switch warnings on can point out a newly added kind.
    case AppFailureKind::unexpected:
    case AppFailureKind::sessionRevocation:
    case AppFailureKind::storage:
    case AppFailureKind::business:
    case AppFailureKind::forbidden:
    case AppFailureKind::notFound:
    case AppFailureKind::unauthorized:
    case AppFailureKind::server:
        break;
    }
    return WorkbenchCommandReason::unknown;
}

WorkbenchCommandResult<> commandResultFromFailureStatus(WorkbenchCommitStatus operationStatus,
                                                        const AppFailure& failure) {
    // An empty optional means the operation still holds its place, and only then is the failure
    // reported. With status stale, a network failure gives a stale result, which has neither
    // message nor toast.
    if (auto lost = commitStatusToResult(operationStatus))
        return *lost;
    return WorkbenchCommandResult<>::failed(commandReasonForFailure(failure.kind()), failure.userMessage());
}

WorkbenchCommandResult<> commandResultFromCancellationStatus(WorkbenchCommitStatus operationStatus,
                                                             const AppFailure& cancellation) {
    // For a stale operation the cancellation's text is dropped; for a disposed one the result is
    // cancelled as well, but without a message.
    if (auto lost = commitStatusToResult(operationStatus))
        return *lost;
    return WorkbenchCommandResult<>::cancelled(cancellation.userMessage());
}

std::optional<QString> workbenchCommandFailureMessage(WorkbenchCommandStatus status,
                                                      std::optional<WorkbenchCommandReason> reason,
                                                      const std::optional<QString>& message) {
    // Applied, stale and cancelled results show nothing, even when they carry a message.
    if (status != WorkbenchCommandStatus::blocked && status != WorkbenchCommandStatus::failed)
        return std::nullopt;
    if (message) {
        const QString trimmed = message->trimmed();
        // A message of spaces only trims to empty and falls through to the table, so the user
        // never gets a blank text.
        if (!trimmed.isEmpty())
            return trimmed;
    }
    // A missing reason is treated as unknown, which ends in the default text of either switch.
    const WorkbenchCommandReason why = reason.value_or(WorkbenchCommandReason::unknown);
    // The same reason can read differently by status: validation asks to check the current
    // operation when blocked, but speaks of invalid request parameters when failed.
    if (status == WorkbenchCommandStatus::blocked) {
        switch (why) {
        case WorkbenchCommandReason::duplicate:
            return QStringLiteral("相同的 AI 任务正在处理中，请稍候");
        case WorkbenchCommandReason::saturated:
            return QStringLiteral("AI 任务队列已满，请稍后重试");
        case WorkbenchCommandReason::validation:
            return QStringLiteral("当前操作暂不可用，请检查后重试");
        case WorkbenchCommandReason::conflict:
            return QStringLiteral("项目状态已变化，请刷新后重试");
        case WorkbenchCommandReason::overloaded:
            return QStringLiteral("AI 服务繁忙，请稍后重试");
        // Takes the reasons without a blocked text: cancelled, malformedResponse, network and
        // unknown.
        default:
            return QStringLiteral("AI 任务暂时无法开始，请稍后重试");
        }
    }
    switch (why) {
    case WorkbenchCommandReason::network:
        return QStringLiteral("网络连接失败，请检查网络后重试");
    case WorkbenchCommandReason::validation:
        return QStringLiteral("请求参数无效，请检查后重试");
    case WorkbenchCommandReason::conflict:
        return QStringLiteral("项目状态已变化，请刷新后重试");
    case WorkbenchCommandReason::overloaded:
        return QStringLiteral("AI 服务繁忙，请稍后重试");
    case WorkbenchCommandReason::malformedResponse:
        return QStringLiteral("AI 服务返回异常，请稍后重试");
    // Takes cancelled, duplicate, saturated and unknown, so a failed result with reason duplicate
    // gets the general failure text.
    default:
        return QStringLiteral("AI 任务执行失败，请稍后重试");
    }
}

// Gives a tone for exactly the two statuses that have a failure message, so text and tone are
// present or absent together.
std::optional<AppFeedbackTone> workbenchCommandToastTone(WorkbenchCommandStatus status) {
    if (status == WorkbenchCommandStatus::blocked)
        return AppFeedbackTone::warning;
    if (status == WorkbenchCommandStatus::failed)
        return AppFeedbackTone::error;
    return std::nullopt;
}

} // namespace mz
