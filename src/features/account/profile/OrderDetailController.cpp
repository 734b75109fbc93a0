/*
 * Loads one order's detail and derives all that the dialog shows from the stored outcome. The
 * constructor and retry start load, whose detached coroutine hands its result to a callback that
 * stores it and emits changed(). The view, message, rows and invoice action are worked out anew at
 * each read from m_finished, m_result and m_downloading, so each change of these must be followed
 * by changed(). The stored value may be read only when view() is "data"; invoiceAction gives none
 * otherwise, and download and createInvoiceForm rely on that guard.
 */
#include "features/account/profile/OrderDetailController.h"

#include "features/account/profile/InvoiceFormController.h"
#include "features/account/profile/PersonalCentreNotifier.h"

#include "core/async/Detached.h"

#include <QPointer>
#include <QVariantMap>

namespace mz {

namespace {

const QString green = QStringLiteral("#67C23A");
const QString amber = QStringLiteral("#E6A23C");
const QString grey = QStringLiteral("#B9B1A3");

// Blank text counts as missing, but text with content is returned untrimmed.
QString orDash(const QString& text) {
    return text.trimmed().isEmpty() ? QStringLiteral("--") : text;
}

// Each value passes through orDash, so a field that is empty, such as the transaction number of an
// unpaid order, shows "--" without a check by the caller.
QVariantMap row(const QString& label, const QString& value, bool mono = false, bool strong = false,
                const QString& colour = QString()) {
    return QVariantMap{{QStringLiteral("label"), label},
                       {QStringLiteral("value"), orDash(value)},
                       {QStringLiteral("mono"), mono},
                       {QStringLiteral("strong"), strong},
                       {QStringLiteral("colour"), colour}};
}

// Follows the same three-way split as orderStatusTone: green with success, amber with warning,
// grey with neutral. A new status needs a branch in both.
QString statusColour(qint64 status) {
    if (status == orderStatus::paid)
        return green;
    if (status == orderStatus::awaitingPayment)
        return amber;
    return grey;
}

// Turns a throw into an ordinary failure so that apply runs on every path while the controller
// lives; otherwise the dialog would stay at "loading".
QCoro::Task<> loadDetail(QPointer<OrderDetailController> self, std::shared_ptr<PersonalCentreNotifier> centre,
                         qint64 orderId, std::function<void(Result<OrderDetail>)> apply) {
    std::optional<Result<OrderDetail>> result;
    try {
        auto loading = centre->loadOrderDetail(orderId);
        result = co_await std::move(loading);
    } catch (...) {
        result.reset();
    }
    if (!self)
        co_return;
    // The fixed text below is compared word for word in errorMessage, so the two literals must
    // change together.
    if (result)
        apply(std::move(*result));
    else
        apply(Result<OrderDetail>(UnexpectedFailure(QStringLiteral("订单详情加载失败，请稍后重试"))));
}

// Waits for the opener's answer: false or an error of the opening is told; the button comes back either way.
QCoro::Task<> openInvoice(QPointer<OrderDetailController> self, std::shared_ptr<PersonalCentreNotifier> centre,
                          InvoiceFile file, OrderDetailController::Toast toast) {
    // An answer of false and a throw end in the same state and the same toast.
    bool opened = false;
    try {
        // The file is passed by reference; it refers to this coroutine's own parameter, which
        // lives until the coroutine ends, even if the controller reloads its result meanwhile.
        auto opening = centre->downloadInvoice(file);
        opened = co_await std::move(opening);
    } catch (...) {
        opened = false;
    }
    if (!self)
        co_return;
    if (!opened && toast)
        toast(AppFeedbackTone::error, QStringLiteral("发票文件打开失败，请稍后重试"));
    self->downloadFinished();
}

} // namespace

// The flag matters only while there is no invoice: switching requests off still leaves an issued
// invoice downloadable.
InvoiceAction invoiceActionFor(const OrderDetail& detail, bool invoiceRequestsEnabled) {
    if (detail.order.status != orderStatus::paid)
        return InvoiceAction::none;
    if (!detail.invoice)
        return invoiceRequestsEnabled ? InvoiceAction::apply : InvoiceAction::unavailable;
    // Any status other than invoiced counts as pending, including values this program does not
    // know.
    if (detail.invoice->status != invoiceStatus::invoiced)
        return InvoiceAction::pending;
    return detail.invoiceFile ? InvoiceAction::download : InvoiceAction::fileUnavailable;
}

QString orderStatusLabel(qint64 status) {
    if (status == orderStatus::paid)
        return QStringLiteral("已支付");
    if (status == orderStatus::awaitingPayment)
        return QStringLiteral("待支付");
    return QStringLiteral("未知");
}

QString orderStatusTone(qint64 status) {
    if (status == orderStatus::paid)
        return QStringLiteral("success");
    if (status == orderStatus::awaitingPayment)
        return QStringLiteral("warning");
    return QStringLiteral("neutral");
}

// The status is a plain number, so values outside the named ones can arrive and get the default
// label.
QString invoiceStatusLabel(qint64 status) {
    switch (status) {
    case invoiceStatus::notApplied:
        return QStringLiteral("未申请");
    case invoiceStatus::submitted:
        return QStringLiteral("已提交");
    case invoiceStatus::invoiced:
        return QStringLiteral("已开票");
    default:
        return QStringLiteral("未知");
    }
}

// Not applied and unknown statuses share the neutral tone.
QString invoiceStatusTone(qint64 status) {
    if (status == invoiceStatus::submitted)
        return QStringLiteral("warning");
    if (status == invoiceStatus::invoiced)
        return QStringLiteral("success");
    return QStringLiteral("neutral");
}

QString payMethodLabel(PayType type) {
    // Without a default branch the compiler can warn when a new pay type is not handled. The
    // return after the switch serves unknown and any value outside the enum.
    switch (type) {
    case PayType::wechat:
        return QStringLiteral("微信支付");
    case PayType::alipay:
        return QStringLiteral("支付宝");
    case PayType::unknown:
        break;
    }
    return QStringLiteral("未知");
}

OrderDetailController::OrderDetailController(std::shared_ptr<PersonalCentreNotifier> centre, Order order,
                                             bool invoiceRequestsEnabled, Toast toast, QObject* parent)
    : QObject(parent), m_centre(std::move(centre)), m_order(std::move(order)),
      m_invoiceRequestsEnabled(invoiceRequestsEnabled), m_toast(std::move(toast)) {
    // Runs last, when the members it reads are set. Nobody can be connected yet, so its first
    // changed() reaches no one; readers simply find "loading".
    load();
}

OrderDetailController::~OrderDetailController() = default;

void OrderDetailController::load() {
    // Each load gets its own number. If a retry makes it 2 while load 1 is still running, the
    // answer of load 1 finds 2 and is dropped, whichever arrives first.
    const int generation = ++m_generation;
    // The old outcome is cleared before the signal, so readers woken by it see "loading" and no
    // rows of the previous load.
    m_finished = false;
    m_result.reset();
    m_downloading = false;
    emit changed();
    QPointer<OrderDetailController> self(this);
    auto apply = [self, generation](Result<OrderDetail> result) {
        if (!self || self->m_generation != generation)
            return;
        // Both fields are set before the signal because view() combines them: finished without a
        // stored success would read as "error".
        self->m_finished = true;
        self->m_result = std::move(result);
        emit self->changed();
    };
    runDetached(QStringLiteral("profile_page.order_detail"), loadDetail(self, m_centre, m_order.id, std::move(apply)));
}

// m_finished is tested first, since an empty m_result alone cannot tell a running load from a
// failed one.
QString OrderDetailController::view() const {
    if (!m_finished)
        return QStringLiteral("loading");
    return m_result && m_result->isSuccess() ? QStringLiteral("data") : QStringLiteral("error");
}

QString OrderDetailController::errorMessage() const {
    // Gives text only in the error view; while loading and after a success it is empty.
    if (!m_finished || !m_result || m_result->isSuccess())
        return {};
    const AppFailure failure = m_result->failure();
    // A load that ended in an error of its own (not a service failure) has the fixed text.
    if (failure.message() == QLatin1String("订单详情加载失败，请稍后重试"))
        return failure.message();
    return failure.userMessage();
}

QVariantList OrderDetailController::rows() const {
    // Guards the access below: value() is valid only for a finished, successful load.
    if (view() != QLatin1String("data"))
        return {};
    const OrderDetail& detail = m_result->value();
    const DetailedOrder& o = detail.order;
    // The list order is the display order. Order, transaction and tax numbers are marked mono; the
    // amount is green whatever the status, while the status row takes its colour from
    // statusColour.
    QVariantList out{
        row(QStringLiteral("订单号"), o.orderNo, true),
        row(QStringLiteral("套餐名称"), o.packageName),
        row(QStringLiteral("金额"), QStringLiteral("¥") + formatCents(o.amountCents), false, true, green),
        row(QStringLiteral("支付方式"), payMethodLabel(o.payType)),
        row(QStringLiteral("状态"), orderStatusLabel(o.status), false, true, statusColour(o.status)),
        row(QStringLiteral("流水号"), o.transactionNo, true),
        row(QStringLiteral("下单时间"), formatOrderTime(o.createdAt)),
        row(QStringLiteral("支付时间"), o.payTime ? formatOrderTime(*o.payTime) : QStringLiteral("--")),
    };
    if (detail.invoice) {
        out.append(row(QStringLiteral("发票状态"), invoiceStatusLabel(detail.invoice->status)));
        out.append(row(QStringLiteral("发票抬头"), detail.invoice->title));
        // An empty tax number leaves the row out, where row() would have shown "--".
        if (!detail.invoice->taxNo.isEmpty())
            out.append(row(QStringLiteral("税号"), detail.invoice->taxNo, true));
    }
    return out;
}

InvoiceAction OrderDetailController::invoiceAction() const {
    if (view() != QLatin1String("data"))
        return InvoiceAction::none;
    return invoiceActionFor(m_result->value(), m_invoiceRequestsEnabled);
}

// These names are what QML compares with, so renaming one breaks the bindings without a compile
// error.
QString OrderDetailController::invoiceActionName() const {
    switch (invoiceAction()) {
    case InvoiceAction::none:
        return QStringLiteral("none");
    case InvoiceAction::apply:
        return QStringLiteral("apply");
    case InvoiceAction::unavailable:
        return QStringLiteral("unavailable");
    case InvoiceAction::pending:
        return QStringLiteral("pending");
    case InvoiceAction::fileUnavailable:
        return QStringLiteral("fileUnavailable");
    case InvoiceAction::download:
        return QStringLiteral("download");
    }
    return QStringLiteral("none");
}

QString OrderDetailController::invoiceActionText() const {
    switch (invoiceAction()) {
    case InvoiceAction::none:
        return {};
    case InvoiceAction::apply:
        return QStringLiteral("开发票");
    case InvoiceAction::unavailable:
        return QStringLiteral("暂不可开票");
    case InvoiceAction::pending:
        // The invoice is present here because invoiceActionFor answers pending only when there is
        // one. A submitted request thus shows "已提交".
        return invoiceStatusLabel(m_result->value().invoice->status);
    case InvoiceAction::fileUnavailable:
        return QStringLiteral("发票文件暂不可用");
    case InvoiceAction::download:
        return m_downloading ? QStringLiteral("下载中…") : QStringLiteral("下载发票");
    }
    return {};
}

void OrderDetailController::retry() {
    load();
}

void OrderDetailController::download() {
    // Ignores a second press during a download. The action check also ensures that invoiceFile
    // holds a value, which the dereference below depends on.
    if (m_downloading || invoiceAction() != InvoiceAction::download)
        return;
    // Set before the coroutine starts, because one that finishes at once calls downloadFinished;
    // setting it later would leave the button at "下载中…".
    m_downloading = true;
    emit changed();
    runDetached(QStringLiteral("profile_page.open_invoice"),
                openInvoice(QPointer<OrderDetailController>(this), m_centre, *m_result->value().invoiceFile, m_toast));
}

// Called by openInvoice after success and failure alike, so the button can be used again in both
// cases.
void OrderDetailController::downloadFinished() {
    m_downloading = false;
    emit changed();
}

// Callers must expect null whenever the action is not apply, for instance during a reload.
InvoiceFormController* OrderDetailController::createInvoiceForm(QObject* owner) {
    if (invoiceAction() != InvoiceAction::apply)
        return nullptr;
    // The form gets its own share of the notifier and a copy of the toast function, so it keeps
    // working after this controller has gone.
    return new InvoiceFormController(m_centre, m_order.id, m_toast, owner);
}

} // namespace mz
