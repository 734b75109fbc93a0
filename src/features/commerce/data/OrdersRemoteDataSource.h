#pragma once

#include "features/account/api/OrdersNotifier.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ApiClient;

// The orders of the signed-in account on the service. Throws: HTTP errors unchanged, malformed replies as
// InvalidResponseFailure, bad arguments before anything is sent.
class OrdersRemoteDataSource {
public:
    virtual ~OrdersRemoteDataSource() = default;
    virtual QCoro::Task<OrdersPage> fetchOrders(int limit, int page) = 0;
    virtual QCoro::Task<OrderDetail> fetchOrderDetail(qint64 orderId) = 0;
    virtual QCoro::Task<> submitInvoiceRequest(InvoiceRequest request) = 0;
};

class HttpOrdersRemoteDataSource final : public OrdersRemoteDataSource {
public:
    explicit HttpOrdersRemoteDataSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}
    QCoro::Task<OrdersPage> fetchOrders(int limit, int page) override;
    QCoro::Task<OrderDetail> fetchOrderDetail(qint64 orderId) override;
    QCoro::Task<> submitInvoiceRequest(InvoiceRequest request) override;

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<OrdersRemoteDataSource>> ordersRemoteDataSourceProvider;

} // namespace mz
