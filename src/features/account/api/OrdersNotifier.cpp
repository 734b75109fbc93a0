#include "features/account/api/OrdersNotifier.h"

namespace mz {

QString Order::toString() const {
    return QStringLiteral("Order(id: %1, orderNumber: %2, title: %3)").arg(id).arg(orderNumber, title);
}

OrdersNotifier::~OrdersNotifier() = default;

const Provider<OrdersSnapshot> ordersStateProvider{
    "ordersStateProvider", [](Ref& ref) {
        auto notifier = ref.watch(ordersNotifierProvider);
        auto* raw = notifier.get();
        auto snapshot = [raw]() {
            return OrdersSnapshot{raw->state(), raw->pageNumber() * OrdersNotifier::pageSize < raw->totalCount(),
                                  raw->isLoadingMore(), raw->isBusy()};
        };
        Ref self = ref;
        const auto connection = QObject::connect(raw, &OrdersNotifier::stateChanged, raw, [self, snapshot]() mutable {
            if (self.isAlive())
                self.setSelf(snapshot());
        });
        ref.onDispose([connection]() { QObject::disconnect(connection); });
        return snapshot();
    }};

const Provider<bool> invoiceRequestsEnabledProvider{"invoiceRequestsEnabledProvider", [](Ref&) { return true; }};

} // namespace mz
