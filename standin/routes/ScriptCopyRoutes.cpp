// Routes of one script copy under "/api/mobile/v2/workbench/projects/<projectId>/script-copies/<copyId>": its
// detail (copy header, script data with episodes and shots, and the people, scenes and props with their images)
// and its replication; and the generated PNG of an asset image ("/standin/workbench/images/<imageId>.png").
// Replies use the current envelope; every copy route needs a live bearer token and the project's owner, and a copy
// of another project answers 404 like a missing one. The list of copies and the switch of the current copy are the
// project routes'.
//
// Replication makes a new copy (next copy number, version 1, unlocked, the source's script data and input), makes
// it current and moves the project to step 2. The same "clientMutationId" on the same source answers the copy it
// made before.
#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinImages.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"

#include <optional>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

const QString base = QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/script-copies/:copyId");

StandinResponse ok(Json data) {
    return StandinResponse::json(envelopeBody(std::move(data)));
}

StandinResponse httpError(int status, const QString& message) {
    return StandinResponse::json(Json{{"code", status}, {"message", message.toStdString()}, {"data", Json::object()}},
                                 status);
}

std::optional<qint64> positiveId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.toLongLong(&ok);
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

QString mobileOf(StandinServer& server, qint64 userId) {
    for (const auto& user : server.store().table("auth_users"))
        if (user["id"].get<qint64>() == userId && user["mobile"].is_string())
            return QString::fromStdString(user["mobile"].get<std::string>());
    return {};
}

using CopyHandler = std::function<StandinResponse(const StandinRequest&, StandinWorkbench&, Json& project, Json& copy)>;

// The bearer check, the demo seed, the project's owner and the copy of that project.
StandinRouter::Handler copyRoute(StandinServer& server, CopyHandler handler) {
    StandinServer* srv = &server;
    return standinRequireBearer(server, [srv, handler](const StandinRequest& request, const Json& session) {
        StandinWorkbench workbench(srv->store());
        const qint64 userId = session["userId"].get<qint64>();
        workbench.seedDemoProjectsFor(userId, mobileOf(*srv, userId));
        const auto projectId = positiveId(request.params.value(QStringLiteral("projectId")));
        Json* project = projectId ? workbench.ownedProject(userId, *projectId) : nullptr;
        if (!project)
            return httpError(404, QStringLiteral("项目不存在"));
        const auto copyId = positiveId(request.params.value(QStringLiteral("copyId")));
        Json* copy = copyId ? workbench.copy(*projectId, *copyId) : nullptr;
        if (!copy)
            return httpError(404, QStringLiteral("剧本副本不存在"));
        return handler(request, workbench, *project, *copy);
    });
}

// Image paths of the store are served by this stand-in: they go out as absolute URLs of the host asked.
void absolutizeImages(Json& scriptData, const QByteArray& host) {
    const std::string origin = "http://" + host.toStdString();
    for (const char* list : {"people", "scenes", "props"}) {
        if (!scriptData.contains(list) || !scriptData[list].is_array())
            continue;
        for (Json& asset : scriptData[list]) {
            Json& image = asset["mainImage"];
            if (!image.is_object())
                continue;
            for (const char* key : {"url", "thumbnailUrl"}) {
                if (image.contains(key) && image[key].is_string() && image[key].get<std::string>().rfind('/', 0) == 0)
                    image[key] = origin + image[key].get<std::string>();
            }
        }
    }
}

Json detailJson(const Json& project, const Json& copy, const QByteArray& host) {
    Json scriptData = copy["scriptData"];
    absolutizeImages(scriptData, host);
    return Json{{"projectId", project["projectId"]},
                {"title", project["title"]},
                {"projectVersion", project["projectVersion"]},
                {"scriptCopy",
                 {{"scriptCopyId", copy["scriptCopyId"]},
                  {"scriptCopyName", copy["scriptCopyName"]},
                  {"scriptVersion", copy["scriptVersion"]},
                  {"isScriptLocked", copy["isScriptLocked"]},
                  {"isStoryboardGenerated", copy["isStoryboardGenerated"]},
                  {"isCurrent", project["currentScriptCopyId"] == copy["scriptCopyId"]}}},
                {"scriptData", std::move(scriptData)}};
}

Json replicationJson(const Json& project, qint64 sourceId, const Json& copy) {
    return Json{{"projectId", project["projectId"]},
                {"sourceScriptCopyId", sourceId},
                {"scriptCopyId", copy["scriptCopyId"]},
                {"copyName", copy["scriptCopyName"]},
                {"scriptVersion", copy["scriptVersion"]},
                {"progressStep", 2},
                {"resumeStep", 2}};
}

StandinResponse replicate(const StandinRequest& request, StandinWorkbench& workbench, Json& project, Json& source) {
    const Json body = request.json();
    const Json& key = body.is_object() && body.contains("clientMutationId") ? body["clientMutationId"] : Json();
    const QString keyText = key.is_string() ? QString::fromStdString(key.get<std::string>()).trimmed() : QString();
    if (keyText.isEmpty() || keyText.size() > 64)
        return httpError(400, QStringLiteral("clientMutationId 无效"));
    const qint64 projectId = project["projectId"].get<qint64>();
    const qint64 sourceId = source["scriptCopyId"].get<qint64>();
    for (Json* existing : workbench.copiesOf(projectId)) {
        if ((*existing).value("replicatedFrom", Json()) == Json(sourceId) &&
            (*existing).value("replicationKey", Json()) == Json(keyText.toStdString()))
            return ok(replicationJson(project, sourceId, *existing));
    }
    // Taken before addCopy, which may move the records of the table.
    const Json scriptData = source["scriptData"];
    const Json input = source["input"];
    const QString name = QString::fromStdString(source["scriptCopyName"].get<std::string>()) + QStringLiteral(" 复刻");
    Json& copy = workbench.addCopy(projectId, Json{{"scriptCopyName", name.toStdString()},
                                                   {"scriptData", scriptData},
                                                   {"input", input},
                                                   {"replicatedFrom", sourceId},
                                                   {"replicationKey", keyText.toStdString()}});
    const Json made = copy;
    Json& owner = *workbench.project(projectId);
    owner["currentScriptCopyId"] = made["scriptCopyId"];
    const int progress = owner["progressStep"].is_number_integer() ? owner["progressStep"].get<int>() : 1;
    owner["progressStep"] = std::max(progress, 2);
    owner["resumeStep"] = 2;
    StandinWorkbench::touch(owner);
    return ok(replicationJson(owner, sourceId, made));
}

// The name of the asset that holds the image, for the picture's label.
QString imageLabel(StandinServer& server, qint64 imageId) {
    StandinWorkbench workbench(server.store());
    for (const Json& copy : workbench.copies()) {
        for (const char* list : {"people", "scenes", "props"}) {
            for (const Json& asset : copy["scriptData"].value(list, Json::array())) {
                if (asset.value("mainImageId", Json()) == Json(imageId))
                    return QString::fromStdString(asset.value("name", std::string()));
            }
        }
    }
    return QStringLiteral("#%1").arg(imageId);
}

} // namespace

void registerScriptCopyRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;

    router.get(base, copyRoute(server, [](const StandinRequest& request, StandinWorkbench&, Json& project, Json& copy) {
                   return ok(detailJson(project, copy, request.header("Host")));
               }));
    router.post(base + QStringLiteral("/replicate"), copyRoute(server, replicate));

    // Asset images are fetched by image views, which send no bearer token.
    router.get(QStringLiteral("/standin/workbench/images/:name"), [srv](const StandinRequest& request) {
        QString name = request.params.value(QStringLiteral("name"));
        if (!name.endsWith(QLatin1String(".png")))
            return httpError(404, QStringLiteral("图片不存在"));
        name.chop(4);
        const auto imageId = positiveId(name);
        if (!imageId)
            return httpError(404, QStringLiteral("图片不存在"));
        const bool thumb = request.query.hasQueryItem(QStringLiteral("thumb"));
        const int size = thumb ? 128 : 512;
        return StandinResponse::bytes(renderPlaceholderPng(imageLabel(*srv, *imageId), size, size), "image/png");
    });
}

} // namespace mz
