// The preview of a script copy under "/api/mobile/v2/workbench/projects/<projectId>/script-copies/<copyId>":
// GET "/episodes/<episodeId>/timeline". Needs a live bearer token; a project of another account answers 404 like
// a missing one.
//
// Rules the client relies on:
// - the items are the copy's storyboards of that episode in storyboard order, each with its duration, its video
//   (when it has one, "ready" and previewable) and the shot's dialogue as one dialogue line;
// - "timelineVersion" starts at 1 and is raised by any change of the episode's storyboards;
// - "lastExports" lists the episode's finished exports of the copy.
#include "PreviewRoutes.h"

#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "StandinStore.h"
#include "StoryboardRoutes.h"

#include <QCryptographicHash>

#include <algorithm>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

const QString kCopyBase = QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/script-copies/:copyId");

StandinResponse previewRouteError(int status, const QString& code, const QString& message) {
    return StandinResponse::json(businessFailureBody(code, message), status);
}

std::optional<qint64> previewRouteId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.toLongLong(&ok);
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

// The episode's version: raised whenever the fingerprint of its storyboards changes.
qint64 previewRouteVersion(StandinServer& server, qint64 copyId, qint64 episodeId, const Json& items) {
    const std::string fingerprint =
        QCryptographicHash::hash(QByteArray::fromStdString(items.dump()), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    Json& table = server.store().table("preview_timeline_versions");
    for (Json& entry : table) {
        if (entry["copyId"] == copyId && entry["episodeId"] == episodeId) {
            if (entry["fingerprint"] != fingerprint) {
                entry["fingerprint"] = fingerprint;
                entry["version"] = entry["version"].get<qint64>() + 1;
            }
            return entry["version"].get<qint64>();
        }
    }
    table.push_back(Json{{"copyId", copyId}, {"episodeId", episodeId}, {"fingerprint", fingerprint}, {"version", 1}});
    return 1;
}

} // namespace

Json standinLastExports(StandinServer& server, qint64 copyId, qint64 episodeId) {
    Json out = Json::array();
    for (const Json& record : server.store().table("workbench_exports"))
        if (record["copyId"] == copyId && record["episodeId"] == episodeId && record.value("downloadable", false))
            out.push_back(Json{{"exportId", record["exportId"]},
                               {"episodeId", episodeId},
                               {"status", "success"},
                               {"downloadable", true},
                               {"invalidated", false},
                               {"exportNo", record.value("exportNo", std::string())},
                               {"createdAt", record.value("createdAt", qint64(0))}});
    return out;
}

void registerPreviewRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    server.router().get(kCopyBase + QStringLiteral("/episodes/:episodeId/timeline"),
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            const StandinCopyStoryboards copy = standinCopyStoryboards(*srv, request, session);
                            if (copy.refusal)
                                return *copy.refusal;
                            const auto episodeId = previewRouteId(request.params.value(QStringLiteral("episodeId")));
                            const Json* episode = nullptr;
                            for (const Json& candidate : (*copy.copy)["scriptData"]["episodes"])
                                if (episodeId && candidate["episodeId"] == *episodeId)
                                    episode = &candidate;
                            if (!episode)
                                return previewRouteError(404, QStringLiteral("episode_not_found"),
                                                         QStringLiteral("分集不存在"));
                            const QByteArray host = request.header("Host");
                            std::vector<const Json*> storyboards;
                            for (const Json* record : copy.storyboards)
                                if ((*record)["episodeId"] == *episodeId)
                                    storyboards.push_back(record);
                            std::stable_sort(storyboards.begin(), storyboards.end(), [](const Json* a, const Json* b) {
                                return (*a)["storyboardNo"].get<qint64>() < (*b)["storyboardNo"].get<qint64>();
                            });
                            Json items = Json::array();
                            Json lines = Json::array();
                            for (const Json* record : storyboards) {
                                const Json wire = standinStoryboardWire(*record, host);
                                const std::string url = wire.value("videoUrl", std::string());
                                items.push_back(Json{{"storyboardId", wire["storyboardId"]},
                                                     {"storyboardNo", wire["storyboardNo"]},
                                                     {"durationMs", wire.value("durationMs", qint64(5000))},
                                                     {"videoUrl", url},
                                                     {"videoAvailability", url.empty() ? "none" : "ready"},
                                                     {"isCurrentVideoPreviewable", !url.empty()},
                                                     {"status", wire["status"]}});
                                const std::string dialogue = wire.value("dialogue", std::string());
                                if (!dialogue.empty())
                                    lines.push_back(Json{{"storyboardId", wire["storyboardId"]}, {"text", dialogue}});
                            }
                            Json data = Json::object();
                            data["episodeId"] = *episodeId;
                            data["episodeNo"] = (*episode)["episodeNo"];
                            data["timelineVersion"] = previewRouteVersion(*srv, copy.copyId, *episodeId, items);
                            data["storyboards"] = std::move(items);
                            data["dialogueLines"] = std::move(lines);
                            data["lastExports"] = standinLastExports(*srv, copy.copyId, *episodeId);
                            return StandinResponse::json(envelopeBody(std::move(data)));
                        }));
}

} // namespace mz
