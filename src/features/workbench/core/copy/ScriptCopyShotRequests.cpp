// The shot requests of ScriptCopiesApi: update, creation, reorder, batch deletion and deletion of the shots of a
// copy, under ".../script-copies/<copyId>/shots".
#include "ScriptCopiesApi.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/PathSegment.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "features/workbench/core/project/AssetArgumentRules.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace mz {

namespace {

// Each label goes with its request through the guard, the envelope check and the result reader, so
// a failure at any of these stages names the same operation.
const QString kShotUpdateLabel = QStringLiteral("shot update");
const QString kShotCreationLabel = QStringLiteral("shot creation");
const QString kShotReorderLabel = QStringLiteral("shot reorder");
const QString kShotBatchDeletionLabel = QStringLiteral("shot batch deletion");
const QString kShotDeletionLabel = QStringLiteral("shot deletion");

// The fields a caller may change in updateShot. The version and mutation fields are left out on
// purpose of the check: updateShot adds them itself.
constexpr std::array<std::string_view, 7> kShotUpdateFields{
    "composition", "visual", "cameraId", "voicePersonId", "dialogue", "soundEffect", "durationSeconds"};

// For copy 12 this ends in "/script-copies/12/shots"; the requests append the shot id or an action
// to it.
QString shotRequestsPath(qint64 projectId, qint64 scriptCopyId) {
    return workbenchProjectPath(projectId) + QStringLiteral("/script-copies/") + pathSegment(scriptCopyId) +
           QStringLiteral("/shots");
}

// Starts from an explicit array so that an empty list is written as [] and not as null. The order
// of the ids is kept, which the reorder request depends on.
Json shotRequestsIds(const QList<qint64>& ids) {
    Json list = Json::array();
    for (qint64 id : ids)
        list.push_back(id);
    return list;
}

// One unknown name refuses the whole change, and so does an empty object. Names alone are checked
// here, not the values under them.
void shotRequestsCheckFields(const Json& changedFields) {
    bool valid = changedFields.is_object() && !changedFields.empty();
    // `valid` is tested first in the condition: for anything but an object the loop body is
    // skipped, and key() would throw there.
    for (auto it = changedFields.begin(); valid && it != changedFields.end(); ++it) {
        bool known = false;
        for (std::string_view field : kShotUpdateFields)
            known = known || it.key() == field;
        valid = known;
    }
    if (!valid)
        throw ArgumentError(QStringLiteral("contains unsupported fields"), QStringLiteral("changedFields"));
}

// The parameters are taken by value because this is a coroutine: its frame must own them while it
// is suspended, when the caller's locals are gone. The shared pointer likewise keeps the client
// alive until the reply has been read.
QCoro::Task<ShotMutationResult> shotRequestsSend(std::shared_ptr<ApiClient> api, bool put, QString path, Json body,
                                                 QString label) {
    auto request = [api, put, path, body]() { return put ? api->put(path, body) : api->post(path, body); };
    auto guarded = guardRequest(label, std::move(request));
    HttpResponse response = co_await std::move(guarded);
    // takeJson moves the body out of the response, so the response must not be used after this.
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), label);
    co_return readShotMutationResult(data, label);
}

} // namespace

// An ordinary function that returns the coroutine's task, not a coroutine itself: a refused
// argument throws from the call, before any request is made, and not from the later co_await.
QCoro::Task<ShotMutationResult> ScriptCopiesApi::updateShot(qint64 projectId, qint64 scriptCopyId, qint64 shotId,
                                                            Json changedFields, qint64 expectedVersion,
                                                            qint64 expectedShotVersion,
                                                            QString clientMutationId) const {
    validateCopyScope(projectId, scriptCopyId);
    requirePositiveId(shotId, QStringLiteral("shotId"));
    requirePositiveId(expectedVersion, QStringLiteral("expectedVersion"));
    requirePositiveId(expectedShotVersion, QStringLiteral("expectedShotVersion"));
    // The body carries the text the validation returns, not the argument as it came in.
    const QString mutationId = validateClientMutationId(clientMutationId);
    shotRequestsCheckFields(changedFields);
    // The versions are added after the field check, which would refuse their names. Besides the
    // copy's version, this request also states the version of the shot being edited.
    Json body = changedFields;
    body["expectedVersion"] = expectedVersion;
    body["expectedShotVersion"] = expectedShotVersion;
    body["clientMutationId"] = mutationId.toStdString();
    const QString path = shotRequestsPath(projectId, scriptCopyId) + QLatin1Char('/') + pathSegment(shotId);
    return shotRequestsSend(m_api, true, path, std::move(body), kShotUpdateLabel);
}

// Takes no shot fields but the duration, which must be a whole number of seconds above zero.
// Camera and voice person are written as explicit nulls, so their keys are present in the body.
QCoro::Task<ShotMutationResult> ScriptCopiesApi::createShot(qint64 projectId, qint64 scriptCopyId, qint64 episodeId,
                                                            qint64 durationSeconds, qint64 expectedVersion,
                                                            QString clientMutationId) const {
    validateCopyScope(projectId, scriptCopyId);
    requirePositiveId(episodeId, QStringLiteral("episodeId"));
    requirePositiveId(durationSeconds, QStringLiteral("durationSeconds"));
    requirePositiveId(expectedVersion, QStringLiteral("expectedVersion"));
    const QString mutationId = validateClientMutationId(clientMutationId);
    Json body = Json::object();
    body["episodeId"] = episodeId;
    body["durationSeconds"] = durationSeconds;
    body["cameraId"] = nullptr;
    body["voicePersonId"] = nullptr;
    body["expectedVersion"] = expectedVersion;
    body["clientMutationId"] = mutationId.toStdString();
    return shotRequestsSend(m_api, false, shotRequestsPath(projectId, scriptCopyId), std::move(body),
                            kShotCreationLabel);
}

// The position in orderedShotIds is the new order within the episode, so the list must reach the
// body unsorted. A repeated id is refused before sending, as it would claim two positions.
QCoro::Task<ShotMutationResult> ScriptCopiesApi::reorderShots(qint64 projectId, qint64 scriptCopyId, qint64 episodeId,
                                                              QList<qint64> orderedShotIds, qint64 expectedVersion,
                                                              QString clientMutationId) const {
    validateCopyScope(projectId, scriptCopyId);
    requirePositiveId(episodeId, QStringLiteral("episodeId"));
    checkUniquePositiveIds(orderedShotIds, QStringLiteral("orderedShotIds"));
    requirePositiveId(expectedVersion, QStringLiteral("expectedVersion"));
    const QString mutationId = validateClientMutationId(clientMutationId);
    Json body = Json::object();
    body["episodeId"] = episodeId;
    body["shotIds"] = shotRequestsIds(orderedShotIds);
    body["expectedVersion"] = expectedVersion;
    body["clientMutationId"] = mutationId.toStdString();
    return shotRequestsSend(m_api, true, shotRequestsPath(projectId, scriptCopyId) + QStringLiteral("/order"),
                            std::move(body), kShotReorderLabel);
}

// All the shots go in one request under a single expectedVersion. Deleting them one by one through
// deleteShot would need a version for each call.
QCoro::Task<ShotMutationResult> ScriptCopiesApi::batchDeleteShots(qint64 projectId, qint64 scriptCopyId,
                                                                  QList<qint64> shotIds, qint64 expectedVersion,
                                                                  QString clientMutationId) const {
    validateCopyScope(projectId, scriptCopyId);
    checkUniquePositiveIds(shotIds, QStringLiteral("shotIds"));
    requirePositiveId(expectedVersion, QStringLiteral("expectedVersion"));
    const QString mutationId = validateClientMutationId(clientMutationId);
    Json body = Json::object();
    body["shotIds"] = shotRequestsIds(shotIds);
    body["expectedVersion"] = expectedVersion;
    body["clientMutationId"] = mutationId.toStdString();
    return shotRequestsSend(m_api, false, shotRequestsPath(projectId, scriptCopyId) + QStringLiteral("/batch-delete"),
                            std::move(body), kShotBatchDeletionLabel);
}

// Sent as a POST to a path such as "/shots/7/delete", with the versioned body that
// shotRequestsSend passes along. Unlike updateShot, it states the copy's version alone and no shot
// version.
QCoro::Task<ShotMutationResult> ScriptCopiesApi::deleteShot(qint64 projectId, qint64 scriptCopyId, qint64 shotId,
                                                            qint64 expectedVersion, QString clientMutationId) const {
    validateCopyScope(projectId, scriptCopyId);
    requirePositiveId(shotId, QStringLiteral("shotId"));
    requirePositiveId(expectedVersion, QStringLiteral("expectedVersion"));
    const QString mutationId = validateClientMutationId(clientMutationId);
    Json body = Json::object();
    body["expectedVersion"] = expectedVersion;
    body["clientMutationId"] = mutationId.toStdString();
    const QString path =
        shotRequestsPath(projectId, scriptCopyId) + QLatin1Char('/') + pathSegment(shotId) + QStringLiteral("/delete");
    return shotRequestsSend(m_api, false, path, std::move(body), kShotDeletionLabel);
}

} // namespace mz
