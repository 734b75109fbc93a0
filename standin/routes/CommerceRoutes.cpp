// Routes of add-on packages, their payment and the account's orders and invoices, all in the older envelope and
// behind a live bearer token: GET "/api/mobile/addon-packages" (four packages), POST ".../prepay" (one order per
// idempotency key), GET ".../orders/<id>" (the account's own orders only), GET "/api/mobile/user/orders" (newest
// first), GET ".../orders/<id>" (detail), POST ".../orders/<id>/invoice". Opening "/standin/pay/<order_no>" is a
// phone's scan of the payment code: the order is paid once, its points reach the balance and a pay-result notice
// goes out. Orders live in the store's "addonOrders" table; the demo account starts with 23 of them.
#include "CommerceRoutes.h"

#include "AuthRefreshRoutes.h"
#include "BalanceRoutes.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"

#include <QDateTime>
#include <QHash>

namespace mz {

namespace {

using Json = nlohmann::ordered_json;

// These codes go into the answer's envelope. The HTTP status is a separate argument of
// commerceFailure, so an error has to name both.
constexpr int commerceBadRequestCode = 400;
constexpr int commerceNotFoundCode = 404;
constexpr int commerceConflictCode = 409;

// The price is a decimal string and is copied unchanged into an order's amount, so no rounding can
// creep in. validDays and remark appear in the catalogue answer but are not copied into orders.
struct commercePackage {
    qint64 id;
    const char* name;
    qint64 points;
    const char* price;
    qint64 validDays;
    const char* remark;
};

// The ids have to stay 1 to 4 without a gap, because the demo seeding picks its packages with 1 +
// i % 4.
const commercePackage commercePackages[] = {
    {1, "入门加油包", 500, "9.90", 30, "适合初次体验"},
    {2, "创作加油包", 2000, "36.00", 90, "常用创作首选"},
    {3, "专业加油包", 6000, "98.00", 180, "更多镜头与成片"},
    {4, "长期加油包", 20000, "298.00", 0, ""},
};

// The result points into the static table, so it stays valid for the whole run; an unknown id
// gives null. Withdrawn packages are still found here. The prepay route refuses them itself, while
// standinAddOrder accepts them.
const commercePackage* commercePackageOf(qint64 id) {
    for (const auto& package : commercePackages) {
        if (package.id == id)
            return &package;
    }
    return nullptr;
}

// One of these exists per server. standinSetCommerce replaces the settings as a whole, while the
// sinks only grow, through standinOnPayResult.
struct CommerceRouteState {
    StandinCommerceSettings settings;
    QList<StandinPayResultSink> sinks;
};

// Creates the server's state on first use, so no setup call is needed before the settings or sinks
// are read. Use the returned reference at once rather than keeping it: an insertion for another
// server can move the entries of a QHash.
CommerceRouteState& commerceStateOf(StandinServer& server) {
    static QHash<StandinServer*, CommerceRouteState> states;
    auto found = states.find(&server);
    if (found == states.end()) {
        // Forgotten with its server: a later server at the same address starts with plain settings and no sinks.
        StandinServer* key = &server;
        // Connected only when the entry is first made, so once per state. The lambda uses the
        // pointer purely as a hash key and does not dereference it, which matters because the
        // server is already being destroyed by then.
        QObject::connect(&server, &QObject::destroyed, [key] { states.remove(key); });
        found = states.insert(key, CommerceRouteState());
    }
    return *found;
}

qint64 commerceNowOf(StandinServer& server) {
    const auto& settings = commerceStateOf(server).settings;
    return settings.now.value_or(QDateTime::currentSecsSinceEpoch());
}

StandinResponse commerceFailure(int code, const QString& message, int status) {
    return StandinResponse::json(apiResultFailureBody(code, message), status);
}

// The pointer leads into the table's JSON array. Adding an order can reallocate that array, so
// look the order up again after any push_back instead of keeping the pointer.
Json* commerceOrderEntry(StandinServer& server, qint64 orderId) {
    for (auto& entry : server.store().table("addonOrders")) {
        if (entry["id"] == orderId)
            return &entry;
    }
    return nullptr;
}

// The payment page's address carries the order number, not the id, hence this second lookup. The
// pointer has the same short life as the one from commerceOrderEntry.
Json* commerceOrderByNumber(StandinServer& server, const QString& orderNo) {
    for (auto& entry : server.store().table("addonOrders")) {
        if (entry["orderNo"] == orderNo.toStdString())
            return &entry;
    }
    return nullptr;
}

// An unpaid order past its lifetime expires (status 5).
void commerceExpireIfLapsed(StandinServer& server, Json& order) {
    // No timer does this: the order changes only when a route or a payment looks at it, so callers
    // must run this before trusting the status. The limit itself counts as expired: an order made
    // at 1000 with a lifetime of 900 can be paid at 1899 but not at 1900. The change is stored, so
    // setting the clock back does not revive the order.
    if (order["status"] == 1 && commerceNowOf(server) >= order["expiresAt"].get<qint64>())
        order["status"] = 5;
}

// The default matters for scripted queries, where standinScriptOrderQuery passes on whatever
// numbers a test gives it.
QString commerceStatusText(qint64 status) {
    switch (status) {
    case 1:
        return QStringLiteral("待支付");
    case 2:
        return QStringLiteral("已支付");
    case 3:
        return QStringLiteral("已关闭");
    case 4:
        return QStringLiteral("支付失败");
    case 5:
        return QStringLiteral("已过期");
    default:
        return QStringLiteral("未知");
    }
}

// Only 1 is tested, so every other value reads as the second type. The prepay route lets through 1
// and 2 alone, and standinAddOrder uses 2.
QString commercePayTypeText(qint64 payType) {
    return payType == 1 ? QStringLiteral("微信支付") : QStringLiteral("支付宝");
}

// Builds the order without storing it; the caller pushes it into "addonOrders". Name, points and
// price are copied from the package, so later reads of the order do not need the catalogue.
Json commerceNewOrder(StandinServer& server, qint64 userId, const commercePackage& package, qint64 payType,
                      const QString& tradeType, const QString& key) {
    // The id is used up even if the caller drops the order. It also makes the order number unique
    // when several orders fall into the same second.
    const qint64 id = server.store().nextId();
    const qint64 now = commerceNowOf(server);
    // Id 42 made at 1700000000 gets the number "MZ1700000000000042", the id being padded to six
    // digits. Values not known yet are stored as null or "" rather than left out, because other
    // functions read orders through a const reference, where operator[] requires the key to exist.
    // expiresAt is fixed here, so a later change of the lifetime affects new orders only.
    return Json{{"id", id},
                {"userId", userId},
                {"orderNo", QStringLiteral("MZ%1%2").arg(now).arg(id, 6, 10, QLatin1Char('0')).toStdString()},
                {"packageId", package.id},
                {"packageName", package.name},
                {"points", package.points},
                {"amount", package.price},
                {"payType", payType},
                {"tradeType", tradeType.toStdString()},
                {"status", 1},
                {"createdAt", now},
                {"payTime", nullptr},
                {"expiresAt", now + commerceStateOf(server).settings.orderLifetimeSeconds},
                {"transactionNo", ""},
                {"idempotencyKey", key.toStdString()},
                {"invoice", nullptr}};
}

// Everything is derived from the stored order and the server's base URL, so a repeated prepay with
// the same idempotency key gets the same payment data again. The answer has three shapes: a code
// for NATIVE with either pay type, signed fields for APP with pay type 1, and an order string for
// APP with pay type 2.
Json commercePrepayAnswer(StandinServer& server, const Json& order) {
    Json data{{"order_id", order["id"]},
              {"order_no", order["orderNo"]},
              {"pay_type", order["payType"]},
              {"trade_type", order["tradeType"]}};
    const QString orderNo = QString::fromStdString(order["orderNo"].get<std::string>());
    if (order["tradeType"] == "NATIVE") {
        // An absolute address of this server's own payment page, so opening the scanned code leads
        // straight to the route that pays the order.
        data["code_url"] = (server.baseUrl() + standinPayPath(orderNo)).toStdString();
        data["qr_image_url"] = nullptr;
    } else if (order["payType"] == 1) {
        data["appid"] = "wx-standin-app";
        data["partnerid"] = "1900000109";
        data["prepayid"] = ("wx" + orderNo).toStdString();
        data["package"] = "Sign=WXPay";
        // Computed from the id instead of drawn at random, which keeps repeated answers equal: id
        // 3 gives "23757".
        data["noncestr"] = QString::number(order["id"].get<qint64>() * 7919).toStdString();
        data["timestamp"] = QString::number(order["createdAt"].get<qint64>()).toStdString();
        data["sign"] = "standin-signature";
    } else {
        data["order_string"] = ("app_id=standin&out_trade_no=" + orderNo).toStdString();
    }
    return data;
}

// An empty transaction number becomes null here, whereas the list and the detail pass the empty
// string on. The expiry is named only for pending (1) and expired (5) orders, and only if
// namesExpiry allows it; otherwise it is null.
Json commerceOrderStatusData(const Json& order, bool namesExpiry) {
    const qint64 status = order["status"].get<qint64>();
    return Json{{"order_id", order["id"]},
                {"status", status},
                {"order_no", order["orderNo"]},
                {"status_text", commerceStatusText(status).toStdString()},
                {"points", order["points"]},
                {"amount", order["amount"]},
                {"transaction_no", order["transactionNo"] == "" ? Json(nullptr) : order["transactionNo"]},
                {"pay_time", order["payTime"]},
                {"expired_at", namesExpiry && (status == 1 || status == 5) ? order["expiresAt"] : Json(nullptr)}};
}

// The file is named after the application number, such as "INV00000042.pdf". A configured base is
// joined to it as it stands, so the base has to end with its own separator.
QString commerceInvoiceFileUrl(StandinServer& server, const Json& invoice) {
    const auto& base = commerceStateOf(server).settings.invoiceFileBase;
    const QString name = QString::fromStdString(invoice["apply_no"].get<std::string>()) + QStringLiteral(".pdf");
    return base ? *base + name : server.baseUrl() + QStringLiteral("/standin/invoices/") + name;
}

// A requested invoice is issued once its delay has passed.
void commerceIssueIfDue(StandinServer& server, Json& order) {
    // Like expiry, this happens on reading: the order list and the order detail call it before
    // they build their answers. An order without a request holds null here and is left alone.
    Json& invoice = order["invoice"];
    if (!invoice.is_object() || invoice["status"] == 2)
        return;
    // The delay is read from the current settings, so changing it also affects invoices already
    // requested. With a request at 1000 and a delay of 60, a read at 1059 changes nothing and one
    // at 1060 issues the invoice.
    if (commerceNowOf(server) <
        invoice["created_at"].get<qint64>() + commerceStateOf(server).settings.invoiceDelaySeconds)
        return;
    invoice["status"] = 2;
    invoice["status_text"] = "已开票";
    // This is the moment of the first read after the delay, not the moment the invoice fell due:
    // due at 1060 but first read at 1200, it says 1200.
    invoice["invoiced_at"] = commerceNowOf(server);
}

// Gives 0 for no request, 1 for requested and 2 for issued. It does not advance the invoice, so
// commerceIssueIfDue has to run first for a current value.
qint64 commerceInvoiceStatusOf(const Json& order) {
    const Json& invoice = order["invoice"];
    if (!invoice.is_object())
        return 0;
    return invoice["status"] == 2 ? 2 : 1;
}

Json commerceListItem(const Json& order) {
    return Json{{"pay_type", order["payType"]},
                {"id", order["id"]},
                {"order_no", order["orderNo"]},
                {"package_name", order["packageName"]},
                {"amount", order["amount"]},
                {"status", order["status"]},
                {"transaction_no", order["transactionNo"]},
                {"invoice_status", commerceInvoiceStatusOf(order)},
                {"created_at", order["createdAt"]},
                {"pay_time", order["payTime"]}};
}

// Only reads the order; the route expires it and issues its invoice beforehand. An order without a
// request answers "invoice" as null.
Json commerceDetailData(StandinServer& server, const Json& order) {
    const qint64 status = order["status"].get<qint64>();
    Json detailOrder{{"pay_type", order["payType"]},
                     {"id", order["id"]},
                     {"order_no", order["orderNo"]},
                     {"package_name", order["packageName"]},
                     {"amount", order["amount"]},
                     {"pay_type_text", commercePayTypeText(order["payType"].get<qint64>()).toStdString()},
                     {"status", status},
                     {"status_text", commerceStatusText(status).toStdString()},
                     {"transaction_no", order["transactionNo"]},
                     {"created_at", order["createdAt"]},
                     {"pay_time", order["payTime"]}};
    // The file object is present in every detail answer, with empty strings until the invoice is
    // issued, so a client can read both fields without checking for them.
    Json file{{"file_url", ""}, {"file_name", ""}};
    const Json& invoice = order["invoice"];
    if (invoice.is_object() && invoice["status"] == 2) {
        file = Json{{"file_url", commerceInvoiceFileUrl(server, invoice).toStdString()},
                    {"file_name", ("发票-" + invoice["apply_no"].get<std::string>() + ".pdf")}};
    }
    // With ownWording the texts below replace the usual ones whatever the state is, while the
    // numeric "status" fields stay correct. A client that judged by the text instead of the code
    // would show an unpaid order as done.
    if (!commerceStateOf(server).settings.ownWording)
        return Json{{"order", std::move(detailOrder)}, {"invoice", invoice}, {"invoice_file", std::move(file)}};
    detailOrder["status_text"] = "交易成功";
    detailOrder["pay_type_text"] = "在线支付";
    // A copy, so the special wording reaches this answer only and the stored invoice keeps its own
    // text.
    Json worded = invoice;
    if (worded.is_object())
        worded["status_text"] = "开票中";
    return Json{{"order", std::move(detailOrder)}, {"invoice", std::move(worded)}, {"invoice_file", std::move(file)}};
}

// The single place where a payment takes effect, shared by the scan page and standinPayOrder. Only
// a pending order passes, so its points are credited once; a second call finds status 2 and
// returns false.
bool commercePay(StandinServer& server, Json& order) {
    commerceExpireIfLapsed(server, order);
    if (order["status"] != 1)
        return false;
    const qint64 now = commerceNowOf(server);
    // The status changes before the balance and the sinks are touched, so a sink that tried to pay
    // the same order again would be turned away.
    order["status"] = 2;
    order["payTime"] = now;
    // The id padded to ten digits: order 42 gets "TX0000000042". standinAddOrder builds the same
    // form for orders that start out paid.
    order["transactionNo"] =
        QStringLiteral("TX%1").arg(order["id"].get<qint64>(), 10, 10, QLatin1Char('0')).toStdString();
    const qint64 userId = order["userId"].get<qint64>();
    standinSetBalance(server, userId, standinBalance(server, userId) + order["points"].get<qint64>());
    const Json notice{{"order_id", order["id"]},
                      {"status", 2},
                      {"status_text", "已支付"},
                      {"transaction_no", order["transactionNo"]},
                      {"pay_time", now}};
    // The list is copied before the calls, so a sink that registers another one does not disturb
    // this loop; the newcomer hears of the next payment.
    const auto sinks = commerceStateOf(server).sinks;
    for (const auto& sink : sinks)
        sink(userId, notice);
    return true;
}

QByteArray commercePayPage(const QString& title, const QString& text) {
    return (QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + title +
            QStringLiteral("</title></head><body><h1>") + title + QStringLiteral("</h1><p>") + text +
            QStringLiteral("</p></body></html>"))
        .toUtf8();
}

// Accepts JSON integers only. A string such as "1" or a fraction such as 1.0 gives nullopt, which
// the routes answer as a parameter error.
std::optional<qint64> commerceIntegerOf(const Json& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    return std::nullopt;
}

} // namespace

// Replaces all settings at once: a member the caller leaves alone returns to its default, even if
// an earlier call had set it. Registered sinks are kept.
void standinSetCommerce(StandinServer& server, const StandinCommerceSettings& settings) {
    commerceStateOf(server).settings = settings;
}

// Shows the order as last stored. It does not apply expiry, so an order past its lifetime still
// reads as pending until a route or a payment looks at it.
const Json* standinOrder(StandinServer& server, qint64 orderId) {
    return commerceOrderEntry(server, orderId);
}

// Has to match the "/standin/pay/:orderNo" route registered below, as the payment code is built
// from this path.
QString standinPayPath(const QString& orderNo) {
    return QStringLiteral("/standin/pay/") + orderNo;
}

bool standinPayOrder(StandinServer& server, qint64 orderId) {
    Json* order = commerceOrderEntry(server, orderId);
    return order && commercePay(server, *order);
}

// Queues one prepared answer per status on the server's faults, leaving the stored order as it is.
// For an unknown order nothing is queued.
void standinScriptOrderQuery(StandinServer& server, qint64 orderId, const QList<int>& statuses) {
    const Json* order = commerceOrderEntry(server, orderId);
    if (!order)
        return;
    for (const int status : statuses) {
        Json data = commerceOrderStatusData(*order, commerceStateOf(server).settings.namesOrderExpiry);
        // Only the status and its text are replaced. The other fields show the order as it was
        // when the script was set, so a scripted 2 for an unpaid order still has a null pay time
        // and transaction number.
        data["status"] = status;
        data["status_text"] = commerceStatusText(status).toStdString();
        StandinFault fault;
        fault.jsonBody = QByteArray::fromStdString(apiResultBody(data).dump());
        // The path has to be the one a client's order query requests, with the id written out, or
        // the prepared answer would not belong to that query.
        server.faults().push("GET", QStringLiteral("/api/mobile/addon-packages/orders/") + QString::number(orderId),
                             fault);
    }
}

// Stores the order without going through the prepay route: pay type 2, trade type NATIVE and no
// idempotency key. An unknown package gives 0 and stores nothing.
qint64 standinAddOrder(StandinServer& server, qint64 userId, qint64 packageId, bool paid) {
    const commercePackage* package = commercePackageOf(packageId);
    if (!package)
        return 0;
    Json order = commerceNewOrder(server, userId, *package, 2, QStringLiteral("NATIVE"), QString());
    const qint64 id = order["id"].get<qint64>();
    // Marked as paid directly instead of through commercePay, so the balance does not change and
    // no pay-result notice goes out.
    if (paid) {
        order["status"] = 2;
        order["payTime"] = order["createdAt"];
        order["transactionNo"] = QStringLiteral("TX%1").arg(id, 10, 10, QLatin1Char('0')).toStdString();
    }
    // The order is moved away here, which is why its id was read beforehand. The push can also
    // invalidate pointers to other orders.
    server.store().table("addonOrders").push_back(std::move(order));
    return id;
}

namespace {

// The account is found by id and then recognised by its mobile number. An id without a user entry
// counts as not the demo account.
bool commerceIsDemoAccount(StandinServer& server, qint64 userId) {
    for (const Json& user : server.store().table("auth_users")) {
        if (user.value("id", qint64(0)) == userId)
            return user.value("mobile", std::string()) == StandinWorkbench::demoMobile().toStdString();
    }
    return false;
}

// The demo account's 23 orders, once: paid and unpaid, without an invoice, with one requested, and one issued
// with its file, so every page and every invoice action shows.
void commerceSeedDemoOrders(StandinServer& server, qint64 userId) {
    Json& seeded = server.store().table("addonOrdersDemoSeeded");
    if (!commerceIsDemoAccount(server, userId))
        return;
    for (const Json& id : seeded) {
        if (id == userId)
            return;
    }
    // The mark is set before the orders are made and lives in the store with them, so later list
    // requests return early and do not add another 23.
    seeded.push_back(userId);
    for (int i = 0; i < 23; ++i) {
        // Packages run 1, 2, 3, 4 and start over. Every fourth order stays unpaid: i = 3, 7, 11,
        // 15 and 19, which makes 5 unpaid and 18 paid. The unpaid ones expire after the usual
        // lifetime.
        const qint64 id = standinAddOrder(server, userId, 1 + i % 4, i % 4 != 3);
        // Both 20 and 21 are paid orders (20 % 4 is 0, 21 % 4 is 1), as an invoice needs. Being
        // among the last made, they stand near the top of the newest-first list.
        if (i != 20 && i != 21)
            continue;
        Json* order = commerceOrderEntry(server, id);
        // Order 21 is issued from the start. Order 20 is only requested, and the usual invoice
        // delay turns it into an issued one on a later read.
        const bool issued = i == 21;
        const qint64 invoiceId = server.store().nextId();
        (*order)["invoice"] =
            Json{{"id", invoiceId},
                 {"apply_no", QStringLiteral("INV%1").arg(invoiceId, 8, 10, QLatin1Char('0')).toStdString()},
                 {"invoice_type", 1},
                 {"invoice_type_text", "个人"},
                 {"title", "演示用户"},
                 {"tax_no", ""},
                 {"invoice_form", 1},
                 {"status", issued ? 2 : 1},
                 {"status_text", issued ? "已开票" : "已提交"},
                 {"remark", ""},
                 {"created_at", commerceNowOf(server)},
                 {"invoiced_at", issued ? Json(commerceNowOf(server)) : Json(nullptr)}};
    }
}

} // namespace

// Sinks are called in the order they were added, directly within the payment, and stay until the
// server is destroyed.
void standinOnPayResult(StandinServer& server, StandinPayResultSink sink) {
    commerceStateOf(server).sinks.append(std::move(sink));
}

// The handlers outlive this call, so they capture a copied pointer to the server. Settings are
// looked up on each request, which lets a test change them after registration.
void registerCommerceRoutes(StandinServer& server) {
    StandinServer* srv = &server;
    server.router().get(QStringLiteral("/api/mobile/addon-packages"),
                        standinRequireBearer(server, [srv](const StandinRequest&, const Json&) {
                            const auto& withdrawn = commerceStateOf(*srv).settings.withdrawnPackages;
                            Json list = Json::array();
                            for (const auto& package : commercePackages) {
                                if (withdrawn.contains(package.id))
                                    continue;
                                list.push_back(Json{{"id", package.id},
                                                    {"name", package.name},
                                                    {"points", package.points},
                                                    {"price", package.price},
                                                    {"valid_days", package.validDays},
                                                    {"remark", package.remark}});
                            }
                            return StandinResponse::json(apiResultBody(std::move(list)));
                        }));

    server.router().post(
        QStringLiteral("/api/mobile/addon-packages/prepay"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            const qint64 userId = session["userId"].get<qint64>();
            const Json body = request.json();
            // value() throws on JSON that is not an object, so a body of another kind is turned
            // into null first and ends as a parameter error.
            const auto packageId =
                commerceIntegerOf(body.is_object() ? body.value("addon_package_id", Json()) : Json());
            const auto payType = commerceIntegerOf(body.is_object() ? body.value("pay_type", Json()) : Json());
            const QString tradeType = body.is_object() && body.value("trade_type", Json()).is_string()
                                          ? QString::fromStdString(body["trade_type"].get<std::string>())
                                          : QString();
            const commercePackage* package = packageId ? commercePackageOf(*packageId) : nullptr;
            // Tested before the other parameters, so a withdrawn package gets its own message even
            // if the rest of the request is wrong.
            if (package && commerceStateOf(*srv).settings.withdrawnPackages.contains(package->id))
                return commerceFailure(commerceBadRequestCode, QStringLiteral("加购包已下架"), 400);
            if (!package || !payType || (*payType != 1 && *payType != 2) ||
                (tradeType != QLatin1String("NATIVE") && tradeType != QLatin1String("APP")))
                return commerceFailure(commerceBadRequestCode, QStringLiteral("参数错误"), 400);
            // A missing or blank key means no protection against repeats: each such request makes
            // a new order. The key is looked up only after the checks above, so repeating a prepay
            // for a package withdrawn since then is refused.
            const QString key = QString::fromUtf8(request.header("X-Idempotency-Key")).trimmed();
            if (!key.isEmpty()) {
                for (const auto& order : srv->store().table("addonOrders")) {
                    // Keys count per account. A match returns the first order whatever its status
                    // now is, and the package and pay type of the repeated request are ignored.
                    if (order["userId"] == userId && order["idempotencyKey"] == key.toStdString())
                        return StandinResponse::json(apiResultBody(commercePrepayAnswer(*srv, order)));
                }
            }
            Json order = commerceNewOrder(*srv, userId, *package, *payType, tradeType, key);
            // Built before the order is moved into the table further down.
            const Json answer = commercePrepayAnswer(*srv, order);
            if (tradeType == QLatin1String("NATIVE")) {
                srv->printToConsole(QStringLiteral("mozhou-standin: scan to pay order ") +
                                    QString::fromStdString(order["orderNo"].get<std::string>()) + QStringLiteral(": ") +
                                    QString::fromStdString(answer["code_url"].get<std::string>()));
            }
            srv->store().table("addonOrders").push_back(std::move(order));
            return StandinResponse::json(apiResultBody(answer));
        }));

    server.router().get(QStringLiteral("/api/mobile/addon-packages/orders/:id"),
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            Json* order =
                                commerceOrderEntry(*srv, request.params.value(QStringLiteral("id")).toLongLong());
                            // Another account's order gets the same answer as an unknown one, so
                            // the reply does not reveal that it exists.
                            if (!order || (*order)["userId"] != session["userId"])
                                return commerceFailure(commerceNotFoundCode, QStringLiteral("订单不存在"), 404);
                            commerceExpireIfLapsed(*srv, *order);
                            return StandinResponse::json(apiResultBody(
                                commerceOrderStatusData(*order, commerceStateOf(*srv).settings.namesOrderExpiry)));
                        }));

    server.router().get(QStringLiteral("/standin/pay/:orderNo"), [srv](const StandinRequest& request) {
        Json* order = commerceOrderByNumber(*srv, request.params.value(QStringLiteral("orderNo")));
        if (!order)
            return StandinResponse::bytes(commercePayPage(QStringLiteral("订单不存在"), QString()),
                                          "text/html; charset=utf-8", 404);
        // Has to come before the status checks, or an order past its lifetime would still look
        // pending here.
        commerceExpireIfLapsed(*srv, *order);
        if ((*order)["status"] == 2)
            return StandinResponse::bytes(commercePayPage(QStringLiteral("订单已支付"), QStringLiteral("请勿重复付款")),
                                          "text/html; charset=utf-8", 409);
        // Closed and failed orders (3 and 4) also land on this page, as everything but 1 and 2
        // does.
        if ((*order)["status"] != 1)
            return StandinResponse::bytes(commercePayPage(QStringLiteral("订单已过期"), QStringLiteral("请重新下单")),
                                          "text/html; charset=utf-8", 410);
        commercePay(*srv, *order);
        return StandinResponse::bytes(
            commercePayPage(QStringLiteral("支付成功"),
                            QString::fromStdString((*order)["packageName"].get<std::string>()) + QStringLiteral("，¥") +
                                QString::fromStdString((*order)["amount"].get<std::string>())),
            "text/html; charset=utf-8");
    });

    server.router().get(
        QStringLiteral("/api/mobile/user/orders"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            bool pageOk = false;
            bool limitOk = false;
            const qint64 page = request.query.queryItemValue(QStringLiteral("page")).toLongLong(&pageOk);
            const qint64 limit = request.query.queryItemValue(QStringLiteral("limit")).toLongLong(&limitOk);
            // Both parameters are required: a missing or non-numeric value leaves its flag false
            // and is refused just like 0 or a negative number.
            if (!pageOk || !limitOk || page < 1 || limit < 1)
                return commerceFailure(commerceBadRequestCode, QStringLiteral("参数错误"), 400);
            // Must run before the pointers are collected below, because seeding adds to the same
            // table and could leave them dangling.
            commerceSeedDemoOrders(*srv, session["userId"].get<qint64>());
            QList<Json*> mine;
            for (auto& order : srv->store().table("addonOrders")) {
                if (order["userId"] != session["userId"])
                    continue;
                commerceExpireIfLapsed(*srv, order);
                commerceIssueIfDue(*srv, order);
                mine.prepend(&order);
            }
            // Newest first: later orders have larger ids.
            std::stable_sort(mine.begin(), mine.end(), [](const Json* a, const Json* b) {
                return (*a)["id"].get<qint64>() > (*b)["id"].get<qint64>();
            });
            Json list = Json::array();
            // With 23 orders and a limit of 10, page 3 covers indexes 20 to 22. Page 4 would start
            // at 30, so its list is empty while "total" still says 23.
            for (qint64 i = (page - 1) * limit; i < qMin<qint64>(page * limit, mine.size()); ++i)
                list.push_back(commerceListItem(*mine[i]));
            return StandinResponse::json(apiResultBody(
                Json{{"list", std::move(list)}, {"total", mine.size()}, {"page", page}, {"limit", limit}}));
        }));

    server.router().get(QStringLiteral("/api/mobile/user/orders/:id"),
                        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
                            Json* order =
                                commerceOrderEntry(*srv, request.params.value(QStringLiteral("id")).toLongLong());
                            if (!order || (*order)["userId"] != session["userId"])
                                return commerceFailure(commerceNotFoundCode, QStringLiteral("订单不存在"), 404);
                            // Both updates come before the answer is built, so the detail agrees
                            // with the clock even if the list was not opened first.
                            commerceExpireIfLapsed(*srv, *order);
                            commerceIssueIfDue(*srv, *order);
                            return StandinResponse::json(apiResultBody(commerceDetailData(*srv, *order)));
                        }));

    server.router().post(
        QStringLiteral("/api/mobile/user/orders/:id/invoice"),
        standinRequireBearer(server, [srv](const StandinRequest& request, const Json& session) {
            Json* order = commerceOrderEntry(*srv, request.params.value(QStringLiteral("id")).toLongLong());
            if (!order || (*order)["userId"] != session["userId"])
                return commerceFailure(commerceNotFoundCode, QStringLiteral("订单不存在"), 404);
            if ((*order)["status"] != 2)
                return commerceFailure(commerceBadRequestCode, QStringLiteral("订单未支付，无法开票"), 400);
            // An invoice is requested at most once per order: any stored invoice, issued or not,
            // blocks a second request.
            if ((*order)["invoice"].is_object())
                return commerceFailure(commerceConflictCode, QStringLiteral("该订单已申请发票"), 409);
            const Json body = request.json();
            const auto type = commerceIntegerOf(body.is_object() ? body.value("invoice_type", Json()) : Json());
            const bool company = type && *type == 2;
            const Json title = body.is_object() ? body.value("title", Json()) : Json();
            const Json taxNo = body.is_object() ? body.value("tax_no", Json()) : Json();
            // An absent remark becomes "", but an explicit null stays null and is refused by the
            // string check below.
            const Json remark = body.is_object() ? body.value("remark", Json("")) : Json("");
            // A company (type 2) needs a tax number of exactly 18 characters, counted on the
            // QString and not in bytes. For a person (type 1) the field must be absent or null;
            // even an empty string is refused.
            if (!type || (*type != 1 && *type != 2) || !title.is_string() || title.get<std::string>().empty() ||
                (company && (!taxNo.is_string() || QString::fromStdString(taxNo.get<std::string>()).size() != 18)) ||
                (!company && !taxNo.is_null()) || !remark.is_string())
                return commerceFailure(commerceBadRequestCode, QStringLiteral("发票信息有误"), 400);
            // Invoices draw from the same id counter as orders. Id 42 gives the application number
            // "INV00000042", which later also names the file.
            const qint64 id = srv->store().nextId();
            (*order)["invoice"] =
                Json{{"id", id},
                     {"apply_no", QStringLiteral("INV%1").arg(id, 8, 10, QLatin1Char('0')).toStdString()},
                     {"invoice_type", *type},
                     {"invoice_type_text", company ? "企业" : "个人"},
                     {"title", title},
                     {"tax_no", company ? taxNo : Json("")},
                     {"invoice_form", 1},
                     {"status", 1},
                     {"status_text", "已提交"},
                     {"remark", remark},
                     {"created_at", commerceNowOf(*srv)},
                     {"invoiced_at", nullptr}};
            // The answer carries no invoice data; a client sees the new state by reading the list
            // or the detail again.
            return StandinResponse::json(apiResultBody(Json::object()));
        }));

    // Serves the addresses that commerceInvoiceFileUrl builds when no base is configured. The same
    // fixed bytes come back for every name.
    server.router().get(QStringLiteral("/standin/invoices/:name"), [](const StandinRequest&) {
        return StandinResponse::bytes(QByteArrayLiteral("%PDF-1.4\n% standin invoice\n%%EOF\n"), "application/pdf");
    });
}

} // namespace mz
