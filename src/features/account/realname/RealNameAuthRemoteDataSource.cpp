#include "features/account/realname/RealNameAuthRemoteDataSource.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiResult.h"
#include "core/network/FieldReaders.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString statusPath = QStringLiteral("/api/mobile/user/auth/status");
const QString submitPath = QStringLiteral("/api/mobile/user/auth/submit");

// Runs after guardRequest so that the refusal keeps its kind (guardRequest turns anything but an HTTP error into a
// plain exception).
RealNameStatus statusOf(const HttpResponse& response, const QString& missingDataMessage) {
    const Json& body = response.json();
    if (!body.is_object())
        throw Exception(QStringLiteral("type error: the reply body is not a JSON object"));
    // Shares the body: the data is read in place, not copied.
    const ApiResult result = parseApiResult(response.body);
    if (result.code != 0)
        throw BusinessFailure(QString::number(result.code), result.message);
    if (!result.data)
        throw Exception(missingDataMessage);
    return parseRealNameStatus(*result.data);
}

// Coroutines are called in statements of their own and then awaited: g++ 12 destroys the temporaries of a call
// made inside a co_await expression twice.
QCoro::Task<RealNameStatus> getStatusTask(std::shared_ptr<ApiClient> api) {
    auto send = [api]() { return api->get(statusPath); };
    auto guarded = guardRequest(QStringLiteral("Failed to get auth status"), std::move(send));
    const HttpResponse response = co_await std::move(guarded);
    co_return statusOf(response, QStringLiteral("Auth status response missing data field"));
}

QCoro::Task<RealNameStatus> submitTask(std::shared_ptr<ApiClient> api, QString realName, QString idCard) {
    const Json body{{"real_name", realName.toStdString()}, {"id_card", idCard.toStdString()}};
    auto send = [api, body]() { return api->post(submitPath, body); };
    auto guarded = guardRequest(QStringLiteral("Failed to submit auth"), std::move(send));
    const HttpResponse response = co_await std::move(guarded);
    co_return statusOf(response, QStringLiteral("Auth submit response missing data field"));
}

} // namespace

RealNameAuthRemoteDataSource::~RealNameAuthRemoteDataSource() = default;

ApiRealNameAuthRemoteDataSource::ApiRealNameAuthRemoteDataSource(std::shared_ptr<ApiClient> api)
    : m_api(std::move(api)) {}

QCoro::Task<RealNameStatus> ApiRealNameAuthRemoteDataSource::getStatus() {
    return getStatusTask(m_api);
}

QCoro::Task<RealNameStatus> ApiRealNameAuthRemoteDataSource::submit(QString realName, QString idCard) {
    return submitTask(m_api, std::move(realName), std::move(idCard));
}

const Provider<std::shared_ptr<RealNameAuthRemoteDataSource>> realNameAuthRemoteDataSourceProvider{
    "realNameAuthRemoteDataSourceProvider", [](Ref& ref) -> std::shared_ptr<RealNameAuthRemoteDataSource> {
        return std::make_shared<ApiRealNameAuthRemoteDataSource>(ref.watch(apiClientProvider));
    }};

} // namespace mz
