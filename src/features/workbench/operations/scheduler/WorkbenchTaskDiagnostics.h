#pragma once

#include "WorkbenchLaneStallReport.h"

#include "core/scope/Scope.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"

#include <QString>

#include <memory>
#include <optional>

namespace mz {

// Where the schedulers report what should not happen. A seam for diagnostics: it never changes scheduling.
class WorkbenchTaskDiagnostics {
public:
    virtual ~WorkbenchTaskDiagnostics();
    virtual void laneStalled(const WorkbenchLaneStallReport& report) = 0;
    virtual void unexpectedFailure(WorkbenchAiTaskType taskType, WorkbenchAiTaskTargetType targetType) = 0;
    virtual void illegalTransition(WorkbenchAiTaskStatus target, WorkbenchAiTaskStatus current,
                                   const QString& taskId) = 0;

    // The texts the default sink writes.
    static QString unexpectedFailureText(WorkbenchAiTaskType taskType, WorkbenchAiTaskTargetType targetType);
    // Nothing for cancelled -> cancelled (a cancelled task cancelled again).
    static std::optional<QString> illegalTransitionText(WorkbenchAiTaskStatus target, WorkbenchAiTaskStatus current,
                                                        const QString& taskId);
};

// Composes the texts and writes them as diagnostic lines (development builds only, unless a sink is set).
class DefaultWorkbenchTaskDiagnostics final : public WorkbenchTaskDiagnostics {
public:
    void laneStalled(const WorkbenchLaneStallReport& report) override;
    void unexpectedFailure(WorkbenchAiTaskType taskType, WorkbenchAiTaskTargetType targetType) override;
    void illegalTransition(WorkbenchAiTaskStatus target, WorkbenchAiTaskStatus current, const QString& taskId) override;
};

QString workbenchAiTaskStatusName(WorkbenchAiTaskStatus status);

// One sink for the whole app.
extern const Provider<std::shared_ptr<WorkbenchTaskDiagnostics>> workbenchTaskDiagnosticsProvider;

} // namespace mz
