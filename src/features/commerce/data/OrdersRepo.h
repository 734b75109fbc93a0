/*
 * Declares the interface through which orders are read and invoices requested, and the
 * implementation that forwards to a remote data source. Users depend on the interface and get it
 * from the provider.
 */
#pragma once

#include "features/account/api/OrdersNotifier.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

// A forward declaration is enough here, since the header only holds a shared_ptr to the type.
class OrdersRemoteDataSource;

// The orders of the signed-in account as Results; never throws.
class OrdersRepo {
public:
    virtual ~OrdersRepo() = default;
    virtual QCoro::Task<Result<OrdersPage>> fetchOrders(int limit, int page) = 0;
    virtual QCoro::Task<Result<OrderDetail>> fetchOrderDetail(qint64 orderId) = 0;
    virtual QCoro::Task<Result<void>> submitInvoiceRequest(InvoiceRequest request) = 0;
};

class RemoteOrdersRepo final : public OrdersRepo {
public:
    explicit RemoteOrdersRepo(std::shared_ptr<OrdersRemoteDataSource> remote) : m_remote(std::move(remote)) {}
    QCoro::Task<Result<OrdersPage>> fetchOrders(int limit, int page) override;
    QCoro::Task<Result<OrderDetail>> fetchOrderDetail(qint64 orderId) override;
    QCoro::Task<Result<void>> submitInvoiceRequest(InvoiceRequest request) override;

private:
    std::shared_ptr<OrdersRemoteDataSource> m_remote;
};

// Without extern a const at namespace scope would be private to each source file.
extern const Provider<std::shared_ptr<OrdersRepo>> ordersRepoProvider;

} // namespace mz
