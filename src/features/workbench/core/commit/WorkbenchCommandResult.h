#pragma once

#include "features/workbench/core/commit/WorkbenchCommitStatus.h"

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

} // namespace mz
