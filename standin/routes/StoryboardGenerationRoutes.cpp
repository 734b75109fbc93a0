// The storyboard generation of a script copy, as POST ".../storyboards/generate" (registered with the other
// storyboard routes) enforces and completes it: the request is checked and its "storyboard_gen" quote spent once;
// its task runs on the task engine, and once it has succeeded the next storyboard read makes the copy's storyboards
// afresh from its shots.
#include "StoryboardGenerationRoutes.h"

#include "PricingRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// "code" is a text that the client can branch on, separate from the HTTP status: two refusals with
// 409 may carry different codes.
StandinResponse storyboardGenerationRouteError(int status, const QString& code, const QString& message) {
    return StandinResponse::json(businessFailureBody(code, message), status);
}

bool storyboardGenerationRoutePositive(const Json& body, const char* key) {
    return body.contains(key) && body[key].is_number_integer() && body[key].get<qint64>() > 0;
}

} // namespace

// Checks the form first (400), then that the quote fits (409), and spends the quote last. Spending
// cannot be taken back here, so a new check belongs before it.
std::optional<StandinResponse> standinCheckStoryboardGeneration(StandinServer& server, qint64 userId, qint64 projectId,
                                                                const Json& body) {
    if (!body.is_object() || !body.contains("taskMode") ||
        (body["taskMode"] != "create" && body["taskMode"] != "retry") ||
        !storyboardGenerationRoutePositive(body, "scriptVersion") ||
        !storyboardGenerationRoutePositive(body, "projectContextVersion"))
        return storyboardGenerationRouteError(400, QStringLiteral("invalid_request"), QStringLiteral("请求体无效"));
    if (!body.contains("clientMutationId") || !body["clientMutationId"].is_string() ||
        !body.contains("pointQuoteToken") || !body["pointQuoteToken"].is_string())
        return storyboardGenerationRouteError(400, QStringLiteral("invalid_request"), QStringLiteral("缺少报价凭证"));
    const QString key = QString::fromStdString(body["clientMutationId"].get<std::string>());
    const QString token = QString::fromStdString(body["pointQuoteToken"].get<std::string>());
    const Json* quote = standinIssuedQuote(server, userId, token);
    // The quote has to match in project, key and pricing task, so one issued for a shot video or
    // for another project cannot pay for this generation.
    if (!quote || (*quote)["projectId"] != projectId || (*quote)["idempotencyKey"] != key.toStdString() ||
        (*quote)["pricingTaskKey"] != "storyboard_gen")
        return storyboardGenerationRouteError(409, QStringLiteral("POINT_QUOTE_STALE"),
                                              QStringLiteral("报价已失效，请重新报价"));
    // The refusal is itself the error code and goes to the client unchanged.
    if (const auto refusal = standinSpendQuote(server, userId, token, key))
        return storyboardGenerationRouteError(409, *refusal, QStringLiteral("报价不可用"));
    return std::nullopt;
}

// The entry links the task to its copy and starts unsettled. Without it
// standinSettleStoryboardGenerations would not notice that the task has ended.
void standinTrackStoryboardGeneration(StandinServer& server, qint64 userId, qint64 projectId, qint64 copyId,
                                      qint64 taskId) {
    server.store()
        .table("storyboard_generation_tasks")
        .push_back(Json{{"userId", userId},
                        {"projectId", projectId},
                        {"scriptCopyId", copyId},
                        {"taskId", taskId},
                        {"settled", false}});
}

// Looks at the copy's unsettled tasks and marks the ended ones. The caller must act on true at
// once, because the next call no longer reports that success.
bool standinSettleStoryboardGenerations(StandinServer& server, qint64 userId, qint64 copyId) {
    bool succeeded = false;
    const StandinTaskEngine engine(server);
    for (Json& entry : server.store().table("storyboard_generation_tasks")) {
        if (entry["settled"] == true || entry["scriptCopyId"] != copyId || entry["userId"] != userId)
            continue;
        // An entry whose task is not found stays unsettled and is tried again on the next call.
        const auto task = engine.peekTask(userId, entry["taskId"].get<qint64>());
        if (!task)
            continue;
        const std::string status = (*task)["taskStatus"].get<std::string>();
        // Any status other than these two counts as ended.
        if (status == "queued" || status == "running")
            continue;
        entry["settled"] = true;
        // One success is enough: a failed and a succeeded task settled in the same call give true.
        succeeded = succeeded || status == "success";
    }
    return succeeded;
}

} // namespace mz
