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

// What the personal centre needs of the orders, which the commerce feature owns. Until that feature provides its
// notifier, ordersNotifierProvider gives PlaceholderOrdersNotifier; the commerce feature's notifier implements this
// interface and the root scope overrides the provider with it (and openInvoiceFileProvider with its opener).

struct Order {
    qint64 id = 0;
    QString orderNumber;
    QString title;
    QString amountText;
    QString statusText;
    QString createdAt;

    bool operator==(const Order&) const = default;
    QString toString() const;
};

using Orders = QList<Order>;

struct InvoiceFile {
    QString fileUrl;
    QString fileName;
    bool operator==(const InvoiceFile&) const = default;
};

struct OrderDetail {
    Order order;
    std::optional<InvoiceFile> invoice;
    bool operator==(const OrderDetail&) const = default;
};

struct InvoiceRequest {
    qint64 orderId = 0;
    // "personal" or "company".
    QString invoiceType;
    QString title;
    QString taxNumber;
    QString remark;
    bool operator==(const InvoiceRequest&) const = default;
};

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

// Opens an invoice file in an external application; false when it could not.
using InvoiceFileOpener = std::function<bool(const InvoiceFile& file)>;
extern const Provider<InvoiceFileOpener> openInvoiceFileProvider;
// Whether the order detail offers the invoice request (always true).
extern const Provider<bool> invoiceRequestsEnabledProvider;

} // namespace mz
