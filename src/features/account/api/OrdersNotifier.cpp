/*
 * Converts the payment types, invoice types, amounts and times of orders to text or wire numbers,
 * and defines the providers through which screens reach the orders. The state provider reads the
 * notifier's state, page counters and flags into one OrdersSnapshot, first when built and then at
 * each stateChanged signal. The notifier provider throws until a scope overrides it, whereas the
 * invoice opener has a default that can be called.
 */
#include "features/account/api/OrdersNotifier.h"
#include "core/text/DisplayFormat.h"

#include "core/network/ServiceTime.h"
#include "core/result/Exceptions.h"

#include <QDateTime>

namespace mz {

QString toString(PayType type) {
    switch (type) {
    case PayType::wechat:
        return QStringLiteral("PayType.wechat");
    case PayType::alipay:
        return QStringLiteral("PayType.alipay");
    case PayType::unknown:
        break;
    }
    return QStringLiteral("PayType.unknown");
}

PayType payTypeFromWire(qint64 value) {
    if (value == 1)
        return PayType::wechat;
    if (value == 2)
        return PayType::alipay;
    // Any other number, 0 and negatives included, ends here instead of raising an error.
    return PayType::unknown;
}

QString toString(InvoiceType type) {
    return type == InvoiceType::personal ? QStringLiteral("InvoiceType.personal")
                                         : QStringLiteral("InvoiceType.company");
}

int invoiceTypeWireValue(InvoiceType type) {
    // Everything but personal is sent as 2, so a third enumerator would need its own case here.
    return type == InvoiceType::personal ? 1 : 2;
}

QString Order::toString() const {
    return QStringLiteral("Order(id: %1, orderNo: %2, packageName: %3, amountCents: %4, status: %5)")
        .arg(id)
        .arg(orderNo, packageName)
        .arg(amountCents)
        .arg(status);
}

QString formatCents(qint64 cents) {
    // Division truncates toward zero, so -5 would give quotient 0 and remainder -5 and come out as
    // "0.-5".
    if (cents < 0)
        throw ArgumentError(QStringLiteral("must not be negative"), QStringLiteral("cents"), cents);
    // The remainder is padded to two digits: 1205 gives 12 and 5, shown as "12.05", and 7 gives
    // "0.07".
    return QString::number(cents / 100) + QLatin1Char('.') +
           QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QString formatOrderTime(qint64 seconds) {
    const std::optional<qint64> ms = boundedSecondsAsMs(seconds);
    // A time beyond the calendar is shown as missing.
    if (seconds <= 0 || !ms)
        return QStringLiteral("--");
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
    if (!local.isValid())
        return QStringLiteral("--");
    return formatDateTime(local);
}

OrdersNotifier::~OrdersNotifier() = default;

const Provider<OrdersSnapshot> ordersStateProvider{
    "ordersStateProvider", [](Ref& ref) {
        auto notifier = ref.watch(ordersNotifierProvider);
        auto* raw = notifier.get();
        auto snapshot = [raw]() {
            // Compares the rows covered by the pages so far with the total, not the length of the
            // held list: with 25 orders, page 2 gives 20 < 25 and there is more, page 3 gives 30
            // and there is not.
            return OrdersSnapshot{raw->state(), raw->pageNumber() * OrdersNotifier::pageSize < raw->totalCount(),
                                  raw->isLoadingMore(), raw->isBusy()};
        };
        Ref self = ref;
        const auto connection = QObject::connect(raw, &OrdersNotifier::stateChanged, raw, [self, snapshot]() mutable {
            // A signal that comes once the ref is no longer alive is dropped.
            if (self.isAlive())
                self.setSelf(snapshot());
        });
        ref.onDispose([connection]() { QObject::disconnect(connection); });
        return snapshot();
    }};

const Provider<bool> invoiceRequestsEnabledProvider{"invoiceRequestsEnabledProvider", [](Ref&) { return true; }};

const Provider<std::shared_ptr<OrdersNotifier>> ordersNotifierProvider{
    "ordersNotifierProvider", [](Ref&) -> std::shared_ptr<OrdersNotifier> {
        throw StateError(QStringLiteral("ordersNotifierProvider is given by the root scope"));
    }};

namespace {
// Takes the file by value, so the coroutine has its own copy and does not depend on the caller's
// reference.
QCoro::Task<bool> openNoInvoiceFile(InvoiceFile) {
    co_return false;
}
} // namespace

// Reading this without an override works, unlike ordersNotifierProvider; the opener then opens
// nothing and answers false for every file.
const Provider<InvoiceFileOpener> openInvoiceFileProvider{
    "openInvoiceFileProvider",
    [](Ref&) { return InvoiceFileOpener([](const InvoiceFile& file) { return openNoInvoiceFile(file); }); }};

} // namespace mz
