#pragma once

#include "core/async/CancelToken.h"
#include "core/result/JsonFwd.h"
#include "features/workbench/core/project/WorkbenchInput.h"
#include "features/workbench/core/project/WorkbenchV2Project.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;

// "/api/mobile/v2/workbench/projects/<id>"; ArgumentError "id" "must be positive" below 1.
QString workbenchProjectPath(qint64 id);
// ArgumentError named `name`, "must be positive", for a value below 1.
void requirePositiveId(qint64 value, const QString& name);
// 1 to 64 characters, else ArgumentError "clientMutationId" "must contain between 1 and 64 characters".
void requireClientMutationId(const QString& id);

// Strict readers of the service's records; InvalidResponseFailure names the record and the field.
WorkbenchProjectContextRecord readWorkbenchProjectContext(const Json& object);
WorkbenchV2Project readWorkbenchV2Project(const Json& object);
WorkbenchInput readWorkbenchInput(const Json& object);
// The same under another record name in its messages (the script file replies).
WorkbenchInput readWorkbenchInput(const Json& object, const QString& context);

// The client of the service's workbench projects, one method per request. Arguments are checked before anything is
// sent; replies are read strictly.
class WorkbenchV2ProjectApi {
public:
    explicit WorkbenchV2ProjectApi(std::shared_ptr<ApiClient> api);

    QCoro::Task<WorkbenchV2Project> fetchProject(qint64 projectId) const;
    QCoro::Task<WorkbenchInput> fetchInput(qint64 projectId, std::optional<qint64> scriptCopyId = std::nullopt,
                                           CancelToken cancelToken = {}) const;
    // createSource: "home_start", "home_upload" or "my_projects_empty".
    QCoro::Task<WorkbenchV2Project> createProject(QString createSource, std::optional<WorkbenchProjectContext> context,
                                                  QString idempotencyKey) const;
    // changedFields: a JSON object of settings keyed by their wire names, in the order to send them.
    QCoro::Task<WorkbenchV2Project> updateContext(qint64 projectId, Json changedFields, qint64 expectedContextVersion,
                                                  QString clientMutationId) const;
    QCoro::Task<WorkbenchV2Project> renameProject(qint64 projectId, QString title, qint64 expectedVersion,
                                                  QString clientMutationId) const;
    // Answers the resume step number the service stored.
    QCoro::Task<int> putCurrentStep(qint64 projectId, int step) const;

private:
    std::shared_ptr<ApiClient> m_api;
};

} // namespace mz
