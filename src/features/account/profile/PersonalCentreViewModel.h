#pragma once

#include "features/account/api/MyDramasController.h"
#include "features/account/api/OrdersNotifier.h"
#include "features/account/realname/RealNameStatus.h"

#include "core/result/LoadState.h"
#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mz {

// Everything the personal centre shows and does, gathered from the user's dramas, the orders, the real-name status
// and the profile. Rebuilt whenever one of the watched states or flags changes; each action reads its target when
// it runs, not when the view model was built.
struct PersonalCentreViewModel {
    using Action = std::function<QCoro::Task<>()>;

    LoadState<MyDramaProjects> myDramas;
    bool myDramasHasMore = false;
    bool myDramasLoadingMore = false;
    LoadState<Orders> orders;
    bool ordersHasMore = false;
    bool ordersLoadingMore = false;
    LoadState<RealNameStatus> realNameStatus;
    Action reloadRealNameStatus;
    Action refreshMyDramas;
    Action loadMoreMyDramas;
    Action refreshOrders;
    Action loadMoreOrders;
    Action reloadProfile;
    bool invoiceRequestsEnabled = true;
    bool ordersBusy = false;
    std::function<QCoro::Task<bool>(const InvoiceFile& file)> downloadInvoice;
    std::function<QCoro::Task<std::optional<bool>>(InvoiceRequest request)> submitInvoice;
    std::function<QCoro::Task<Result<OrderDetail>>(qint64 orderId)> loadOrderDetail;
    std::function<LoadState<Orders>()> readOrders;
};

extern const Provider<PersonalCentreViewModel> personalCentreProvider;

} // namespace mz
