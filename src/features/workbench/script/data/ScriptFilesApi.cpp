/*
 * Sends a script file to a workbench project as multipart or deletes one with a JSON body, and
 * turns either reply into the project's input. The public methods are plain functions, not
 * coroutines: they check arguments, build the body and path, then hand everything by value to a
 * file-local coroutine that sends the request and reads the reply. Bad arguments therefore throw
 * at the call itself, before a task exists. Reading the input without changing it goes through the
 * separate project API instead.
 */
#include "ScriptFilesApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/NetworkProviders.h"
#include "core/network/PathSegment.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// The labels go to the request guard and the envelope unwrapping; the contexts go to the input
// reader and start the message of the identity failure.
const QString kUploadLabel = QStringLiteral("Failed to upload V2 workbench script file");
const QString kDeleteLabel = QStringLiteral("Failed to delete V2 workbench script file");
const QString kUploadContext = QStringLiteral("workbench script file upload");
const QString kDeleteContext = QStringLiteral("workbench script file deletion");

// No copy id is valid and means a request on project level; only an id that is present has to be
// positive.
void requireOptionalScriptCopyId(const std::optional<qint64>& scriptCopyId) {
    if (scriptCopyId)
        requirePositiveId(*scriptCopyId, QStringLiteral("scriptCopyId"));
}

// The check runs on the trimmed text and the same text is returned, so what was checked is exactly
// what gets sent.
QString checkedMutationId(const QString& clientMutationId) {
    const QString trimmed = clientMutationId.trimmed();
    requireClientMutationId(trimmed);
    return trimmed;
}

// The reply's input, which must belong to the project and copy the request named.
WorkbenchInput readReply(HttpResponse response, const QString& label, const QString& context, qint64 projectId,
                         std::optional<qint64> scriptCopyId) {
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), label);
    // With a request for copy 12, a reply for copy 13 throws; with no copy named, a reply for copy
    // 13 passes as long as the project matches.
    WorkbenchInput input = readWorkbenchInput(data, context);
    // A project-level request may be answered with the copy the input belongs to; only another copy is refused.
    if (input.projectId != projectId || (scriptCopyId && input.scriptCopyId != scriptCopyId))
        throw InvalidResponseFailure(context + QStringLiteral(" returned another identity"));
    return input;
}

QCoro::Task<WorkbenchInput> uploadTask(std::shared_ptr<ApiClient> api, QString path, MultipartBody body,
                                       qint64 projectId, std::optional<qint64> scriptCopyId) {
    // The lambda holds its own copies and builds the post from them on each call, so calling it
    // leaves path and body unchanged.
    auto request = [api, path, body]() { return api->post(path, body); };
    auto guarded = guardRequest(kUploadLabel, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    co_return readReply(std::move(response), kUploadLabel, kUploadContext, projectId, scriptCopyId);
}

QCoro::Task<WorkbenchInput> deleteTask(std::shared_ptr<ApiClient> api, QString path, Json body, qint64 projectId,
                                       std::optional<qint64> scriptCopyId) {
    auto request = [api, path, body]() { return api->del(path, body); };
    auto guarded = guardRequest(kDeleteLabel, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    co_return readReply(std::move(response), kDeleteLabel, kDeleteContext, projectId, scriptCopyId);
}

} // namespace

ScriptFilesApi::ScriptFilesApi(std::shared_ptr<ApiClient> api, std::shared_ptr<WorkbenchV2ProjectApi> projects)
    : m_api(std::move(api)), m_projects(std::move(projects)) {}

QString ScriptFilesApi::checkScriptFile(const QString& fileName, const QByteArray& bytes) {
    const QString trimmed = fileName.trimmed();
    // Lower case serves only the suffix test. " Notes.MD " passes and comes back as "Notes.MD",
    // its case kept, while the error carries the name as it was given.
    const QString lower = trimmed.toLower();
    const bool scriptName = lower.endsWith(QLatin1String(".md")) || lower.endsWith(QLatin1String(".txt"));
    if (trimmed.isEmpty() || !scriptName || bytes.isEmpty())
        throw ArgumentError(QStringLiteral("must name a non-empty MD or TXT file"), QStringLiteral("filename"),
                            fileName);
    return trimmed;
}

QString ScriptFilesApi::uploadPath(qint64 projectId) {
    return workbenchProjectPath(projectId) + QStringLiteral("/script-files");
}

QCoro::Task<WorkbenchInput> ScriptFilesApi::fetchInput(qint64 projectId, std::optional<qint64> scriptCopyId) const {
    // Only this method needs the project API; upload and deletion work without it.
    if (!m_projects)
        throw UnavailableFailure(QStringLiteral("Workbench V2 project API is unavailable"));
    return m_projects->fetchInput(projectId, scriptCopyId);
}

QCoro::Task<WorkbenchInput> ScriptFilesApi::upload(qint64 projectId, std::optional<qint64> scriptCopyId,
                                                   QString fileName, QByteArray bytes, qint64 expectedVersion,
                                                   QString clientMutationId) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    requirePositiveId(expectedVersion, QStringLiteral("expectedVersion"));
    requireOptionalScriptCopyId(scriptCopyId);
    // This has to run before the bytes are moved into the multipart file below, since it tests
    // that they are not empty.
    const QString name = checkScriptFile(fileName, bytes);
    const QString mutationId = checkedMutationId(clientMutationId);

    MultipartBody body;
    // Form fields carry text, so numbers are written as decimal strings here, whereas the deletion
    // body keeps them as JSON numbers.
    body.fields.append({QStringLiteral("expectedVersion"), QString::number(expectedVersion)});
    body.fields.append({QStringLiteral("clientMutationId"), mutationId});
    if (scriptCopyId)
        body.fields.append({QStringLiteral("scriptCopyId"), QString::number(*scriptCopyId)});
    MultipartFile file;
    file.name = QStringLiteral("file");
    file.fileName = name;
    file.data = std::move(bytes);
    body.files.append(std::move(file));
    return uploadTask(m_api, uploadPath(projectId), std::move(body), projectId, scriptCopyId);
}

QCoro::Task<WorkbenchInput> ScriptFilesApi::deleteFile(qint64 projectId, std::optional<qint64> scriptCopyId,
                                                       qint64 uploadFileId, qint64 expectedVersion,
                                                       QString clientMutationId) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    requirePositiveId(uploadFileId, QStringLiteral("uploadFileId"));
    requirePositiveId(expectedVersion, QStringLiteral("expectedVersion"));
    requireOptionalScriptCopyId(scriptCopyId);
    const QString mutationId = checkedMutationId(clientMutationId);

    Json body = Json::object();
    body["expectedVersion"] = expectedVersion;
    body["clientMutationId"] = mutationId.toStdString();
    // Without a copy the key is left out altogether rather than sent as null.
    if (scriptCopyId)
        body["scriptCopyId"] = *scriptCopyId;
    // The file to delete is named by the path alone; the body carries the version, the mutation id
    // and the optional copy.
    const QString path = uploadPath(projectId) + QLatin1Char('/') + pathSegment(uploadFileId);
    return deleteTask(m_api, path, std::move(body), projectId, scriptCopyId);
}

const Provider<std::shared_ptr<ScriptFilesApi>> scriptFilesApiProvider{
    "scriptFilesApiProvider", [](Ref& ref) -> std::shared_ptr<ScriptFilesApi> {
        std::shared_ptr<ApiClient> api = ref.watch(apiClientProvider);
        // Readers of this provider can get a null pointer and must test it before calling a
        // method.
        if (!api)
            return nullptr;
        return std::make_shared<ScriptFilesApi>(std::move(api), ref.watch(workbenchV2ProjectApiProvider));
    }};

} // namespace mz
