// Routes of one script copy under "/api/mobile/v2/workbench/projects/<projectId>/script-copies/<copyId>": its
// detail (copy header, script data with episodes and shots, and the people, scenes and props with their images)
// and its replication; and the generated PNG of an asset image ("/standin/workbench/images/<imageId>.png").
// Replies use the current envelope; every copy route needs a live bearer token and the project's owner, and a copy
// of another project answers 404 like a missing one. The list of copies and the switch of the current copy are the
// project routes'.
//
// Generation (POST ".../script-copies/generate") checks its body (task mode, idea, references, the copies a
// regeneration names, the context version, a point-quote token this account was quoted for the mode's pricing
// key, the client mutation id), reserves a hidden copy and starts a task in the task engine; the reply names the
// task and the reserved copy. Once the task succeeded the copy holds a script of the idea and becomes current. The
// same "clientMutationId" answers the task it started before. A point-quote token buys one generation, before its
// expiry, and only while the quote said "enough" and the balance covers it ("POINT_QUOTE_STALE",
// "POINTS_INSUFFICIENT"); while a generation of the same copy (of the project, for a first generation) runs, another
// is answered "task_running" with the running task. "POINT_QUOTE_STALE" and "task_running" can also be switched on
// for the next request (standinSetScriptGeneration).
//
// Replication makes a new copy (next copy number, version 1, unlocked, the source's script data and input), makes
// it current and moves the project to step 2. The same "clientMutationId" on the same source answers the copy it
// made before.
#include "ScriptCopyRoutes.h"

#include "AuthRefreshRoutes.h"
#include "PricingRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinImages.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"

#include "StandinPricingKeys.h"

#include <optional>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

const QString scriptCopyBase = QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/script-copies/:copyId");

StandinResponse scriptCopyOk(Json data) {
    return StandinResponse::json(envelopeBody(std::move(data)));
}

StandinResponse scriptCopyHttpError(int status, const QString& message) {
    return StandinResponse::json(Json{{"code", status}, {"message", message.toStdString()}, {"data", Json::object()}},
                                 status);
}

std::string scriptCopyText(const QString& value) {
    return value.toStdString();
}

std::optional<qint64> scriptCopyPositiveId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.toLongLong(&ok);
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

QString scriptCopyMobileOf(StandinServer& server, qint64 userId) {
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
        workbench.seedDemoProjectsFor(userId, scriptCopyMobileOf(*srv, userId));
        const auto projectId = scriptCopyPositiveId(request.params.value(QStringLiteral("projectId")));
        Json* project = projectId ? workbench.ownedProject(userId, *projectId) : nullptr;
        if (!project)
            return scriptCopyHttpError(404, QStringLiteral("项目不存在"));
        const auto copyId = scriptCopyPositiveId(request.params.value(QStringLiteral("copyId")));
        Json* copy = copyId ? workbench.copy(*projectId, *copyId) : nullptr;
        if (!copy)
            return scriptCopyHttpError(404, QStringLiteral("剧本副本不存在"));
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
    if (keyText.isEmpty() || keyText.toUcs4().size() > 64)
        return scriptCopyHttpError(400, QStringLiteral("clientMutationId 无效"));
    const qint64 projectId = project["projectId"].get<qint64>();
    const qint64 sourceId = source["scriptCopyId"].get<qint64>();
    for (Json* existing : workbench.copiesOf(projectId)) {
        if ((*existing).value("replicatedFrom", Json()) == Json(sourceId) &&
            (*existing).value("replicationKey", Json()) == Json(keyText.toStdString()))
            return scriptCopyOk(replicationJson(project, sourceId, *existing));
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
    return scriptCopyOk(replicationJson(owner, sourceId, made));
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

Json& generationSettings(StandinServer& server) {
    Json& table = server.store().table("script_generation_settings");
    if (table.empty())
        table.push_back(Json{{"nextBusinessCode", nullptr},
                             {"outcome", "success"},
                             {"runningPolls", 2},
                             {"failureMessage", scriptCopyText(QStringLiteral("剧本生成失败"))}});
    return table[0];
}

StandinResponse business(const QString& code, const QString& message, Json extra = Json::object()) {
    return StandinResponse::json(businessFailureBody(code, message, std::move(extra)));
}

std::optional<qint64> scriptCopyPositiveInteger(const Json& body, const char* member) {
    if (!body.contains(member) || !body[member].is_number_integer() || body[member].get<qint64>() < 1)
        return std::nullopt;
    return body[member].get<qint64>();
}

StandinTaskScript generationScript(const Json& config, qint64 resultCopyId) {
    const int polls = config["runningPolls"].get<int>();
    const std::string outcome = config["outcome"].get<std::string>();
    if (outcome == "failure")
        return StandinTaskScript::failure(QStringLiteral("script_generation_failed"),
                                          QString::fromStdString(config["failureMessage"].get<std::string>()), polls);
    if (outcome == "cancelled")
        return StandinTaskScript::cancelled(polls);
    return StandinTaskScript::success(polls, resultCopyId);
}

// Reserves the copy and starts its task; answers {taskId, pendingCopyId}.
std::pair<qint64, qint64> startGeneration(StandinServer& server, qint64 userId, qint64 projectId, const Json& body,
                                          const std::string& mode, const Json* quote) {
    StandinWorkbench workbench(server.store());
    const QString idea = QString::fromStdString(body["ideaText"].get<std::string>());
    Json input{{"inputVersion", 1},
               {"ideaText", body["ideaText"]},
               {"referencedAssets", body["referencedAssets"]},
               {"canUploadNewFile", true},
               {"file", nullptr}};
    const Json scriptData = StandinWorkbench::generatedScriptData(server.store(), idea);
    const qint64 taskPlaceholder = server.store().nextId();
    Json& reserved = workbench.addCopy(projectId, Json{{"scriptData", scriptData},
                                                       {"input", input},
                                                       {"generationTaskId", taskPlaceholder},
                                                       {"generationMode", mode}});
    const qint64 copyId = reserved["scriptCopyId"].get<qint64>();
    StandinTaskEngine engine(server);
    engine.queueScript(generationScript(generationSettings(server), copyId));
    StandinTaskSubmission submission;
    submission.userId = userId;
    submission.projectId = projectId;
    submission.taskType = QStringLiteral("script_generation");
    submission.scriptCopyId =
        mode == "regenerate" ? std::optional<qint64>(body["scriptCopyId"].get<qint64>()) : std::nullopt;
    submission.pendingCopyId = copyId;
    submission.quotedCredits = standinQuotedPoints(quote);
    const qint64 taskId = engine.submit(submission);
    for (auto& entry : workbench.copies())
        if (entry["scriptCopyId"].get<qint64>() == copyId)
            entry["generationTaskId"] = taskId;
    return {taskId, copyId};
}

StandinResponse generate(StandinServer& server, const StandinRequest& request, qint64 userId, Json& project) {
    const Json body = request.json();
    if (!body.is_object())
        return scriptCopyHttpError(400, QStringLiteral("请求体无效"));
    const Json mode = body.value("taskMode", Json());
    if (mode != "create" && mode != "regenerate")
        return scriptCopyHttpError(400, QStringLiteral("taskMode 无效"));
    const std::string modeText = mode.get<std::string>();
    if (!body.contains("ideaText") || !body["ideaText"].is_string())
        return scriptCopyHttpError(400, QStringLiteral("ideaText 无效"));
    if (!body.contains("referencedAssets") || !body["referencedAssets"].is_array())
        return scriptCopyHttpError(400, QStringLiteral("referencedAssets 无效"));
    if (body.contains("uploadFileId") && !scriptCopyPositiveInteger(body, "uploadFileId"))
        return scriptCopyHttpError(400, QStringLiteral("uploadFileId 无效"));
    const qint64 projectId = project["projectId"].get<qint64>();
    StandinWorkbench workbench(server.store());
    if (modeText == "create") {
        if (body.contains("scriptCopyId") || body.contains("sourceScriptVersion"))
            return scriptCopyHttpError(400, QStringLiteral("create 不能指定源副本"));
    } else {
        const auto copyId = scriptCopyPositiveInteger(body, "scriptCopyId");
        const auto version = scriptCopyPositiveInteger(body, "sourceScriptVersion");
        if (!copyId || !version)
            return scriptCopyHttpError(400, QStringLiteral("regenerate 需要源副本"));
        Json* source = workbench.copy(projectId, *copyId);
        if (!source)
            return scriptCopyHttpError(404, QStringLiteral("剧本副本不存在"));
        if ((*source)["scriptVersion"].get<qint64>() != *version)
            return business(QStringLiteral("script_version_conflict"), QStringLiteral("剧本版本已变化"));
    }
    if (!scriptCopyPositiveInteger(body, "projectContextVersion"))
        return scriptCopyHttpError(400, QStringLiteral("projectContextVersion 无效"));
    const Json& key = body.value("clientMutationId", Json());
    const QString keyText = key.is_string() ? QString::fromStdString(key.get<std::string>()) : QString();
    if (keyText.trimmed().isEmpty() || keyText.toUcs4().size() > 64 || keyText != keyText.trimmed())
        return scriptCopyHttpError(400, QStringLiteral("clientMutationId 无效"));

    // A repeated request answers the task it started.
    for (const auto& done : server.store().table("script_generations")) {
        if (done["userId"] == userId && done["projectId"] == projectId && done["clientMutationId"] == key)
            return scriptCopyOk(Json{{"projectId", projectId},
                                     {"taskId", done["taskId"]},
                                     {"taskStatus", "queued"},
                                     {"pendingCopyId", done["pendingCopyId"]}});
    }

    Json& config = generationSettings(server);
    const Json forced = config["nextBusinessCode"];
    config["nextBusinessCode"] = nullptr;
    const Json& tokenValue = body.value("pointQuoteToken", Json());
    const QString token = tokenValue.is_string() ? QString::fromStdString(tokenValue.get<std::string>()) : QString();
    const Json* quote = token.isEmpty() ? nullptr : standinIssuedQuote(server, userId, token);
    const char* pricingKey =
        modeText == "create" ? standinPricingKeys.scriptGeneration : standinPricingKeys.scriptRegeneration;
    if (forced == "POINT_QUOTE_STALE" || !quote || (*quote)["pricingTaskKey"] != pricingKey ||
        (*quote)["projectId"] != projectId)
        return business(QStringLiteral("POINT_QUOTE_STALE"), QStringLiteral("报价已失效，请重新报价"));
    if (forced == "task_running") {
        // The running task's reserved copy is not named again.
        const qint64 taskId = startGeneration(server, userId, projectId, body, modeText, quote).first;
        StandinTaskEngine(server).pollTask(userId, taskId);
        return business(QStringLiteral("task_running"), QStringLiteral("已有任务正在生成"),
                        Json{{"taskId", taskId}, {"pendingCopyId", 0}});
    }
    if (forced.is_string())
        return business(QString::fromStdString(forced.get<std::string>()), QStringLiteral("生成请求未被受理"));
    // One generation of a copy at a time (for a first generation: of the project): a second request while one runs
    // is answered with the running task, and its token is not spent.
    const Json source = modeText == "regenerate" ? body["scriptCopyId"] : Json(nullptr);
    for (const auto& earlier : server.store().table("script_generations")) {
        if (earlier["userId"] != userId || earlier["projectId"] != projectId || earlier.value("mode", Json()) != mode ||
            earlier.value("sourceCopyId", Json()) != source)
            continue;
        const auto record = StandinTaskEngine(server).peekTask(userId, earlier["taskId"].get<qint64>());
        const Json status = record ? record->value("taskStatus", Json()) : Json();
        if (status != "success" && status != "failed" && status != "cancelled")
            return business(QStringLiteral("task_running"), QStringLiteral("已有任务正在生成"),
                            Json{{"taskId", earlier["taskId"]}, {"pendingCopyId", earlier["pendingCopyId"]}});
    }
    if (const std::optional<QString> refusal = standinSpendQuote(server, userId, token, keyText)) {
        const QString message = *refusal == QLatin1String("POINTS_INSUFFICIENT")
                                    ? QStringLiteral("积分不足，请先充值")
                                    : QStringLiteral("报价已失效，请重新报价");
        return business(*refusal, message);
    }
    const auto [taskId, copyId] = startGeneration(server, userId, projectId, body, modeText, quote);
    server.store()
        .table("script_generations")
        .push_back(Json{{"userId", userId},
                        {"projectId", projectId},
                        {"clientMutationId", key},
                        {"taskId", taskId},
                        {"pendingCopyId", copyId},
                        {"mode", mode},
                        {"sourceCopyId", source}});
    return scriptCopyOk(
        Json{{"projectId", projectId}, {"taskId", taskId}, {"taskStatus", "queued"}, {"pendingCopyId", copyId}});
}

} // namespace

void standinSetScriptGeneration(StandinServer& server, const StandinScriptGenerationSettings& settings) {
    Json& config = generationSettings(server);
    config["nextBusinessCode"] = settings.nextBusinessCode ? Json(settings.nextBusinessCode->toStdString()) : Json();
    config["outcome"] = settings.outcome.toStdString();
    config["runningPolls"] = settings.runningPolls;
    config["failureMessage"] = settings.failureMessage.toStdString();
}

void registerScriptCopyRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;

    router.get(scriptCopyBase,
               copyRoute(server, [](const StandinRequest& request, StandinWorkbench&, Json& project, Json& copy) {
                   return scriptCopyOk(detailJson(project, copy, request.header("Host")));
               }));
    router.post(scriptCopyBase + QStringLiteral("/replicate"), copyRoute(server, replicate));
    router.post(QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/script-copies/generate"),
                standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    StandinWorkbench workbench(srv->store());
                    const qint64 userId = session["userId"].get<qint64>();
                    workbench.seedDemoProjectsFor(userId, scriptCopyMobileOf(*srv, userId));
                    const auto projectId = scriptCopyPositiveId(request.params.value(QStringLiteral("projectId")));
                    Json* project = projectId ? workbench.ownedProject(userId, *projectId) : nullptr;
                    if (!project)
                        return scriptCopyHttpError(404, QStringLiteral("项目不存在"));
                    return generate(*srv, request, userId, *project);
                }));

    // Asset images are fetched by image views, which send no bearer token.
    router.get(QStringLiteral("/standin/workbench/images/:name"), [srv](const StandinRequest& request) {
        QString name = request.params.value(QStringLiteral("name"));
        if (!name.endsWith(QLatin1String(".png")))
            return scriptCopyHttpError(404, QStringLiteral("图片不存在"));
        name.chop(4);
        const auto imageId = scriptCopyPositiveId(name);
        if (!imageId)
            return scriptCopyHttpError(404, QStringLiteral("图片不存在"));
        const bool thumb = request.query.hasQueryItem(QStringLiteral("thumb"));
        const int size = thumb ? 128 : 512;
        return StandinResponse::bytes(renderPlaceholderPng(imageLabel(*srv, *imageId), size, size), "image/png");
    });
}

} // namespace mz
