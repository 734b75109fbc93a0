/*
 * Builds the texts for events the schedulers do not expect and writes them as debug lines. The
 * static functions only compose text, so another sink can reuse them, while the default sink
 * passes their output on and keeps no state.
 */
#include "WorkbenchTaskDiagnostics.h"

#include "core/result/Diagnostics.h"

namespace mz {

WorkbenchTaskDiagnostics::~WorkbenchTaskDiagnostics() = default;

QString workbenchAiTaskStatusName(WorkbenchAiTaskStatus status) {
    // Indexed by the status value, so a new status needs its name at the same position.
    static const char* const names[] = {"queued", "running", "completed", "failed", "cancelled"};
    return QLatin1String(names[static_cast<int>(status)]);
}

// The text holds only the two type names; it does not tell which task failed or why.
QString WorkbenchTaskDiagnostics::unexpectedFailureText(WorkbenchAiTaskType taskType,
                                                        WorkbenchAiTaskTargetType targetType) {
    return QStringLiteral("Unexpected %1 task failure for %2")
        .arg(workbenchAiTaskTypeName(taskType), workbenchAiTaskTargetTypeName(targetType));
}

// The target comes first in the parameters but last in the text: target running, current completed
// and id t1 give "Illegal task transition for t1: completed -> running".
std::optional<QString> WorkbenchTaskDiagnostics::illegalTransitionText(WorkbenchAiTaskStatus target,
                                                                       WorkbenchAiTaskStatus current,
                                                                       const QString& taskId) {
    // Only this pair is silent; another repeat, such as completed to completed, still gets a text.
    if (target == WorkbenchAiTaskStatus::cancelled && current == WorkbenchAiTaskStatus::cancelled)
        return std::nullopt;
    return QStringLiteral("Illegal task transition for %1: %2 -> %3")
        .arg(taskId, workbenchAiTaskStatusName(current), workbenchAiTaskStatusName(target));
}

void DefaultWorkbenchTaskDiagnostics::laneStalled(const WorkbenchLaneStallReport& report) {
    diagnostics::debugLine(report.toString());
}

void DefaultWorkbenchTaskDiagnostics::unexpectedFailure(WorkbenchAiTaskType taskType,
                                                        WorkbenchAiTaskTargetType targetType) {
    diagnostics::debugLine(unexpectedFailureText(taskType, targetType));
}

void DefaultWorkbenchTaskDiagnostics::illegalTransition(WorkbenchAiTaskStatus target, WorkbenchAiTaskStatus current,
                                                        const QString& taskId) {
    // No text means there is nothing to report, so no line is written.
    if (auto text = illegalTransitionText(target, current, taskId))
        diagnostics::debugLine(*text);
}

const Provider<std::shared_ptr<WorkbenchTaskDiagnostics>> workbenchTaskDiagnosticsProvider{
    "workbenchTaskDiagnosticsProvider", [](Ref&) -> std::shared_ptr<WorkbenchTaskDiagnostics> {
        return std::make_shared<DefaultWorkbenchTaskDiagnostics>();
    }};

} // namespace mz
