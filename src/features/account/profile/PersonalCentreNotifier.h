#pragma once

#include "features/account/profile/PersonalCentreViewModel.h"

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// The part of the personal centre that screens watch, copied from the view model at each of its changes.
struct PersonalCentreState {
    LoadState<MyDramaProjects> myDramas;
    bool myDramasHasMore = false;
    bool myDramasLoadingMore = false;
    LoadState<Orders> orders;
    bool ordersHasMore = false;
    bool ordersLoadingMore = false;
    LoadState<RealNameStatus> realNameStatus;
    bool ordersBusy = false;

    bool operator==(const PersonalCentreState&) const = default;
    static PersonalCentreState of(const PersonalCentreViewModel& model);
};

// The personal centre's actions: each reads the current view model and runs its field.
class PersonalCentreNotifier {
public:
    explicit PersonalCentreNotifier(Ref ref);

    PersonalCentreState state();
    bool invoiceRequestsEnabled();

    QCoro::Task<> reloadProfile();
    QCoro::Task<> refreshMyDramas();
    QCoro::Task<> loadMoreMyDramas();
    QCoro::Task<> refreshOrders();
    QCoro::Task<> loadMoreOrders();
    QCoro::Task<> reloadRealNameStatus();
    QCoro::Task<Result<OrderDetail>> loadOrderDetail(qint64 orderId);
    QCoro::Task<std::optional<bool>> submitInvoice(InvoiceRequest request);
    QCoro::Task<bool> downloadInvoice(const InvoiceFile& file);
    LoadState<Orders> readOrders();

private:
    PersonalCentreViewModel model();
    Ref m_ref;
};

extern const Provider<std::shared_ptr<PersonalCentreNotifier>> personalCentreNotifierProvider;
// The notifier's state, replaced at every change of the view model.
extern const Provider<PersonalCentreState> personalCentreStateProvider;

} // namespace mz
