// A stub submission of a paid AI task (POST "/api/mobile/v2/workbench/projects/<projectId>/ai-tasks/submit"), for
// tests of the path from a quote to a finished task: the body names "taskType" and carries the "idempotencyKey" and
// "pointQuoteToken" of a quote the stand-in issued to the signed-in account for that project; the route records
// both, starts a task in the shared engine (queued, then as its script goes) and answers {"taskId": <id>}. A token
// that was not issued to the account for the project, or a key that is not the quote's, is refused; the same key
// again answers the same task; a token is spent by its one task, and an expired or unaffordable one buys nothing.
#include "TaskSubmissionRoutes.h"

#include "AuthRefreshRoutes.h"
#include "PricingRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinPaidRequests.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

StandinResponse refused(const QString& code, const QString& message, int status = 400) {
    return StandinResponse::json(businessFailureBody(code, message), status);
}

QString textOf(const Json& body, const char* member) {
    if (!body.is_object() || !body.contains(member) || !body[member].is_string())
        return {};
    return QString::fromStdString(body[member].get<std::string>()).trimmed();
}

} // namespace

const nlohmann::ordered_json& standinTaskSubmissions(StandinServer& server) {
    return server.store().table("ai_task_submissions");
}

void registerTaskSubmissionRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    server.router().post(
        QStringLiteral("/api/mobile/v2/workbench/projects/:projectId/ai-tasks/submit"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const qint64 userId = session["userId"].get<qint64>();
            bool ok = false;
            const qint64 projectId = request.params.value(QStringLiteral("projectId")).toLongLong(&ok);
            if (!ok || projectId < 1)
                return refused(QStringLiteral("project_not_found"), QStringLiteral("项目不存在"), 404);
            const Json body = request.json();
            const QString taskType = textOf(body, "taskType");
            const QString key = textOf(body, "idempotencyKey");
            const QString token = textOf(body, "pointQuoteToken");
            if (taskType.isEmpty() || key.isEmpty() || token.isEmpty())
                return refused(QStringLiteral("invalid_request"), QStringLiteral("缺少任务类型或报价凭证"));
            const Json* quote = standinIssuedQuote(*srv, userId, token);
            if (!quote || (*quote)["projectId"] != projectId || (*quote)["idempotencyKey"] != key.toStdString())
                return refused(QStringLiteral("quote_invalid"), QStringLiteral("报价已失效，请重新报价"));
            // The same submission again answers the task it started; the token buys that one task only, before
            // its expiry and while it is affordable.
            const Json parameters{{"path", request.path.toStdString()}, {"body", body}};
            return StandinPaidRequests(srv->store(), QStringLiteral("ai-task-submission"))
                .serve(userId, key, parameters, [&] {
                    if (const std::optional<QString> refusal = standinSpendQuote(*srv, userId, token, key)) {
                        const QString message = *refusal == QLatin1String("POINTS_INSUFFICIENT")
                                                    ? QStringLiteral("积分不足，请先充值")
                                                    : QStringLiteral("报价已失效，请重新报价");
                        return StandinResponse::json(businessFailureBody(*refusal, message));
                    }
                    StandinTaskSubmission submission;
                    submission.userId = userId;
                    submission.projectId = projectId;
                    submission.taskType = taskType;
                    submission.quotedCredits = standinQuotedPoints(quote);
                    const qint64 taskId = StandinTaskEngine(*srv).submit(submission);
                    srv->store()
                        .table("ai_task_submissions")
                        .push_back(Json{{"userId", userId},
                                        {"projectId", projectId},
                                        {"taskType", taskType.toStdString()},
                                        {"idempotencyKey", key.toStdString()},
                                        {"pointQuoteToken", token.toStdString()},
                                        {"taskId", taskId}});
                    return StandinResponse::json(envelopeBody(Json{{"taskId", taskId}}));
                });
        }));
}

} // namespace mz
