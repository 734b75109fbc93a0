/*
 * Talks to the service's order endpoints: it checks the arguments, sends the request through
 * guardRequest, unwraps the reply's envelope and hands the data object to the parsers. Each public
 * method passes m_api by value to a free coroutine, whose frame then owns the client and does not
 * need the data source to stay alive. Failures travel as exceptions, which the repository above
 * turns into Results.
 */
#include "features/commerce/data/OrdersRemoteDataSource.h"

#include "features/commerce/data/OrderParsers.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiResult.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString ordersPath = QStringLiteral("/api/mobile/user/orders");

// For order 42 the path ends in "/orders/42"; submitInvoiceTask adds "/invoice" to it.
QString orderPath(qint64 orderId) {
    return QStringLiteral("/api/mobile/user") + QStringLiteral("/orders/") + QString::number(orderId);
}

QCoro::Task<OrdersPage> fetchOrdersTask(std::shared_ptr<ApiClient> api, int limit, int page) {
    // Pages count from 1. As this is a coroutine, the exception is kept in the task and comes out
    // where it is awaited, not at the call.
    if (page < 1)
        throw ValidationFailure(QStringLiteral("page must be greater than or equal to 1"));
    QueryParams query;
    query.append({QStringLiteral("page"), QString::number(page)});
    query.append({QStringLiteral("limit"), QString::number(limit)});
    auto action = [api, query]() { return api->get(ordersPath, query); };
    auto guarded = guardRequest(QStringLiteral("Failed to fetch orders"), std::move(action));
    HttpResponse response = co_await std::move(guarded);
    co_return parseOrdersPage(
        requireApiResultObject(std::move(response), QStringLiteral("OrdersRemoteDataSource.fetchOrders")));
}

QCoro::Task<OrderDetail> fetchOrderDetailTask(std::shared_ptr<ApiClient> api, qint64 orderId) {
    if (orderId < 1)
        throw ValidationFailure(QStringLiteral("orderId must be greater than zero"));
    auto action = [api, orderId]() { return api->get(orderPath(orderId)); };
    auto guarded = guardRequest(QStringLiteral("Failed to fetch order detail"), std::move(action));
    HttpResponse response = co_await std::move(guarded);
    co_return parseOrderDetail(
        requireApiResultObject(std::move(response), QStringLiteral("OrdersRemoteDataSource.fetchOrderDetail")));
}

QCoro::Task<> submitInvoiceTask(std::shared_ptr<ApiClient> api, InvoiceRequest request) {
    // The check comes before the body is built, so an invalid request is never sent.
    checkInvoiceRequest(request);
    const Json body = invoiceRequestBody(request);
    const QString path = orderPath(request.orderId) + QStringLiteral("/invoice");
    // The action holds its own copies of path and body and does not depend on the locals around
    // it.
    auto action = [api, path, body]() { return api->post(path, body); };
    auto guarded = guardRequest(QStringLiteral("Failed to submit invoice request"), std::move(action));
    const HttpResponse response = co_await std::move(guarded);
    // Only the envelope is checked; nothing is read from the data, as the task returns no value.
    validateApiResult(response, QStringLiteral("OrdersRemoteDataSource.submitInvoiceRequest"));
}

} // namespace

QCoro::Task<OrdersPage> HttpOrdersRemoteDataSource::fetchOrders(int limit, int page) {
    return fetchOrdersTask(m_api, limit, page);
}

QCoro::Task<OrderDetail> HttpOrdersRemoteDataSource::fetchOrderDetail(qint64 orderId) {
    return fetchOrderDetailTask(m_api, orderId);
}

QCoro::Task<> HttpOrdersRemoteDataSource::submitInvoiceRequest(InvoiceRequest request) {
    return submitInvoiceTask(m_api, std::move(request));
}

const Provider<std::shared_ptr<OrdersRemoteDataSource>> ordersRemoteDataSourceProvider{
    "ordersRemoteDataSourceProvider", [](Ref& ref) -> std::shared_ptr<OrdersRemoteDataSource> {
        return std::make_shared<HttpOrdersRemoteDataSource>(ref.watch(apiClientProvider));
    }};

} // namespace mz
