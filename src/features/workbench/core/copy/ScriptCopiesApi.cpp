/*
 * Sends the requests on a project's script copies: list, detail, replication, switch of the
 * current copy and generation. Apart from the list, which is passed on whole, a public method is a
 * plain function that checks its arguments, builds path and body and hands them to a coroutine
 * above it; that one sends through guardRequest and reads the reply. A bad argument therefore
 * throws at the call itself, not when the task is awaited. The coroutines take the client and
 * their data by value, so a running request does not need the ScriptCopiesApi object. The class
 * keeps no state but the shared client.
 */
#include "ScriptCopiesApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/FieldReaders.h"
#include "core/network/NetworkProviders.h"
#include "core/network/PathSegment.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"
#include "features/workbench/core/copy/ScriptCopyReaders.h"
#include "features/workbench/core/model/ScriptGenerationRequest.h"
#include "features/workbench/core/project/AssetArgumentRules.h"
#include "features/workbench/core/project/ScriptCopyList.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// A label goes to the guard and to the reply reader and begins some failure messages, so changing
// one changes the error text, such as "current script copy switch returned another identity".
const QString kDetailLabel = QStringLiteral("script copy detail");
const QString kReplicationLabel = QStringLiteral("script copy replication");
const QString kSwitchLabel = QStringLiteral("current script copy switch");
const QString kGenerationLabel = QStringLiteral("script copy generation");

// Base of the detail, replication and generation paths. The switch does not use it: its path sits
// directly under the project.
QString copiesPath(qint64 projectId) {
    return workbenchProjectPath(projectId) + QStringLiteral("/script-copies");
}

// A copy of thousands of assets and shots is read on its reply's tape: no document is built or freed.
QCoro::Task<WorkbenchV2ScriptCopyDetail> fetchDetailTask(std::shared_ptr<ApiClient> api, QString path) {
    auto request = [api, path]() {
        RequestOptions options;
        options.replyOnTape = true;
        return api->get(path, {}, {}, std::move(options));
    };
    auto guarded = guardRequest(kDetailLabel, std::move(request));
    const HttpResponse response = co_await std::move(guarded);
    // The lambda is generic because data on the tape has another type than a Json document. The
    // response is a local of this coroutine, so the tape outlives the reading.
    co_return readEnvelopeData(response, kDetailLabel, [](const auto& data) { return readScriptCopyDetail(data); });
}

QCoro::Task<ScriptCopyReplication> replicateTask(std::shared_ptr<ApiClient> api, QString path, Json body,
                                                 qint64 projectId, qint64 sourceScriptCopyId) {
    auto request = [api, path, body]() { return api->post(path, body); };
    auto guarded = guardRequest(kReplicationLabel, std::move(request));
    // Not const, unlike in the detail request: takeJson takes the document out of the response,
    // which must not be read afterwards.
    HttpResponse response = co_await std::move(guarded);
    co_return readScriptCopyReplication(unwrapApiEnvelope(std::move(response).takeJson(), kReplicationLabel), projectId,
                                        sourceScriptCopyId);
}

QCoro::Task<> switchTask(std::shared_ptr<ApiClient> api, QString path, Json body, qint64 projectId,
                         qint64 scriptCopyId) {
    auto request = [api, path, body]() { return api->put(path, body); };
    auto guarded = guardRequest(kSwitchLabel, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), kSwitchLabel);
    const qint64 repliedProject = requirePositiveIntField(data, "projectId", kSwitchLabel);
    const qint64 repliedCopy = requirePositiveIntField(data, "currentScriptCopyId", kSwitchLabel);
    // Both ids must match: for project 7 and copy 31, a reply naming 7 and 30 throws. The task
    // carries no value, so ending without an exception is the caller's one sign that the switch
    // took place.
    if (repliedProject != projectId || repliedCopy != scriptCopyId)
        throw InvalidResponseFailure(kSwitchLabel + QStringLiteral(" returned another identity"));
}

QCoro::Task<ScriptGenerationRawTicket> generateTask(std::shared_ptr<ApiClient> api, QString path, Json body,
                                                    qint64 projectId) {
    auto request = [api, path, body]() { return api->post(path, body); };
    auto guarded = guardRequest(kGenerationLabel, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), kGenerationLabel);
    // Tested before the fields are looked up, so a null or a list in place of the data gets a
    // failure of its own.
    if (!data.is_object())
        throw InvalidResponseFailure(kGenerationLabel + QStringLiteral(" returned no data object"));
    const Json& repliedProject = jsonField(data, "projectId");
    // Equality after coercion is not enough: the field must also be a JSON integer, so the string
    // "12" is refused for project 12.
    if (coerceInt(repliedProject) != std::optional<qint64>(projectId) || !repliedProject.is_number_integer())
        throw InvalidResponseFailure(kGenerationLabel + QStringLiteral(" returned another project"));
    const Json& status = jsonField(data, "taskStatus");
    // A task that has just been started can be waiting or running. A reply with a final status, or
    // with a status that is not a string, is not taken as a ticket.
    if (!status.is_string() || (status != "queued" && status != "running"))
        throw InvalidResponseFailure(kGenerationLabel + QStringLiteral(" returned an invalid initial task status"));
    ScriptGenerationRawTicket ticket;
    // The argument can be used here because the reply was just shown to name the same project.
    ticket.projectId = projectId;
    ticket.status = QString::fromStdString(status.get<std::string>());
    ticket.taskId = requirePositiveIntField(data, "taskId", kGenerationLabel);
    ticket.pendingCopyId = requirePositiveIntField(data, "pendingCopyId", kGenerationLabel);
    co_return ticket;
}

} // namespace

ScriptCopiesApi::ScriptCopiesApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<QList<WorkbenchV2ScriptCopySummary>> ScriptCopiesApi::fetchCopies(qint64 projectId) const {
    // The projects' copy list request: the same path, label and reader.
    return listScriptCopies(m_api, projectId);
}

QCoro::Task<WorkbenchV2ScriptCopyDetail> ScriptCopiesApi::fetchCopyDetail(qint64 projectId, qint64 scriptCopyId) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    requirePositiveId(scriptCopyId, QStringLiteral("scriptCopyId"));
    // Reached after both id checks, so a path with a zero or negative id is not built.
    return fetchDetailTask(m_api, copiesPath(projectId) + QLatin1Char('/') + pathSegment(scriptCopyId));
}

QCoro::Task<ScriptCopyReplication> ScriptCopiesApi::replicate(qint64 projectId, qint64 sourceScriptCopyId,
                                                              QString clientMutationId) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    requirePositiveId(sourceScriptCopyId, QStringLiteral("sourceScriptCopyId"));
    // The check returns the trimmed id, and that form is what the body carries.
    const QString trimmed = validateClientMutationId(clientMutationId);
    Json body = Json::object();
    body["clientMutationId"] = trimmed.toStdString();
    const QString path =
        copiesPath(projectId) + QLatin1Char('/') + pathSegment(sourceScriptCopyId) + QStringLiteral("/replicate");
    return replicateTask(m_api, path, std::move(body), projectId, sourceScriptCopyId);
}

// The copy is named in the body and not in the path. Both ids are also given to the coroutine,
// which compares them with the reply.
QCoro::Task<> ScriptCopiesApi::switchCurrentCopy(qint64 projectId, qint64 scriptCopyId) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    requirePositiveId(scriptCopyId, QStringLiteral("scriptCopyId"));
    Json body = Json::object();
    body["scriptCopyId"] = scriptCopyId;
    return switchTask(m_api, workbenchProjectPath(projectId) + QStringLiteral("/current-script-copy"), std::move(body),
                      projectId, scriptCopyId);
}

// The object holds nothing but the client, so building a new one around another client loses no
// state.
const Provider<std::shared_ptr<ScriptCopiesApi>> scriptCopiesApiProvider{
    "scriptCopiesApiProvider",
    [](Ref& ref) { return std::make_shared<ScriptCopiesApi>(ref.watch(apiClientProvider)); }};

// The checks run in a fixed order and the first that fails is the one reported: ids and mode, then
// the source copy, the context version, the token and the mutation id. The idea text and the
// referenced assets are not checked here; they go to scriptGenerationBody as given.
QCoro::Task<ScriptGenerationRawTicket>
ScriptCopiesApi::generate(qint64 projectId, QString taskMode, QString ideaText, Json referencedAssets,
                          std::optional<qint64> uploadFileId, std::optional<qint64> scriptCopyId,
                          std::optional<qint64> sourceScriptVersion, qint64 projectContextVersion,
                          QString pointQuoteToken, QString clientMutationId) const {
    requirePositiveId(projectId, QStringLiteral("projectId"));
    // No upload is fine, but an upload id that is given must be positive: 0 is refused and does
    // not stand for "none".
    if (uploadFileId)
        requirePositiveId(*uploadFileId, QStringLiteral("uploadFileId"));
    // The match is exact, so "Create" or " create" is refused. After this test, whatever is not
    // "create" is "regenerate", which the else branch below relies on.
    if (taskMode != QStringLiteral("create") && taskMode != QStringLiteral("regenerate"))
        throw ArgumentError(QStringLiteral("must be supported"), QStringLiteral("taskMode"), taskMode);
    if (taskMode == QStringLiteral("create")) {
        // One of the two is enough to refuse the call, for example a copy id left over from an
        // earlier regenerate.
        if (scriptCopyId || sourceScriptVersion)
            throw ArgumentError(QStringLiteral("Create mode cannot include a source copy"), QStringLiteral("taskMode"));
    } else {
        // Both must be present before they are dereferenced below; with a copy id but no version
        // this throws first.
        if (!scriptCopyId || !sourceScriptVersion)
            throw ArgumentError(QStringLiteral("Regenerate mode requires a source copy"), QStringLiteral("taskMode"));
        requirePositiveId(*scriptCopyId, QStringLiteral("scriptCopyId"));
        requirePositiveId(*sourceScriptVersion, QStringLiteral("sourceScriptVersion"));
    }
    // A version follows the same rule as an id: 0 is refused.
    requirePositiveId(projectContextVersion, QStringLiteral("projectContextVersion"));
    const QString token = pointQuoteToken.trimmed();
    if (token.isEmpty())
        throw ArgumentError(QStringLiteral("must not be blank"), QStringLiteral("pointQuoteToken"));
    // Trimming comes before the length test, so 64 characters with spaces around them still pass.
    // The errors for token and mutation id name the argument without its value.
    const QString mutationId = clientMutationId.trimmed();
    if (mutationId.isEmpty())
        throw ArgumentError(QStringLiteral("must not be blank"), QStringLiteral("clientMutationId"));
    // The limit counts characters; a character outside the basic plane is two UTF-16 units.
    if (mutationId.toUcs4().size() > 64)
        throw ArgumentError(QStringLiteral("must not exceed 64 characters"), QStringLiteral("clientMutationId"));
    // From here on the trimmed token and mutation id are used, not the parameters they came from.
    Json body = scriptGenerationBody(taskMode, ideaText, referencedAssets, uploadFileId, scriptCopyId,
                                     sourceScriptVersion, projectContextVersion, token, mutationId);
    return generateTask(m_api, copiesPath(projectId) + QStringLiteral("/generate"), std::move(body), projectId);
}

} // namespace mz
