/*
 * Wraps each call of the remote data source in guardRepositoryCall, so that callers receive a
 * Result where the source would throw. The label given with each call names the operation.
 */
#include "features/commerce/data/OrdersRepo.h"

#include "features/commerce/data/OrdersRemoteDataSource.h"

#include "core/result/GuardedCall.h"

namespace mz {

QCoro::Task<Result<OrdersPage>> RemoteOrdersRepo::fetchOrders(int limit, int page) {
    // The action captures this copy and not the member, so a running call keeps the source alive
    // even if the repository is destroyed meanwhile.
    auto remote = m_remote;
    auto action = [remote, limit, page]() { return remote->fetchOrders(limit, page); };
    return guardRepositoryCall(QStringLiteral("OrdersRepo.fetchOrders"), std::move(action));
}

QCoro::Task<Result<OrderDetail>> RemoteOrdersRepo::fetchOrderDetail(qint64 orderId) {
    auto remote = m_remote;
    auto action = [remote, orderId]() { return remote->fetchOrderDetail(orderId); };
    return guardRepositoryCall(QStringLiteral("OrdersRepo.fetchOrderDetail"), std::move(action));
}

QCoro::Task<Result<void>> RemoteOrdersRepo::submitInvoiceRequest(InvoiceRequest request) {
    auto remote = m_remote;
    // The request is captured by value because the caller's object may be gone while the task is
    // still waiting.
    auto action = [remote, request]() { return remote->submitInvoiceRequest(request); };
    return guardRepositoryCall(QStringLiteral("OrdersRepo.submitInvoiceRequest"), std::move(action));
}

const Provider<std::shared_ptr<OrdersRepo>> ordersRepoProvider{
    "ordersRepoProvider", [](Ref& ref) -> std::shared_ptr<OrdersRepo> {
        return std::make_shared<RemoteOrdersRepo>(ref.watch(ordersRemoteDataSourceProvider));
    }};

} // namespace mz
