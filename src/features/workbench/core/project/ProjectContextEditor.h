#pragma once

#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/project/ModelOptions.h"
#include "features/workbench/core/project/WorkbenchV2Project.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

namespace mz {

class WorkbenchController;

// The only writer of a project's settings on the service: sends only the fields that changed, guarded by the
// settings' version, reconciles with the service's settings once after a version conflict, and records the outcome
// in the workbench state through the caller's operation.
class WorkbenchProjectContextEditor {
public:
    struct Functions {
        std::function<QCoro::Task<WorkbenchV2Project>(qint64 projectId)> fetchProject;
        std::function<QCoro::Task<WorkbenchV2Project>(qint64 projectId, Json changedFields,
                                                      qint64 expectedContextVersion, QString clientMutationId)>
            updateContext;
        std::function<QString()> makeId;
        // Default: a WorkbenchBusinessFailure with the business code "project_context_changed".
        std::function<bool(std::exception_ptr error)> isContextConflict;
    };

    static inline const QString saveFailedMessage = QStringLiteral("配置保存失败，请重试");
    static inline const QString notLoadedMessage = QStringLiteral("模型配置尚未加载完成");

    explicit WorkbenchProjectContextEditor(Functions functions);

    // Settings the user changed. A project not created yet keeps them locally (they travel with its creation).
    QCoro::Task<WorkbenchCommandResult<>> submit(WorkbenchOperation operation, WorkbenchProjectContext settings);
    // The script step's save before generating: the state's settings, reconciled with the service's first.
    QCoro::Task<WorkbenchCommandResult<>> saveModelConfig(qint64 projectId, WorkbenchOperation operation);

    static bool isProjectContextChanged(std::exception_ptr error);

private:
    struct Save {
        bool reconcileFirst = false;
        qint64 projectId = 0;
        bool keepDraftWhenUnchanged = false;
        WorkbenchProjectContext draft;
        Save() {}
    };
    static QCoro::Task<WorkbenchCommandResult<>> save(std::shared_ptr<const Functions> functions,
                                                      WorkbenchOperation operation, Save save);
    static QCoro::Task<WorkbenchV2Project> reconcile(std::shared_ptr<const Functions> functions, qint64 projectId,
                                                     WorkbenchProjectContext draft, bool allowRetry);

    std::shared_ptr<const Functions> m_functions;
};

// Commits the settings normalised against the catalogue to the controller's state; nothing is sent.
WorkbenchCommandResult<> applyModelOptions(WorkbenchController& controller, const WorkbenchModelOptions& options);

// Whether the page normalises the settings when a catalogue arrives: without settings always, else only when the
// catalogue changed.
bool shouldApplyModelOptions(const WorkbenchState& state, const std::optional<WorkbenchModelOptions>& previous,
                             const WorkbenchModelOptions& next);

// Built over the projects API client of the root scope.
extern const Provider<std::shared_ptr<WorkbenchProjectContextEditor>> workbenchProjectContextEditorProvider;

} // namespace mz
