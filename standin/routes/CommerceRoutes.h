#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace mz {

class StandinServer;

// How the commerce routes behave; members left unset keep the plain behaviour.
struct StandinCommerceSettings {
    // The stand-in's time in Unix seconds (unset: the real time), so a test can line it up with the client's clock.
    std::optional<qint64> now;
    // How long an unpaid order can be paid (15 minutes).
    qint64 orderLifetimeSeconds = 15 * 60;
    // Whether an order's answers name its expiry ("expired_at"); a service may leave it out.
    bool namesOrderExpiry = true;
    // How long after its request an invoice is issued with its file.
    qint64 invoiceDelaySeconds = 60;
    // The scheme and host of issued invoice files (unset: this stand-in's own "/standin/invoices/" page).
    std::optional<QString> invoiceFileBase;
    // Packages taken off sale: the catalogue no longer lists them and a prepay for one is refused.
    QList<qint64> withdrawnPackages;
    // The order detail words its states its own way ("交易成功", "在线支付", an invoice "开票中"), not as the list's
    // codes name them.
    bool ownWording = false;
};
void standinSetCommerce(StandinServer& server, const StandinCommerceSettings& settings);

// The stored order ({"id", "userId", "orderNo", "status", ...}), or null.
const nlohmann::ordered_json* standinOrder(StandinServer& server, qint64 orderId);
// The page a phone opens when it scans the payment code of that order ("/standin/pay/<order_no>").
QString standinPayPath(const QString& orderNo);
// Pays the order as a scan of its code would: false when it is unknown, already paid or expired.
bool standinPayOrder(StandinServer& server, qint64 orderId);
// The next order queries of that order answer these statuses (1 pending, 2 paid, 3 closed, 4 failed, 5 expired)
// in turn; then the order's own status again.
void standinScriptOrderQuery(StandinServer& server, qint64 orderId, const QList<int>& statuses);
// Adds a paid or unpaid order of a package to the account, as if it had been bought; answers its id.
qint64 standinAddOrder(StandinServer& server, qint64 userId, qint64 packageId, bool paid);

// Called with every "chat.pay_result" notice a payment produces ({"order_id", "status", "status_text",
// "transaction_no", "pay_time"}) and the account it belongs to; the chat routes push it to that account.
using StandinPayResultSink = std::function<void(qint64 userId, const nlohmann::ordered_json& notice)>;
void standinOnPayResult(StandinServer& server, StandinPayResultSink sink);

} // namespace mz
