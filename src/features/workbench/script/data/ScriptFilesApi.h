#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/project/WorkbenchInput.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;
class WorkbenchV2ProjectApi;

// The client of the step-1 script file: the input it belongs to, the upload (multipart) and the deletion (a JSON
// body). Arguments are checked before anything is sent (ArgumentError naming the argument); every reply is read as
// the project's input and must name the project and copy it was sent for.
class ScriptFilesApi {
public:
    ScriptFilesApi(std::shared_ptr<ApiClient> api, std::shared_ptr<WorkbenchV2ProjectApi> projects);

    // The trimmed name of an acceptable script file: a name ending in ".md" or ".txt" (any case) with bytes;
    // otherwise ArgumentError "filename" "must name a non-empty MD or TXT file".
    static QString checkScriptFile(const QString& fileName, const QByteArray& bytes);

    QCoro::Task<WorkbenchInput> fetchInput(qint64 projectId, std::optional<qint64> scriptCopyId) const;
    QCoro::Task<WorkbenchInput> upload(qint64 projectId, std::optional<qint64> scriptCopyId, QString fileName,
                                       QByteArray bytes, qint64 expectedVersion, QString clientMutationId) const;
    // DELETE ("delete" is taken by the language).
    QCoro::Task<WorkbenchInput> deleteFile(qint64 projectId, std::optional<qint64> scriptCopyId, qint64 uploadFileId,
                                           qint64 expectedVersion, QString clientMutationId) const;

    // "/api/mobile/v2/workbench/projects/<projectId>/script-files"
    static QString uploadPath(qint64 projectId);

private:
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<WorkbenchV2ProjectApi> m_projects;
};

// None without a shared API client (nothing could be sent).
extern const Provider<std::shared_ptr<ScriptFilesApi>> scriptFilesApiProvider;

} // namespace mz
