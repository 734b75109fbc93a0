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

// Held without a trailing slash, so creation is served at this path itself while the other routes
// append "/:projectId" and a suffix.
const QString projectBase = QStringLiteral("/api/mobile/v2/workbench/projects");

// nlohmann::json keeps text as UTF-8, which is what toStdString produces, so Chinese messages and
// titles survive the change of type.
std::string projectText(const QString& value) {
    return value.toStdString();
}

StandinResponse projectOk(Json data) {
    return StandinResponse::json(envelopeBody(std::move(data)));
}

// Passes no HTTP status of its own: the client tells the refusal from a success by the body.
// Refusals that need a status go through projectHttpError.
StandinResponse projectRefuse(const QString& businessCode, const QString& message) {
    return StandinResponse::json(businessFailureBody(businessCode, message));
}

// An HTTP error with the current envelope's fields.
StandinResponse projectHttpError(int status, const QString& message) {
    // The status is written twice, as the envelope's "code" and as the HTTP status, so a 409 reads
    // the same in both places.
    return StandinResponse::json(Json{{"code", status}, {"message", projectText(message)}, {"data", Json::object()}},
                                 status);
}

StandinResponse projectNotFound() {
    return projectHttpError(404, QStringLiteral("项目不存在"));
}

StandinResponse projectBadRequest(const QString& message) {
    return projectHttpError(400, message);
}

// Turns a path or query text into an id: "12" gives 12, while "abc", "0", "-3" and a number too
// large for qint64 give none. Callers turn none into their own 404.
std::optional<qint64> projectPositiveId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.toLongLong(&ok);
    // toLongLong would read "+7" as 7, so the sign is refused apart, which keeps that second
    // spelling of an id out.
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

// The type test comes first because get would also convert a float: 2.0 is refused here, not read
// as 2. A null, which callers pass for a missing member, fails the same test.
bool isPositiveInt(const Json& value) {
    return value.is_number_integer() && value.get<qint64>() >= 1;
}

bool isNonBlankString(const Json& value) {
    return value.is_string() && !QString::fromStdString(value.get<std::string>()).trimmed().isEmpty();
}

// Gives an empty string for a missing member as well as for one of another type, so callers that
// must tell these apart have to check the type themselves. The contains test is needed because
// operator[] on a const object may not be used with an absent key.
QString projectStringOf(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return {};
    return QString::fromStdString(object[key].get<std::string>());
}

// Shape check shared by the idempotency key and the client mutation ids. The length is counted in
// UTF-16 units, so 64 Latin letters fit, but only 32 characters outside the basic plane, such as
// emoji.
bool isValidKey(const Json& value) {
    if (!value.is_string())
        return false;
    const QString key = QString::fromStdString(value.get<std::string>());
    return !key.isEmpty() && key.size() <= 64;
}

qint64 projectUserIdOf(const Json& session) {
    return session["userId"].get<qint64>();
}

// Scans the account table for the mobile number that the demo seeding takes next to the user id.
// An unknown account or one without a text mobile gives an empty string.
QString projectMobileOf(StandinServer& server, qint64 userId) {
    for (const auto& user : server.store().table("auth_users"))
        if (user["id"].get<qint64>() == userId)
            return projectStringOf(user, "mobile");
    return {};
}

// The handler of a route of one project: the bearer check, the demo seed, the id and the owner check.
using ProjectHandler = std::function<StandinResponse(const StandinRequest&, StandinWorkbench&, Json& project)>;

// Wraps a project handler into a router handler. The handler is captured by value and the server
// as a pointer, because both are used on later requests, long after this call returned; the server
// has to outlive its router's handlers.
StandinRouter::Handler projectRoute(StandinServer& server, ProjectHandler handler) {
    StandinServer* srv = &server;
    return standinRequireBearer(server, [srv, handler](const StandinRequest& request, const Json& session) {
        StandinWorkbench workbench(srv->store());
        const qint64 userId = projectUserIdOf(session);
        // Seeding comes before the lookup, otherwise the first request of the demo account would
        // miss the projects it is about to get.
        workbench.seedDemoProjectsFor(userId, projectMobileOf(*srv, userId));
        const std::optional<qint64> id = projectPositiveId(request.params.value(QStringLiteral("projectId")));
        // A malformed id and a project the lookup does not give both end as null and so in the
        // same 404. The handler gets the found record by reference and changes it in place.
        Json* project = id ? workbench.ownedProject(userId, *id) : nullptr;
        if (!project)
            return projectNotFound();
        return handler(request, workbench, *project);
    });
}

// The settings a client may send. Creation walks this list to read them and updateContext uses it
// to decide which members are allowed, so a key added here takes effect in both and also needs a
// fitting rule in contextValue; without one it must be a positive integer.
const QStringList contextKeys{QStringLiteral("textModelId"),  QStringLiteral("imageModelId"),
                              QStringLiteral("videoModelId"), QStringLiteral("styleId"),
                              QStringLiteral("videoRatio"),   QStringLiteral("videoResolution"),
                              QStringLiteral("videoDuration")};

// A settings value as the context record holds it, or none when the value is not acceptable for the key.
std::optional<Json> contextValue(const QString& key, const Json& value) {
    // The only setting that may be null.
    if (key == QLatin1String("styleId")) {
        if (value.is_null() || isPositiveInt(value))
            return value;
        return std::nullopt;
    }
    if (key == QLatin1String("videoRatio") || key == QLatin1String("videoResolution")) {
        if (!isNonBlankString(value))
            return std::nullopt;
        // Stored without surrounding blanks, so " 16:9 " is kept as "16:9".
        return Json(QString::fromStdString(value.get<std::string>()).trimmed().toStdString());
    }
    if (isPositiveInt(value))
        return value;
    return std::nullopt;
}

// Checks the source and the key, then looks for an earlier project, and only then reads the
// settings. A repeated key is therefore answered with the first project, whatever settings the
// repeat carries.
StandinResponse createProject(StandinServer& server, const StandinRequest& request, const Json& session) {
    StandinWorkbench workbench(server.store());
    const qint64 userId = projectUserIdOf(session);
    workbench.seedDemoProjectsFor(userId, projectMobileOf(server, userId));
    const Json body = request.json();
    if (!body.is_object())
        return projectBadRequest(QStringLiteral("请求体无效"));
    static const QSet<QString> sources{QStringLiteral("home_start"), QStringLiteral("home_upload"),
                                       QStringLiteral("my_projects_empty")};
    const QString source = projectStringOf(body, "createSource");
    if (!sources.contains(source))
        return projectBadRequest(QStringLiteral("createSource 无效"));
    // A missing key is passed on as null, which isValidKey refuses, so creation without an
    // idempotency key is answered 400.
    if (!isValidKey(body.contains("idempotencyKey") ? body["idempotencyKey"] : Json()))
        return projectBadRequest(QStringLiteral("idempotencyKey 无效"));
    const QString key = projectStringOf(body, "idempotencyKey");
    if (Json* earlier = workbench.projectByIdempotencyKey(userId, key))
        return projectOk(StandinWorkbench::projectJson(*earlier));

    // Settings travel either all together or not at all.
    Json context(nullptr);
    // "textModelId" decides whether the request carries settings at all; without it the context
    // stays null.
    if (body.contains("textModelId")) {
        context = Json::object();
        for (const QString& name : contextKeys) {
            const std::string wire = projectText(name);
            // A missing setting is read as null. contextValue accepts that for "styleId" alone, so
            // leaving out "videoRatio" answers 400 while leaving out "styleId" stores null.
            const std::optional<Json> value = contextValue(name, body.contains(wire) ? body[wire] : Json(nullptr));
            if (!value)
                return projectBadRequest(name + QStringLiteral(" 无效"));
            context[wire] = *value;
        }
    }
    Json& created = workbench.createProject(userId, source, key, context);
    return projectOk(StandinWorkbench::projectJson(created));
}

// Collects the accepted values in a separate object and writes them only after each check has
// passed, so a refused request leaves the project's settings as they were.
StandinResponse updateContext(const StandinRequest& request, StandinWorkbench&, Json& project) {
    const Json body = request.json();
    if (!body.is_object())
        return projectBadRequest(QStringLiteral("请求体无效"));
    if (!isPositiveInt(body.contains("expectedContextVersion") ? body["expectedContextVersion"] : Json()))
        return projectBadRequest(QStringLiteral("expectedContextVersion 无效"));
    if (!isValidKey(body.contains("clientMutationId") ? body["clientMutationId"] : Json()))
        return projectBadRequest(QStringLiteral("clientMutationId 无效"));
    Json changes = Json::object();
    for (const auto& [wire, value] : body.items()) {
        // These two members steer the request and are no settings; without the skip they would be
        // refused as unknown keys below.
        if (wire == "expectedContextVersion" || wire == "clientMutationId")
            continue;
        const QString name = QString::fromStdString(wire);
        if (!contextKeys.contains(name))
            return projectBadRequest(name + QStringLiteral(" 不是可修改的配置"));
        const std::optional<Json> accepted = contextValue(name, value);
        if (!accepted)
            return projectBadRequest(name + QStringLiteral(" 无效"));
        changes[wire] = *accepted;
    }
    if (changes.empty())
        return projectBadRequest(QStringLiteral("没有要修改的配置"));
    Json& context = project["context"];
    // The client must name the version it last saw. With version 3 stored, a change that expects 3
    // is applied and leaves 4; a second one still expecting 3 is then refused.
    if (context["contextVersion"] != body["expectedContextVersion"])
        return projectRefuse(QStringLiteral("project_context_changed"), QStringLiteral("项目配置已变化，请刷新后重试"));
    for (const auto& [wire, value] : changes.items())
        context[wire] = value;
    // Raised once per request, however many settings changed.
    context["contextVersion"] = context["contextVersion"].get<qint64>() + 1;
    return projectOk(StandinWorkbench::projectJson(project));
}

// Needs a title with more than blanks, the expected version and a mutation id. The request's shape
// is checked before the version, so a malformed rename answers 400 even when its version is stale
// as well.
StandinResponse renameProject(const StandinRequest& request, StandinWorkbench&, Json& project) {
    const Json body = request.json();
    if (!body.is_object())
        return projectBadRequest(QStringLiteral("请求体无效"));
    if (!isNonBlankString(body.contains("title") ? body["title"] : Json()))
        return projectBadRequest(QStringLiteral("标题不能为空"));
    if (!isPositiveInt(body.contains("expectedVersion") ? body["expectedVersion"] : Json()))
        return projectBadRequest(QStringLiteral("expectedVersion 无效"));
    if (!isValidKey(body.contains("clientMutationId") ? body["clientMutationId"] : Json()))
        return projectBadRequest(QStringLiteral("clientMutationId 无效"));
    if (project["projectVersion"] != body["expectedVersion"])
        return projectHttpError(409, QStringLiteral("项目已被修改，请刷新后重试"));
    project["title"] = projectText(projectStringOf(body, "title").trimmed());
    // Records that the title now comes from the user.
    project["titleSource"] = "user";
    StandinWorkbench::touch(project);
    return projectOk(StandinWorkbench::projectJson(project));
}

// Stores the step to resume at and the furthest step reached. A missing body, a missing "step" and
// a non-object body all become null and fail the same check.
StandinResponse putCurrentStep(const StandinRequest& request, StandinWorkbench& workbench, Json& project) {
    const Json body = request.json();
    const Json step = body.is_object() && body.contains("step") ? body["step"] : Json();
    // The range is tested on the 64-bit value, before the narrowing to int below, so a huge number
    // cannot wrap into 1 to 4.
    if (!step.is_number_integer() || step.get<qint64>() < 1 || step.get<qint64>() > 4)
        return projectBadRequest(QStringLiteral("step 无效"));
    const int number = step.get<int>();
    if (!workbench.isStepReachable(project, number))
        return projectRefuse(QStringLiteral("storyboard_not_generated"), QStringLiteral("当前步骤尚不可用"));
    project["resumeStep"] = number;
    const int progress = project["progressStep"].is_number_integer() ? project["progressStep"].get<int>() : 1;
    // Progress never falls here: with progress 3, going back to step 2 resumes at 2 and keeps 3,
    // while going on to step 4 raises it to 4. A progress that is no integer counts as 1.
    project["progressStep"] = std::max(progress, number);
    return projectOk(Json{{"projectId", project["projectId"]}, {"resumeStep", number}});
}

StandinResponse putCurrentCopy(const StandinRequest& request, StandinWorkbench& workbench, Json& project) {
    const Json body = request.json();
    const Json id = body.is_object() && body.contains("scriptCopyId") ? body["scriptCopyId"] : Json();
    if (!isPositiveInt(id))
        return projectBadRequest(QStringLiteral("scriptCopyId 无效"));
    // Looked up together with the project's id, so the current copy can only be set to one found
    // for this project.
    if (!workbench.copy(project["projectId"].get<qint64>(), id.get<qint64>()))
        return projectHttpError(404, QStringLiteral("剧本副本不存在"));
    project["currentScriptCopyId"] = id;
    return projectOk(Json{{"projectId", project["projectId"]}, {"currentScriptCopyId", id}});
}

} // namespace

// Binds each path to its handler; the ":projectId" segment arrives in the request's params, where
// projectRoute reads it. Routes of one project go through projectRoute, which leaves their
// handlers only their own checks.
void registerProjectRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;

    router.get(projectBase + QStringLiteral("/:projectId"),
               projectRoute(server, [](const StandinRequest&, StandinWorkbench&, Json& project) {
                   return projectOk(StandinWorkbench::projectJson(project));
               }));

    router.get(projectBase + QStringLiteral("/:projectId/input"),
               projectRoute(server, [](const StandinRequest& request, StandinWorkbench& workbench, Json& project) {
                   const QString copyText = request.query.queryItemValue(QStringLiteral("scriptCopyId"));
                   // An absent or empty "scriptCopyId" asks for the project's own input. Any other
                   // text must name a copy, so "abc" answers 404 and does not fall back to the
                   // project.
                   if (copyText.isEmpty())
                       return projectOk(StandinWorkbench::inputJson(project, nullptr));
                   const std::optional<qint64> copyId = projectPositiveId(copyText);
                   const Json* copy = copyId ? workbench.copy(project["projectId"].get<qint64>(), *copyId) : nullptr;
                   if (!copy)
                       return projectHttpError(404, QStringLiteral("剧本副本不存在"));
                   return projectOk(StandinWorkbench::inputJson(project, copy));
               }));

    // Creation has no project id to look up, so it takes the bearer check directly and does the
    // demo seeding itself.
    router.post(projectBase, standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                    return createProject(*srv, request, session);
                }));

    router.put(projectBase + QStringLiteral("/:projectId/context"), projectRoute(server, updateContext));
    router.put(projectBase + QStringLiteral("/:projectId/title"), projectRoute(server, renameProject));
    router.put(projectBase + QStringLiteral("/:projectId/current-step"), projectRoute(server, putCurrentStep));

    router.get(projectBase + QStringLiteral("/:projectId/script-copies"),
               projectRoute(server, [](const StandinRequest&, StandinWorkbench& workbench, Json& project) {
                   return projectOk(workbench.copyListJson(project));
               }));

    router.put(projectBase + QStringLiteral("/:projectId/current-script-copy"), projectRoute(server, putCurrentCopy));
}

} // namespace mz
