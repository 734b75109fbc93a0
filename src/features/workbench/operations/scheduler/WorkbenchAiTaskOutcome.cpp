/*
 * Builds the three ways a task can end and turns them into text. Each factory fills just the
 * fields of its kind, so that an outcome made here carries a failure when it failed or was
 * cancelled.
 */
#include "WorkbenchAiTaskOutcome.h"

namespace mz {

WorkbenchAiTaskOutcome WorkbenchAiTaskOutcome::succeeded(std::any value) {
    WorkbenchAiTaskOutcome outcome;
    outcome.value = std::move(value);
    return outcome;
}

WorkbenchAiTaskOutcome WorkbenchAiTaskOutcome::failed(const AppFailure& failure) {
    WorkbenchAiTaskOutcome outcome;
    outcome.kind = Kind::failed;
    outcome.failure = failure;
    return outcome;
}

WorkbenchAiTaskOutcome WorkbenchAiTaskOutcome::cancelled(const CancelledFailure& reason) {
    WorkbenchAiTaskOutcome outcome;
    outcome.kind = Kind::cancelled;
    outcome.failure = reason;
    return outcome;
}

QString toString(WorkbenchAiTaskOutcome::Kind kind) {
    // The order must match Kind, whose value is the index.
    static const char* const names[] = {"succeeded", "failed", "cancelled"};
    return QStringLiteral("WorkbenchAiTaskOutcome.") + QLatin1String(names[static_cast<int>(kind)]);
}

QString WorkbenchAiTaskOutcome::toString() const {
    QString text = mz::toString(kind);
    // A success prints its kind alone, without its value.
    if (failure)
        text += QStringLiteral("(") + failure->toString() + QStringLiteral(")");
    return text;
}

} // namespace mz
