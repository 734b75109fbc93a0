// Routes of the AI tasks: one task by id (each read is a poll and advances the task by one step of its script) and
// a project's tasks filtered by "status" (a comma-separated list of status texts; reading it advances nothing).
// Replies use the current envelope. Every route needs a live bearer token and answers the signed-in account's
// tasks only: another account's task is not found. Tasks come from the shared StandinTaskEngine.
#include "AuthRefreshRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

std::optional<qint64> taskPositiveId(const QString& text) {
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id < 1)
        return std::nullopt;
    return id;
}

StandinResponse taskNotFound() {
    return StandinResponse::json(businessFailureBody(QStringLiteral("task_not_found"), QStringLiteral("任务不存在")),
                                 404);
}

} // namespace

void registerTaskRoutes(StandinServer& server) {
    auto& router = server.router();
    StandinServer* srv = &server;

    router.get(QStringLiteral("/api/mobile/v2/workbench/ai-tasks/:taskId"),
               standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                   const auto taskId = taskPositiveId(request.params.value(QStringLiteral("taskId")));
                   if (!taskId)
                       return taskNotFound();
                   auto record = StandinTaskEngine(*srv).pollTask(session["userId"].get<qint64>(), *taskId);
                   if (!record)
                       return taskNotFound();
                   return StandinResponse::json(envelopeBody(std::move(*record)));
               }));

    router.get(QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/ai-tasks"),
               standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                   const auto projectId = taskPositiveId(request.params.value(QStringLiteral("projectId")));
                   if (!projectId)
                       return taskNotFound();
                   QStringList statuses;
                   for (const QString& s : request.query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded)
                                               .split(QLatin1Char(','), Qt::SkipEmptyParts))
                       statuses << s.trimmed();
                   Json list =
                       StandinTaskEngine(*srv).projectTasks(session["userId"].get<qint64>(), *projectId, statuses);
                   return StandinResponse::json(envelopeBody(Json{{"list", std::move(list)}}));
               }));
}

} // namespace mz
