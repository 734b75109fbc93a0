// Routes of the workbench projects under "/api/mobile/v2/workbench": one project, its first-step input (of the
// project or of one copy), creation, the settings, the title, the current step, the copy list and the current copy.
// Replies use the current envelope {"code", "message", "data"}; a business refusal is code 1 with a "businessCode".
// Every route needs a live bearer token, and a project of another account answers 404 like a missing one.
//
// The records live in the store through StandinWorkbench. The demo account (StandinWorkbench::demoMobile) finds
// three projects on its first workbench request.
//
// Rules the client relies on:
// - creation honours its idempotency key: the same key of the same account answers the project it made before;
// - a settings change with a stale "expectedContextVersion" answers code 1 "project_context_changed";
// - a rename with a stale "expectedVersion" answers HTTP 409;
// - a step the project cannot show yet answers code 1 "storyboard_not_generated".
#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"

#include <QSet>

#include <optional>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

const QString base = QStringLiteral("/api/mobile/v2/workbench/projects");

std::string text(const QString& value) {
    return value.toStdString();
}

StandinResponse ok(Json data) {
    return StandinResponse::json(envelopeBody(std::move(data)));
}

StandinResponse refuse(const QString& businessCode, const QString& message) {
    return StandinResponse::json(businessFailureBody(businessCode, message));
}

// An HTTP error with the current envelope's fields.
StandinResponse httpError(int status, const QString& message) {
    return StandinResponse::json(Json{{"code", status}, {"message", text(message)}, {"data", Json::object()}}, status);
}

StandinResponse notFound() {
    return httpError(404, QStringLiteral("项目不存在"));
}

StandinResponse badRequest(const QString& message) {
    return httpError(400, message);
}

std::optional<qint64> positiveId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.toLongLong(&ok);
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

bool isPositiveInt(const Json& value) {
    return value.is_number_integer() && value.get<qint64>() >= 1;
}

bool isNonBlankString(const Json& value) {
    return value.is_string() && !QString::fromStdString(value.get<std::string>()).trimmed().isEmpty();
}

QString stringOf(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return QString::fromStdString(object[key].get<std::string>());
}

bool isValidKey(const Json& value) {
    if (!value.is_string())
        return false;
    const QString key = QString::fromStdString(value.get<std::string>());
    return !key.isEmpty() && key.size() <= 64;
}

qint64 userIdOf(const Json& session) {
    return session["userId"].get<qint64>();
}

QString mobileOf(StandinServer& server, qint64 userId) {
    for (const auto& user : server.store().table("auth_users"))
        if (user["id"].get<qint64>() == userId)
            return stringOf(user, "mobile");
    return {};
}

// The handler of a route of one project: the bearer check, the demo seed, the id and the owner check.
using ProjectHandler = std::function<StandinResponse(const StandinRequest&, StandinWorkbench&, Json& project)>;

StandinRouter::Handler projectRoute(StandinServer& server, ProjectHandler handler) {
    StandinServer* srv = &server;
    return standinRequireBearer(server, [srv, handler](const StandinRequest& request, const Json& session) {
        StandinWorkbench workbench(srv->store());
        const qint64 userId = userIdOf(session);
        workbench.seedDemoProjectsFor(userId, mobileOf(*srv, userId));
        const std::optional<qint64> id = positiveId(request.params.value(QStringLiteral("projectId")));
        Json* project = id ? workbench.ownedProject(userId, *id) : nullptr;
        if (!project)
            return notFound();
        return handler(request, workbench, *project);
    });
}

const QStringList contextKeys{QStringLiteral("textModelId"),  QStringLiteral("imageModelId"),
                              QStringLiteral("videoModelId"), QStringLiteral("styleId"),
                              QStringLiteral("videoRatio"),   QStringLiteral("videoResolution"),
                              QStringLiteral("videoDuration")};

// A settings value as the context record holds it, or none when the value is not acceptable for the key.
std::optional<Json> contextValue(const QString& key, const Json& value) {
    if (key == QLatin1String("styleId")) {
        if (value.is_null() || isPositiveInt(value))
            return value;
        return std::nullopt;
    }
    if (key == QLatin1String("videoRatio") || key == QLatin1String("videoResolution")) {
        if (!isNonBlankString(value))
            return std::nullopt;
        return Json(QString::fromStdString(value.get<std::string>()).trimmed().toStdString());
    }
    if (isPositiveInt(value))
        return value;
    return std::nullopt;
}

StandinResponse createProject(StandinServer& server, const StandinRequest& request, const Json& session) {
    StandinWorkbench workbench(server.store());
    const qint64 userId = userIdOf(session);
    workbench.seedDemoProjectsFor(userId, mobileOf(server, userId));
    const Json body = request.json();
    if (!body.is_object())
        return badRequest(QStringLiteral("请求体无效"));
    static const QSet<QString> sources{QStringLiteral("home_start"), QStringLiteral("home_upload"),
                                       QStringLiteral("my_projects_empty")};
    const QString source = stringOf(body, "createSource");
    if (!sources.contains(source))
        return badRequest(QStringLiteral("createSource 无效"));
    if (!isValidKey(body.contains("idempotencyKey") ? body["idempotencyKey"] : Json()))
        return badRequest(QStringLiteral("idempotencyKey 无效"));
    const QString key = stringOf(body, "idempotencyKey");
    if (Json* earlier = workbench.projectByIdempotencyKey(userId, key))
        return ok(StandinWorkbench::projectJson(*earlier));

    // Settings travel either all together or not at all.
    Json context(nullptr);
    if (body.contains("textModelId")) {
        context = Json::object();
        for (const QString& name : contextKeys) {
            const std::string wire = text(name);
            const std::optional<Json> value = contextValue(name, body.contains(wire) ? body[wire] : Json(nullptr));
            if (!value)
                return badRequest(name + QStringLiteral(" 无效"));
            context[wire] = *value;
        }
    }
    Json& created = workbench.createProject(userId, source, key, context);
    return ok(StandinWorkbench::projectJson(created));
}

StandinResponse updateContext(const StandinRequest& request, StandinWorkbench&, Json& project) {
    const Json body = request.json();
    if (!body.is_object())
        return badRequest(QStringLiteral("请求体无效"));
    if (!isPositiveInt(body.contains("expectedContextVersion") ? body["expectedContextVersion"] : Json()))
        return badRequest(QStringLiteral("expectedContextVersion 无效"));
    if (!isValidKey(body.contains("clientMutationId") ? body["clientMutationId"] : Json()))
        return badRequest(QStringLiteral("clientMutationId 无效"));
    Json changes = Json::object();
    for (const auto& [wire, value] : body.items()) {
        if (wire == "expectedContextVersion" || wire == "clientMutationId")
            continue;
        const QString name = QString::fromStdString(wire);
        if (!contextKeys.contains(name))
            return badRequest(name + QStringLiteral(" 不是可修改的配置"));
        const std::optional<Json> accepted = contextValue(name, value);
        if (!accepted)
            return badRequest(name + QStringLiteral(" 无效"));
        changes[wire] = *accepted;
    }
    if (changes.empty())
        return badRequest(QStringLiteral("没有要修改的配置"));
    Json& context = project["context"];
    if (context["contextVersion"] != body["expectedContextVersion"])
        return refuse(QStringLiteral("project_context_changed"), QStringLiteral("项目配置已变化，请刷新后重试"));
    for (const auto& [wire, value] : changes.items())
        context[wire] = value;
    context["contextVersion"] = context["contextVersion"].get<qint64>() + 1;
    return ok(StandinWorkbench::projectJson(project));
}

StandinResponse renameProject(const StandinRequest& request, StandinWorkbench&, Json& project) {
    const Json body = request.json();
    if (!body.is_object())
        return badRequest(QStringLiteral("请求体无效"));
    if (!isNonBlankString(body.contains("title") ? body["title"] : Json()))
        return badRequest(QStringLiteral("标题不能为空"));
    if (!isPositiveInt(body.contains("expectedVersion") ? body["expectedVersion"] : Json()))
        return badRequest(QStringLiteral("expectedVersion 无效"));
    if (!isValidKey(body.contains("clientMutationId") ? body["clientMutationId"] : Json()))
        return badRequest(QStringLiteral("clientMutationId 无效"));
    if (project["projectVersion"] != body["expectedVersion"])
        return httpError(409, QStringLiteral("项目已被修改，请刷新后重试"));
    project["title"] = text(stringOf(body, "title").trimmed());
    project["titleSource"] = "user";
    StandinWorkbench::touch(project);
    return ok(StandinWorkbench::projectJson(project));
}

StandinResponse putCurrentStep(const StandinRequest& request, StandinWorkbench& workbench, Json& project) {
    const Json body = request.json();
    const Json step = body.is_object() && body.contains("step") ? body["step"] : Json();
    if (!step.is_number_integer() || step.get<qint64>() < 1 || step.get<qint64>() > 4)
        return badRequest(QStringLiteral("step 无效"));
    const int number = step.get<int>();
    if (!workbench.isStepReachable(project, number))
        return refuse(QStringLiteral("storyboard_not_generated"), QStringLiteral("当前步骤尚不可用"));
    project["resumeStep"] = number;
    const int progress = project["progressStep"].is_number_integer() ? project["progressStep"].get<int>() : 1;
    project["progressStep"] = std::max(progress, number);
    return ok(Json{{"projectId", project["projectId"]}, {"resumeStep", number}});
}

StandinResponse putCurrentCopy(const StandinRequest& request, StandinWorkbench& workbench, Json& project) {
    const Json body = request.json();
    const Json id = body.is_object() && body.contains("scriptCopyId") ? body["scriptCopyId"] : Json();
    if (!isPositiveInt(id))
        return badRequest(QStringLiteral("scriptCopyId 无效"));
    if (!workbench.copy(project["projectId"].get<qint64>(), id.get<qint64>()))
        return httpError(404, QStringLiteral("剧本副本不存在"));
    project["currentScriptCopyId"] = id;
    return ok(Json{{"projectId", project["projectId"]}, {"currentScriptCopyId", id}});
}

} // namespace

void registerProjectRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;

    router.get(base + QStringLiteral("/:projectId"),
               projectRoute(server, [](const StandinRequest&, StandinWorkbench&, Json& project) {
                   return ok(StandinWorkbench::projectJson(project));
               }));

    router.get(base + QStringLiteral("/:projectId/input"),
               projectRoute(server, [](const StandinRequest& request, StandinWorkbench& workbench, Json& project) {
                   const QString copyText = request.query.queryItemValue(QStringLiteral("scriptCopyId"));
                   if (copyText.isEmpty())
                       return ok(StandinWorkbench::inputJson(project, nullptr));
                   const std::optional<qint64> copyId = positiveId(copyText);
                   const Json* copy = copyId ? workbench.copy(project["projectId"].get<qint64>(), *copyId) : nullptr;
                   if (!copy)
                       return httpError(404, QStringLiteral("剧本副本不存在"));
                   return ok(StandinWorkbench::inputJson(project, copy));
               }));

    router.post(base, standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    return createProject(*srv, request, session);
                }));

    router.put(base + QStringLiteral("/:projectId/context"), projectRoute(server, updateContext));
    router.put(base + QStringLiteral("/:projectId/title"), projectRoute(server, renameProject));
    router.put(base + QStringLiteral("/:projectId/current-step"), projectRoute(server, putCurrentStep));

    router.get(base + QStringLiteral("/:projectId/script-copies"),
               projectRoute(server, [](const StandinRequest&, StandinWorkbench& workbench, Json& project) {
                   return ok(workbench.copyListJson(project));
               }));

    router.put(base + QStringLiteral("/:projectId/current-script-copy"), projectRoute(server, putCurrentCopy));
}

} // namespace mz
