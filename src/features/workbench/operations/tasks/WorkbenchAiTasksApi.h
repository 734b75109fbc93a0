#pragma once

#include "features/workbench/core/model/WorkbenchV2AiTask.h"

#include "core/result/JsonFwd.h"
#include "core/scope/Scope.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace mz {

class ApiClient;

// Reads one task record, check by check in the documented order; the first defect throws InvalidResponseFailure
// (a time outside the representable range: ArgumentError naming "millisecondsSinceEpoch").
WorkbenchV2AiTask readWorkbenchV2AiTask(const Json& record);

// The client of the task endpoints; it only reads tasks.
class WorkbenchAiTasksApi {
public:
    explicit WorkbenchAiTasksApi(std::shared_ptr<ApiClient> api);
    virtual ~WorkbenchAiTasksApi();

    // GET "/api/mobile/v2/workbench/ai-tasks/<taskId>". ArgumentError ("taskId", "must be positive") below 1. A
    // record of another task than the one asked for is an invalid response.
    virtual QCoro::Task<WorkbenchV2AiTask> fetchTask(qint64 taskId);
    // GET ".../projects/<projectId>/ai-tasks?status=<texts>": the records in order of first appearance, one per
    // task id; a task of another project fails the whole call.
    virtual QCoro::Task<QList<WorkbenchV2AiTask>> listProjectTasks(qint64 projectId,
                                                                   std::set<WorkbenchTaskStatus> statuses);
    // The unfinished tasks (queued, running): an overload rather than a braced default argument, which g++ 12
    // mishandles inside an awaited call.
    QCoro::Task<QList<WorkbenchV2AiTask>> listProjectTasks(qint64 projectId);

private:
    std::shared_ptr<ApiClient> m_api;
};

// A task's supervised snapshot: fetchTask and the conversion.
class WorkbenchTaskSnapshotSource {
public:
    explicit WorkbenchTaskSnapshotSource(std::shared_ptr<WorkbenchAiTasksApi> api);
    virtual ~WorkbenchTaskSnapshotSource();
    virtual QCoro::Task<SupervisedTask> fetchSnapshot(qint64 taskId);

private:
    std::shared_ptr<WorkbenchAiTasksApi> m_api;
};

using ProjectTasksFetch = std::function<QCoro::Task<QList<WorkbenchV2AiTask>>(qint64 projectId)>;

extern const Provider<std::shared_ptr<WorkbenchAiTasksApi>> workbenchAiTasksApiProvider;
// The unfinished (queued, running) tasks of a project, on the scope's task API.
extern const Provider<ProjectTasksFetch> projectTasksProvider;
// Present in this build; the supervisor yields none when it is absent.
extern const Provider<std::shared_ptr<WorkbenchTaskSnapshotSource>> workbenchTaskSnapshotSourceProvider;

} // namespace mz
