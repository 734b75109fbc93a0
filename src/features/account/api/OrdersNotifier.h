#pragma once

#include "core/result/LoadState.h"
#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// What the personal centre needs of the orders, which the commerce feature owns: the commerce feature's notifier
// implements this interface and the root scope overrides ordersNotifierProvider with it (and
// openInvoiceFileProvider with its opener). Without that override the provider fails to build.

// How an order was paid, as the service numbers it ("pay_type" 1 and 2).
enum class PayType { wechat, alipay, unknown };
QString toString(PayType type);
// 1 wechat, 2 alipay, any other number unknown.
PayType payTypeFromWire(qint64 value);

// Who an invoice is made out to; the company needs an 18-character tax number.
enum class InvoiceType { personal, company };
QString toString(InvoiceType type);
// "invoice_type" on the wire: 1 for the first declared value, 2 for the second.
int invoiceTypeWireValue(InvoiceType type);

// Amounts are whole cents (fen); times are Unix seconds.
namespace orderStatus {
inline constexpr qint64 awaitingPayment = 1;
inline constexpr qint64 paid = 2;
} // namespace orderStatus
namespace invoiceStatus {
inline constexpr qint64 notApplied = 0;
inline constexpr qint64 submitted = 1;
inline constexpr qint64 invoiced = 2;
} // namespace invoiceStatus

// One row of the orders list.
struct Order {
    PayType payType = PayType::unknown;
    qint64 id = 0;
    QString orderNo;
    QString packageName;
    qint64 amountCents = 0;
    qint64 status = 0;
    QString transactionNo;
    qint64 invoiceStatus = 0;
    qint64 createdAt = 0;
    // None for an order not paid yet.
    std::optional<qint64> payTime;

    bool operator==(const Order&) const = default;
    QString toString() const;
};

using Orders = QList<Order>;

struct OrdersPage {
    Orders list;
    qint64 total = 0;
    qint64 page = 1;
    qint64 limit = 1;
    bool operator==(const OrdersPage&) const = default;
};

// The "order" object of an order's detail.
struct DetailedOrder {
    PayType payType = PayType::unknown;
    qint64 id = 0;
    QString orderNo;
    QString packageName;
    qint64 amountCents = 0;
    QString payTypeText;
    qint64 status = 0;
    QString statusText;
    QString transactionNo;
    qint64 createdAt = 0;
    std::optional<qint64> payTime;
    bool operator==(const DetailedOrder&) const = default;
};

// The invoice requested for an order.
struct InvoiceRecord {
    qint64 id = 0;
    QString applyNo;
    qint64 invoiceType = 0;
    QString invoiceTypeText;
    QString title;
    QString taxNo;
    qint64 invoiceForm = 0;
    qint64 status = 0;
    QString statusText;
    QString remark;
    qint64 createdAt = 0;
    std::optional<qint64> invoicedAt;
    bool operator==(const InvoiceRecord&) const = default;
};

// The issued invoice document; both texts non-empty and trimmed.
struct InvoiceFile {
    QString fileUrl;
    QString fileName;
    bool operator==(const InvoiceFile&) const = default;
};

struct OrderDetail {
    DetailedOrder order;
    std::optional<InvoiceRecord> invoice;
    std::optional<InvoiceFile> invoiceFile;
    bool operator==(const OrderDetail&) const = default;
};

// What the user asks for, each text as typed (the checks and the body trim).
struct InvoiceRequest {
    qint64 orderId = 0;
    InvoiceType type = InvoiceType::personal;
    QString title;
    QString taxNo;
    QString remark;
    bool operator==(const InvoiceRequest&) const = default;
};

// "<yuan>.<two-digit fen>" of a non-negative amount (no currency sign); a negative one is an ArgumentError "cents".
QString formatCents(qint64 cents);
// "YYYY-MM-DD HH:MM" in local time of Unix seconds; "--" for 0 or below.
QString formatOrderTime(qint64 seconds);

// Pages of 10 orders of the signed-in account.
class OrdersNotifier : public QObject {
    Q_OBJECT

public:
    static constexpr int pageSize = 10;

    using QObject::QObject;
    ~OrdersNotifier() override;

    virtual LoadState<Orders> state() const = 0;
    virtual int pageNumber() const = 0;
    virtual int totalCount() const = 0;
    virtual bool isLoadingMore() const = 0;
    // An invoice request is on its way (the notifier's own change guard is busy).
    virtual bool isBusy() const = 0;

    virtual QCoro::Task<> refresh() = 0;
    virtual QCoro::Task<> loadMore() = 0;
    virtual QCoro::Task<Result<OrderDetail>> loadOrderDetail(qint64 orderId) = 0;
    virtual QCoro::Task<std::optional<bool>> submitInvoice(InvoiceRequest request) = 0;

signals:
    // The state or any of the counters and flags changed.
    void stateChanged();
};

// The notifier's state and counters at one moment.
struct OrdersSnapshot {
    LoadState<Orders> state;
    // Page number × 10 is less than the total.
    bool hasMore = false;
    bool loadingMore = false;
    bool busy = false;

    bool operator==(const OrdersSnapshot&) const = default;
};

extern const Provider<std::shared_ptr<OrdersNotifier>> ordersNotifierProvider;
// The notifier's snapshot, replaced whole on every change: watch this to follow it.
extern const Provider<OrdersSnapshot> ordersStateProvider;

// Opens an invoice file in an external application; answers false when the address is refused, the system could
// not open it or the opening failed.
using InvoiceFileOpener = std::function<QCoro::Task<bool>(const InvoiceFile& file)>;
extern const Provider<InvoiceFileOpener> openInvoiceFileProvider;
// Whether the order detail offers the invoice request (always true).
extern const Provider<bool> invoiceRequestsEnabledProvider;

} // namespace mz
