#pragma once

#include "features/account/api/OrdersNotifier.h"

namespace mz {

// Stands in for the commerce feature's orders notifier until it exists: every refresh gives an empty first page,
// nothing is requested, details are not found and invoice requests are refused.
class PlaceholderOrdersNotifier final : public OrdersNotifier {
    Q_OBJECT

public:
    LoadState<Orders> state() const override { return m_state; }
    int pageNumber() const override { return m_page; }
    int totalCount() const override { return 0; }
    bool isLoadingMore() const override { return false; }
    bool isBusy() const override { return false; }

    QCoro::Task<> refresh() override;
    QCoro::Task<> loadMore() override;
    QCoro::Task<Result<OrderDetail>> loadOrderDetail(qint64 orderId) override;
    QCoro::Task<std::optional<bool>> submitInvoice(InvoiceRequest request) override;

private:
    LoadState<Orders> m_state;
    int m_page = 0;
};

} // namespace mz
