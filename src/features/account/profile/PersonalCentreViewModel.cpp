/*
 * Assembles the personal centre's view model from the providers of dramas, orders, real-name
 * status and the invoice flag. Shown values are copied in through ref.watch, which ties the model
 * to them, while the actions hold a scope handle and look up their targets through read when
 * called.
 */
#include "features/account/profile/PersonalCentreViewModel.h"

#include "features/account/profile/ProfileNotifier.h"
#include "features/account/realname/RealNameAuthNotifier.h"

namespace mz {

const Provider<PersonalCentreViewModel> personalCentreProvider{
    "personalCentreProvider", [](Ref& ref) {
        // Each snapshot is taken once, so the fields copied from it below belong to the same
        // moment.
        const MyDramasSnapshot dramas = ref.watch(myDramasStateProvider);
        const OrdersSnapshot orders = ref.watch(ordersStateProvider);
        PersonalCentreViewModel model;
        model.myDramas = dramas.state;
        model.myDramasHasMore = dramas.hasMore;
        model.myDramasLoadingMore = dramas.loadingMore;
        model.orders = orders.state;
        model.ordersHasMore = orders.hasMore;
        model.ordersLoadingMore = orders.loadingMore;
        model.realNameStatus = ref.watch(realNameStatusProvider);
        model.invoiceRequestsEnabled = ref.watch(invoiceRequestsEnabledProvider);
        model.ordersBusy = orders.busy;

        // The lambdas outlive this builder call, so they capture a copy of the handle and not the
        // reference parameter.
        Ref r = ref;
        // These lambdas are plain functions that return the target's task. Written as coroutines
        // they would use r after their closure had gone, since callers may drop the model while
        // the task runs.
        model.reloadRealNameStatus = [r]() mutable { return r.read(realNameAuthNotifierProvider)->loadStatus(); };
        model.refreshMyDramas = [r]() mutable { return r.read(myDramasControllerProvider)->reload(); };
        model.loadMoreMyDramas = [r]() mutable { return r.read(myDramasControllerProvider)->loadMore(); };
        model.refreshOrders = [r]() mutable { return r.read(ordersNotifierProvider)->refresh(); };
        model.loadMoreOrders = [r]() mutable { return r.read(ordersNotifierProvider)->loadMore(); };
        model.reloadProfile = [r]() mutable { return r.read(userProfileNotifierProvider)->reload(); };
        // The provider yields a function, which is called at once with the file.
        model.downloadInvoice = [r](const InvoiceFile& file) mutable { return r.read(openInvoiceFileProvider)(file); };
        model.submitInvoice = [r](InvoiceRequest request) mutable {
            return r.read(ordersNotifierProvider)->submitInvoice(std::move(request));
        };
        model.loadOrderDetail = [r](qint64 orderId) mutable {
            return r.read(ordersNotifierProvider)->loadOrderDetail(orderId);
        };
        // The notifier's own state at the call, not the snapshot the view model was built from.
        model.readOrders = [r]() mutable { return r.read(ordersNotifierProvider)->state(); };
        return model;
    }};

} // namespace mz
