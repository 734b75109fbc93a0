#pragma once

#include "features/account/api/AuthSessionView.h"
#include "features/account/api/OrdersNotifier.h"

#include "core/async/RequestGeneration.h"
#include "core/scope/Scope.h"

#include <memory>
#include <optional>

namespace mz {

class OrdersRepo;

// The signed-in account's orders in pages of 10 for the personal centre. Every result is checked against three
// counters (refreshes, page fetches, detail loads) and the account it was started for, so a result that arrives
// after a newer request, an account change or the disposal is dropped. One invoice request at a time.
class CommerceOrdersNotifier final : public OrdersNotifier {
    Q_OBJECT
public:
    CommerceOrdersNotifier(std::shared_ptr<OrdersRepo> repo, std::optional<SessionIdentity> identity);

    LoadState<Orders> state() const override { return m_data->state; }
    int pageNumber() const override { return m_data->page; }
    int totalCount() const override { return int(m_data->total); }
    bool isLoadingMore() const override { return m_data->loadingMore; }
    bool isBusy() const override { return m_data->invoices.isBusy(); }

    QCoro::Task<> refresh() override;
    QCoro::Task<> loadMore() override;
    QCoro::Task<Result<OrderDetail>> loadOrderDetail(qint64 orderId) override;
    // True when the request was accepted, the list reloaded and the account is unchanged.
    QCoro::Task<std::optional<bool>> submitInvoice(InvoiceRequest request) override;

    // The signed-in identity changed (to another account or to nobody): everything running becomes stale.
    void accountChanged(const std::optional<SessionIdentity>& identity);
    void dispose();

    // What the coroutines share with the holder; they outlive neither it nor its scope's disposal.
    struct Data {
        std::shared_ptr<OrdersRepo> repo;
        std::optional<SessionIdentity> identity;
        LoadState<Orders> state = LoadState<Orders>::loading();
        int page = 1;
        qint64 total = 0;
        bool loadingMore = false;
        bool disposed = false;
        int refreshGeneration = 0;
        int fetchGeneration = 0;
        int detailGeneration = 0;
        RequestGeneration invoices;
        CommerceOrdersNotifier* owner = nullptr;
        void changed() const {
            if (owner)
                emit owner->stateChanged();
        }
    };

private:
    std::shared_ptr<Data> m_data;
};

extern const Provider<std::shared_ptr<CommerceOrdersNotifier>> commerceOrdersNotifierProvider;

} // namespace mz
