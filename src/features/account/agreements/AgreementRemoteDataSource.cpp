/*
 * Fetches one agreement over HTTP and parses it. fetchDetail hands its client to a free coroutine,
 * which sends the guarded request, unwraps the reply's envelope and passes the data to
 * parseAgreementDocument with the requested code. A failure at one of these steps leaves the task
 * as an exception.
 */
#include "features/account/agreements/AgreementRemoteDataSource.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiResult.h"
#include "core/network/NetworkProviders.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

#include <QUrl>

namespace mz {

namespace {

const QString context = QStringLiteral("AgreementRemoteDataSource.fetchDetail");

// Takes the client by value, so the coroutine keeps it alive even if the data source goes away
// while the request is running.
QCoro::Task<AgreementDocument> fetchTask(std::shared_ptr<ApiClient> api, AgreementCode code) {
    // userAgreement gives "/api/mobile/agreements/user_agreement"; percent-encoding leaves letters
    // and underscores as they are.
    const QString path = QStringLiteral("/api/mobile/agreements/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(agreementWireCode(code)));
    // Named: a closure temporary inside the co_await expression would be destroyed twice (GCC 12).
    auto send = [api, path]() { return api->get(path); };
    HttpResponse response = co_await guardRequest(QStringLiteral("Failed to fetch agreement detail"), send);
    const Json data = requireApiResultObject(std::move(response), context);
    co_return parseAgreementDocument(data, code);
}

} // namespace

AgreementRemoteDataSource::AgreementRemoteDataSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<AgreementDocument> AgreementRemoteDataSource::fetchDetail(AgreementCode code) {
    return fetchTask(m_api, code);
}

const Provider<std::shared_ptr<AgreementRemoteDataSource>> agreementRemoteDataSourceProvider{
    "agreementRemoteDataSourceProvider",
    [](Ref& ref) { return std::make_shared<AgreementRemoteDataSource>(ref.watch(apiClientProvider)); }};

} // namespace mz
