/*
 * Sends the workbench style requests: load, create, delete and the price quote of a reference
 * image. The public methods pass their arguments to coroutines that send through a guarded
 * request, unwrap the reply's envelope and parse the data into records. Those coroutines hold
 * their own pointer to the client, so a request under way does not depend on the API object. A
 * creation with a reference image needs the token of an earlier quote and a client mutation id.
 */
#include "WorkbenchStyleApi.h"

#include "WorkbenchStyleReaders.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Exceptions.h"
#include "core/result/GuardedCall.h"
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString workbenchStylesPath = QStringLiteral("/api/mobile/v2/workbench/styles");

// Absent and blank texts both come out empty, so the callers need a single isEmpty test.
QString styleApiTrimmed(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

QCoro::Task<WorkbenchStyleCatalog> styleApiLoad(std::shared_ptr<ApiClient> api) {
    // The lambda is itself a coroutine, and its captures live in the lambda object rather than in
    // the coroutine's frame. That object must therefore outlive the suspended call, which is why
    // it is handed over by move instead of by reference.
    auto send = [api]() -> QCoro::Task<HttpResponse> { co_return co_await api->get(workbenchStylesPath); };
    HttpResponse response = co_await guardRequest(QStringLiteral("Failed to load workbench styles"), std::move(send));
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), QStringLiteral("workbench user styles"));
    co_return parseWorkbenchStyleCatalog(data);
}

QCoro::Task<WorkbenchStyleCreation> styleApiCreate(std::shared_ptr<ApiClient> api, Json body) {
    auto send = [api, body]() -> QCoro::Task<HttpResponse> { co_return co_await api->post(workbenchStylesPath, body); };
    HttpResponse response = co_await guardRequest(QStringLiteral("Failed to create workbench style"), std::move(send));
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), QStringLiteral("workbench user style create"));
    co_return parseStyleCreation(data);
}

QCoro::Task<WorkbenchStyleDeletion> styleApiDelete(std::shared_ptr<ApiClient> api, qint64 styleId) {
    auto send = [api, styleId]() -> QCoro::Task<HttpResponse> {
        // The throw comes before del is called, so id 0 sends nothing. Being inside a coroutine,
        // it surfaces when the task is awaited, not at the call to deleteStyle.
        if (styleId < 1)
            throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("id"), styleId);
        co_return co_await api->del(workbenchStylesPath + QLatin1Char('/') + QString::number(styleId));
    };
    HttpResponse response = co_await guardRequest(QStringLiteral("Failed to delete workbench style"), std::move(send));
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), QStringLiteral("workbench user style delete"));
    co_return parseStyleDeletion(data);
}

QCoro::Task<StyleReferenceQuote> styleApiQuote(std::shared_ptr<ApiClient> api, Json body) {
    auto send = [api, body]() -> QCoro::Task<HttpResponse> {
        co_return co_await api->post(QStringLiteral("/api/mobile/v2/pricing/quote"), body);
    };
    HttpResponse response =
        co_await guardRequest(QStringLiteral("Failed to quote style reference generation"), std::move(send));
    const Json data =
        unwrapApiEnvelope(std::move(response).takeJson(), QStringLiteral("workbench style reference quote"));
    co_return readStyleReferenceQuote(data);
}

} // namespace

WorkbenchStyleApi::WorkbenchStyleApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}
WorkbenchStyleApi::~WorkbenchStyleApi() = default;

QCoro::Task<WorkbenchStyleCatalog> WorkbenchStyleApi::loadStyles() const {
    return styleApiLoad(m_api);
}

Json WorkbenchStyleApi::createBody(const WorkbenchStyleCreateInput& input) {
    const QString name = input.name.trimmed();
    const QString prompt = input.prompt.trimmed();
    if (name.isEmpty() || prompt.isEmpty())
        throw ArgumentError(QStringLiteral("name and prompt must not be blank"));
    // Both are trimmed once here, so the values checked below are exactly the ones written into
    // the body.
    const QString token = styleApiTrimmed(input.pointQuoteToken);
    const QString mutationId = styleApiTrimmed(input.clientMutationId);
    // Token, mutation id and model id matter only when a reference image is asked for. Without one
    // they are neither checked nor sent, so a model id of 0 passes unnoticed; with one, 0 is
    // refused and an absent model id is fine.
    if (input.generateReferenceImage) {
        if (token.isEmpty() || mutationId.isEmpty())
            throw ArgumentError(QStringLiteral("generateReferenceImage requires pointQuoteToken and clientMutationId"));
        if (input.imageModelId && *input.imageModelId < 1)
            throw ArgumentError(QStringLiteral("must be positive"), QStringLiteral("imageModelId"),
                                *input.imageModelId);
    }
    Json body = Json::object();
    body["name"] = name.toStdString();
    body["prompt"] = prompt.toStdString();
    // A blank url leaves the field out of the body instead of sending an empty text.
    const QString referenceImageUrl = styleApiTrimmed(input.referenceImageUrl);
    if (!referenceImageUrl.isEmpty())
        body["referenceImageUrl"] = referenceImageUrl.toStdString();
    body["generateReferenceImage"] = input.generateReferenceImage;
    if (input.generateReferenceImage) {
        if (input.imageModelId)
            body["imageModelId"] = *input.imageModelId;
        body["pointQuoteToken"] = token.toStdString();
        body["clientMutationId"] = mutationId.toStdString();
    }
    return body;
}

// A plain function, not a coroutine: an ArgumentError from createBody leaves the call directly
// instead of waiting in the returned task.
QCoro::Task<WorkbenchStyleCreation> WorkbenchStyleApi::createStyle(WorkbenchStyleCreateInput input) const {
    // Checked here, before the task starts, so a refusal never reaches the network.
    Json body = createBody(input);
    return styleApiCreate(m_api, std::move(body));
}

QCoro::Task<WorkbenchStyleDeletion> WorkbenchStyleApi::deleteStyle(qint64 styleId) const {
    return styleApiDelete(m_api, styleId);
}

QCoro::Task<StyleReferenceQuote> WorkbenchStyleApi::quoteStyleReference(QString idempotencyKey) const {
    const QString key = idempotencyKey.trimmed();
    // The length is measured after trimming and in UTF-16 units; a UUID with its 36 characters
    // fits. The error carries the key as the caller gave it. Like createStyle, this throws from
    // the call itself.
    if (key.isEmpty() || key.size() > 64)
        throw ArgumentError(QStringLiteral("must contain between 1 and 64 characters"),
                            QStringLiteral("idempotencyKey"), idempotencyKey);
    return styleApiQuote(m_api, styleReferenceQuoteRequestBody(key));
}

const Provider<std::shared_ptr<WorkbenchStyleApi>> workbenchStyleApiProvider{
    "workbenchStyleApiProvider",
    [](Ref& ref) { return std::make_shared<WorkbenchStyleApi>(ref.watch(apiClientProvider)); }};

} // namespace mz
