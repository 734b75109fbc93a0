// Routes of the step-1 script file under "/api/mobile/v2/workbench/projects/<projectId>": the upload (multipart
// POST "/script-files" with "expectedVersion", "clientMutationId", the optional "scriptCopyId" and the "file" part)
// and the deletion (DELETE "/script-files/<fileId>" with the JSON body {"expectedVersion", "clientMutationId",
// "scriptCopyId"?}). Both answer the input they changed (the project's, or the named copy's) in the current
// envelope. Every route needs a live bearer token, and a project of another account answers 404 like a missing one.
//
// Rules the client relies on:
// - an "expectedVersion" other than the input's version answers code 1 "input_version_changed" (also switched on
//   for the next requests by standinRefuseScriptFileVersions);
// - an input holds one file: an upload while one is there answers code 1 "script_file_exists";
// - a file whose name does not end in ".md" or ".txt" (any case), or without bytes, answers HTTP 400;
// - each change raises the input's version by one; the same "clientMutationId" again answers the input as it is.
//
// Table "workbench_script_files": {"id", "projectId", "scriptCopyId" (id or null), "name", "size", "base64"}.
#include "ScriptFileRoutes.h"

#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"

#include <QDateTime>

#include <optional>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

const QString scriptFileBase = QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/script-files");
constexpr qint64 kFileLifetimeSeconds = 7 * 24 * 3600;

StandinResponse scriptFileOk(Json data) {
    return StandinResponse::json(envelopeBody(std::move(data)));
}

StandinResponse scriptFileRefuse(const QString& businessCode, const QString& message) {
    return StandinResponse::json(businessFailureBody(businessCode, message));
}

StandinResponse scriptFileHttpError(int status, const QString& message) {
    return StandinResponse::json(Json{{"code", status}, {"message", message.toStdString()}, {"data", Json::object()}},
                                 status);
}

std::optional<qint64> scriptFilePositiveId(const QString& segment) {
    bool ok = false;
    const qint64 id = segment.trimmed().toLongLong(&ok);
    if (!ok || id < 1 || segment.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return id;
}

std::optional<qint64> scriptFilePositiveInteger(const Json& body, const char* member) {
    if (!body.contains(member) || !body[member].is_number_integer() || body[member].get<qint64>() < 1)
        return std::nullopt;
    return body[member].get<qint64>();
}

bool scriptFileRoutesIsValidKey(const QString& key) {
    return !key.isEmpty() && key.size() <= 64;
}

QString scriptFileMobileOf(StandinServer& server, qint64 userId) {
    for (const auto& user : server.store().table("auth_users"))
        if (user["id"].get<qint64>() == userId && user["mobile"].is_string())
            return QString::fromStdString(user["mobile"].get<std::string>());
    return {};
}

Json& scriptFileSettings(StandinServer& server) {
    Json& table = server.store().table("script_file_settings");
    if (table.empty())
        table.push_back(Json{{"refusals", 0}});
    return table[0];
}

// A refusal switched on by the test, taken once.
bool takeSwitchedRefusal(StandinServer& server) {
    Json& config = scriptFileSettings(server);
    const int left = config["refusals"].get<int>();
    if (left < 1)
        return false;
    config["refusals"] = left - 1;
    return true;
}

// What one request names: the project (owned by the caller), the input it changes and its key.
struct Target {
    Json* project = nullptr;
    Json* copy = nullptr;
    Json* input = nullptr;
    qint64 expectedVersion = 0;
    QString clientMutationId;
};

bool seenBefore(StandinServer& server, qint64 userId, qint64 projectId, const QString& key) {
    for (const auto& entry : server.store().table("script_file_mutations"))
        if (entry["userId"] == Json(userId) && entry["projectId"] == Json(projectId) &&
            entry["clientMutationId"] == Json(key.toStdString()))
            return true;
    return false;
}

// Only a change that happened is remembered: a refused request may be sent again with its key.
void remember(StandinServer& server, qint64 userId, qint64 projectId, const QString& key) {
    server.store()
        .table("script_file_mutations")
        .push_back(Json{{"userId", userId}, {"projectId", projectId}, {"clientMutationId", key.toStdString()}});
}

Json answer(const Target& target) {
    return StandinWorkbench::inputJson(*target.project, target.copy);
}

using FileHandler = std::function<StandinResponse(StandinServer&, const StandinRequest&, qint64 userId, Target&)>;

// The bearer and owner checks, the copy the request names, the key and the version checks.
StandinRouter::Handler fileRoute(StandinServer& server, bool multipart, FileHandler handler) {
    StandinServer* srv = &server;
    return standinRequireBearer(server, [srv, multipart, handler](const StandinRequest& request, const Json& session) {
        StandinWorkbench workbench(srv->store());
        const qint64 userId = session["userId"].get<qint64>();
        workbench.seedDemoProjectsFor(userId, scriptFileMobileOf(*srv, userId));
        const auto projectId = scriptFilePositiveId(request.params.value(QStringLiteral("projectId")));
        Target target;
        target.project = projectId ? workbench.ownedProject(userId, *projectId) : nullptr;
        if (!target.project)
            return scriptFileHttpError(404, QStringLiteral("项目不存在"));

        std::optional<qint64> expected;
        std::optional<qint64> copyId;
        bool copyNamed = false;
        bool copyValid = true;
        if (multipart) {
            for (const auto& part : request.parts()) {
                if (!part.fileName.isEmpty())
                    continue;
                const QString value = QString::fromUtf8(part.data);
                if (part.name == QLatin1String("expectedVersion"))
                    expected = scriptFilePositiveId(value);
                else if (part.name == QLatin1String("clientMutationId"))
                    target.clientMutationId = value;
                else if (part.name == QLatin1String("scriptCopyId")) {
                    copyNamed = true;
                    copyId = scriptFilePositiveId(value);
                    copyValid = copyId.has_value();
                }
            }
        } else {
            const Json body = request.json();
            if (!body.is_object())
                return scriptFileHttpError(400, QStringLiteral("请求体无效"));
            expected = scriptFilePositiveInteger(body, "expectedVersion");
            if (body.contains("clientMutationId") && body["clientMutationId"].is_string())
                target.clientMutationId = QString::fromStdString(body["clientMutationId"].get<std::string>());
            if (body.contains("scriptCopyId")) {
                copyNamed = true;
                copyId = scriptFilePositiveInteger(body, "scriptCopyId");
                copyValid = copyId.has_value();
            }
        }
        if (!expected)
            return scriptFileHttpError(400, QStringLiteral("expectedVersion 无效"));
        if (!scriptFileRoutesIsValidKey(target.clientMutationId))
            return scriptFileHttpError(400, QStringLiteral("clientMutationId 无效"));
        if (copyNamed && !copyValid)
            return scriptFileHttpError(400, QStringLiteral("scriptCopyId 无效"));
        const qint64 project = (*target.project)["projectId"].get<qint64>();
        if (copyId) {
            target.copy = workbench.copy(project, *copyId);
            if (!target.copy)
                return scriptFileHttpError(404, QStringLiteral("剧本副本不存在"));
        }
        target.input = target.copy ? &(*target.copy)["input"] : &(*target.project)["input"];
        target.expectedVersion = *expected;
        return handler(*srv, request, userId, target);
    });
}

StandinResponse versionRefusal() {
    return scriptFileRefuse(QStringLiteral("input_version_changed"), QStringLiteral("输入已更新，请刷新后重试"));
}

void changed(Json& input) {
    input["inputVersion"] = input["inputVersion"].get<qint64>() + 1;
}

StandinResponse upload(StandinServer& server, const StandinRequest& request, qint64 userId, Target& target) {
    QByteArray data;
    QString fileName;
    bool filePart = false;
    for (const auto& part : request.parts()) {
        if (part.name == QLatin1String("file") && !part.fileName.isEmpty()) {
            filePart = true;
            data = part.data;
            fileName = part.fileName.trimmed();
        }
    }
    const QString lower = fileName.toLower();
    if (!filePart || data.isEmpty() || !(lower.endsWith(QLatin1String(".md")) || lower.endsWith(QLatin1String(".txt"))))
        return scriptFileHttpError(400, QStringLiteral("仅支持非空的 TXT 或 MD 文件"));
    const qint64 projectId = (*target.project)["projectId"].get<qint64>();
    if (seenBefore(server, userId, projectId, target.clientMutationId))
        return scriptFileOk(answer(target));
    Json& input = *target.input;
    if (takeSwitchedRefusal(server) || input["inputVersion"] != Json(target.expectedVersion))
        return versionRefusal();
    if (!input["file"].is_null())
        return scriptFileRefuse(QStringLiteral("script_file_exists"), QStringLiteral("请先删除已上传的剧本文件"));
    const qint64 id = server.store().nextId();
    const qint64 expiresAt = QDateTime::currentSecsSinceEpoch() + kFileLifetimeSeconds;
    server.store()
        .table("workbench_script_files")
        .push_back(Json{{"id", id},
                        {"projectId", projectId},
                        {"scriptCopyId", target.copy ? (*target.copy)["scriptCopyId"] : Json()},
                        {"name", fileName.toStdString()},
                        {"size", data.size()},
                        {"base64", data.toBase64().toStdString()}});
    input["file"] = Json{{"id", id}, {"name", fileName.toStdString()}, {"size", data.size()}, {"expiresAt", expiresAt}};
    input["canUploadNewFile"] = false;
    changed(input);
    remember(server, userId, projectId, target.clientMutationId);
    return scriptFileOk(answer(target));
}

StandinResponse removeFile(StandinServer& server, const StandinRequest& request, qint64 userId, Target& target) {
    const auto fileId = scriptFilePositiveId(request.params.value(QStringLiteral("fileId")));
    const qint64 projectId = (*target.project)["projectId"].get<qint64>();
    if (seenBefore(server, userId, projectId, target.clientMutationId))
        return scriptFileOk(answer(target));
    Json& input = *target.input;
    if (!fileId || input["file"].is_null() || input["file"]["id"] != Json(*fileId))
        return scriptFileHttpError(404, QStringLiteral("剧本文件不存在"));
    if (takeSwitchedRefusal(server) || input["inputVersion"] != Json(target.expectedVersion))
        return versionRefusal();
    input["file"] = nullptr;
    input["canUploadNewFile"] = true;
    changed(input);
    remember(server, userId, projectId, target.clientMutationId);
    return scriptFileOk(answer(target));
}

} // namespace

void standinRefuseScriptFileVersions(StandinServer& server, int times) {
    scriptFileSettings(server)["refusals"] = times;
}

void registerScriptFileRoutes(StandinServer& server) {
    auto& router = server.router();
    router.post(scriptFileBase, fileRoute(server, true, upload));
    router.del(scriptFileBase + QStringLiteral("/:fileId"), fileRoute(server, false, removeFile));
}

} // namespace mz
