/*
 * Sends the three add-on package requests and hands each reply through the envelope check to its
 * parser. The public methods only pass their arguments to free coroutines, which hold the client
 * by shared pointer. A running request therefore does not touch the data source object and may
 * outlive it.
 */
#include "features/commerce/data/AddonPackageRemoteDataSource.h"

#include "features/commerce/data/AddonParsers.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiResult.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString packagesPath = QStringLiteral("/api/mobile/addon-packages");

QCoro::Task<AddonPackages> fetchPackagesTask(std::shared_ptr<ApiClient> api) {
    auto action = [api]() { return api->get(packagesPath); };
    auto guarded = guardRequest(QStringLiteral("Failed to fetch add-on packages"), std::move(action));
    HttpResponse response = co_await std::move(guarded);
    co_return parseAddonPackages(requireApiResultList(std::move(response), QStringLiteral("Add-on packages")));
}

// The parameters are taken by value because the coroutine goes on using them after it suspends,
// when a caller's references could be gone.
QCoro::Task<PaymentPrepay> prepayTask(std::shared_ptr<ApiClient> api, QString key, AddonPurchaseRequest request,
                                      PaymentTradeType tradeType) {
    // Runs before the body is built, so a package id of 0 or a pay type of 3 fails without a
    // request.
    if (request.packageId <= 0 || (request.payType != 1 && request.payType != 2))
        throw ValidationFailure(QStringLiteral("Invalid add-on payment request"));
    Json body = Json::object();
    body["addon_package_id"] = request.packageId;
    body["pay_type"] = request.payType;
    body["trade_type"] = wireText(tradeType).toStdString();
    RequestOptions options;
    options.headers.append({QByteArrayLiteral("X-Idempotency-Key"), key.toUtf8()});
    // Captures the finished options by value, so running the action again sends the same
    // idempotency key and body.
    auto action = [api, body, options]() {
        return api->post(packagesPath + QStringLiteral("/prepay"), body, {}, options);
    };
    auto guarded = guardRequest(QStringLiteral("Failed to create add-on payment session"), std::move(action));
    HttpResponse response = co_await std::move(guarded);
    // The request and trade type go along so that the parser can compare the answer with what was
    // asked.
    co_return parsePaymentPrepay(requireApiResultObject(std::move(response), QStringLiteral("Add-on prepay")), request,
                                 tradeType);
}

QCoro::Task<AddonOrderStatus> queryOrderTask(std::shared_ptr<ApiClient> api, qint64 orderId) {
    if (orderId < 1)
        throw ValidationFailure(QStringLiteral("Invalid add-on order id"));
    const QString path = packagesPath + QStringLiteral("/orders/") + QString::number(orderId);
    auto action = [api, path]() { return api->get(path); };
    auto guarded = guardRequest(QStringLiteral("Failed to query add-on order"), std::move(action));
    HttpResponse response = co_await std::move(guarded);
    // The requested id is passed on so that an answer about another order is refused.
    co_return parseAddonOrderStatus(requireApiResultObject(std::move(response), QStringLiteral("Add-on order query")),
                                    orderId);
}

} // namespace

AddonPackageRemoteDataSource::AddonPackageRemoteDataSource(std::shared_ptr<ApiClient> api, KeySource keys)
    : m_api(std::move(api)), m_keys(std::move(keys)) {}

QCoro::Task<AddonPackages> AddonPackageRemoteDataSource::fetchPackages() {
    return fetchPackagesTask(m_api);
}

QCoro::Task<PaymentPrepay> AddonPackageRemoteDataSource::prepay(AddonPurchaseRequest request,
                                                                PaymentTradeType tradeType) {
    // The key is drawn here, once per call and outside the coroutine, so two calls with equal
    // arguments still get separate keys. It is drawn even when the arguments are then refused.
    return prepayTask(m_api, m_keys(), request, tradeType);
}

QCoro::Task<AddonOrderStatus> AddonPackageRemoteDataSource::queryOrder(qint64 orderId) {
    return queryOrderTask(m_api, orderId);
}

} // namespace mz
