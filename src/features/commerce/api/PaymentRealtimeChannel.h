#pragma once

#include "core/scope/Scope.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// A pay-result notice of the customer-service connection ("chat.pay_result"): the order and its status number as
// that notice numbers it (1 pending, 2 paid, 3 closed, 4 and 5 failed).
struct PaymentRealtimeNotice {
    qint64 orderId = 0;
    qint64 status = 0;
    QString statusText;
    std::optional<QString> transactionNo;
    std::optional<QDateTime> payTime;
    bool operator==(const PaymentRealtimeNotice&) const = default;
};

// What the payment watcher needs of the customer-service connection, which another feature owns: its pay-result
// notices, its loss and its refused authentication, and a way to have it connected. The root scope overrides the
// provider with an adapter over that connection; the default never connects.
class PaymentRealtimeChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PaymentRealtimeChannel() override;
    // Connects unless connected; true once the connection is ready, false when it cannot be (no token, offline,
    // refused) or `stillWanted` turned false first.
    virtual QCoro::Task<bool> ensureConnected(std::function<bool()> stillWanted) = 0;

signals:
    void payResult(const mz::PaymentRealtimeNotice& notice);
    void disconnected();
    void authenticationFailed();
};

extern const Provider<std::shared_ptr<PaymentRealtimeChannel>> paymentRealtimeChannelProvider;

} // namespace mz
