#include "WorkbenchCommandResult.h"

namespace mz {

QString toString(WorkbenchCommandStatus status) {
    static const char* const names[] = {"applied", "blocked", "stale", "cancelled", "failed"};
    return QStringLiteral("WorkbenchCommandStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

QString toString(WorkbenchCommandReason reason) {
    static const char* const names[] = {"cancelled",  "conflict",  "duplicate", "malformedResponse", "network",
                                        "overloaded", "saturated", "unknown",   "validation"};
    return QStringLiteral("WorkbenchCommandReason.") + QLatin1String(names[static_cast<int>(reason)]);
}

std::optional<WorkbenchCommandResult<>> commitStatusToResult(WorkbenchCommitStatus status) {
    switch (status) {
    case WorkbenchCommitStatus::applied:
        return std::nullopt;
    case WorkbenchCommitStatus::stale:
        return WorkbenchCommandResult<>::stale();
    case WorkbenchCommitStatus::disposed:
        break;
    }
    return WorkbenchCommandResult<>::cancelled();
}

} // namespace mz
