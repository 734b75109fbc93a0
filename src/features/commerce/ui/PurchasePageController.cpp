/*
 * Joins the catalogue, the account and the purchase controller's state into what the page shows,
 * and turns its presses into calls on that controller. Catalogue and account are copies renewed by
 * scope listeners, while phase, message and payment code are read from the controller on demand;
 * changes in any of them are announced by the one `changed` signal. Picking a package or another
 * method resets the controller to idle, which opens the way for a new payment after a success or a
 * deferred confirmation. Closing does its work once, whether the page or the destructor asks for
 * it.
 */
#include "features/commerce/ui/PurchasePageController.h"

#include "features/commerce/data/AddonPackageRepo.h"
#include "features/commerce/data/Money.h"
#include "features/commerce/payment/PurchaseRefresh.h"

#include "features/account/api/OrdersNotifier.h"

#include "core/async/Detached.h"
#include "core/network/NetworkProviders.h"

namespace mz {

namespace {

const QList<QByteArray> packageRoles{"name", "remark", "price", "validity", "points"};

// The same number feeds the trade type lookup in appPayment and the order request in pay, so the
// label and the order follow one choice.
qint64 payTypeOf(PurchasePayMethod method) {
    return method == PurchasePayMethod::wechat ? 1 : 2;
}

QString trimmed(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

} // namespace

PurchasePageController::PurchasePageController(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(scope), m_controller(scope.read(addonPurchaseControllerProvider)),
      m_packages(new KeyedListModel(packageRoles, this)), m_catalog(scope.read(addonPackagesProvider)),
      m_account(scope.read(purchaseAccountProvider)), m_capabilities(scope.read(paymentAppCapabilitiesProvider)) {
    // The listeners hold a guarded pointer and not `this`, so a call that comes after the page is
    // destroyed does nothing.
    QPointer<PurchasePageController> self(this);
    m_catalogSubscription = scope.listen<AsyncValue<AddonPackages>>(
        addonPackagesProvider, [self](const AsyncValue<AddonPackages>&, const AsyncValue<AddonPackages>& next) {
            if (!self)
                return;
            self->m_catalog = next;
            self->onCatalogChanged();
        });
    m_accountSubscription = scope.listen<LoadState<PurchaseAccount>>(
        purchaseAccountProvider, [self](const LoadState<PurchaseAccount>&, const LoadState<PurchaseAccount>& next) {
            if (!self)
                return;
            self->m_account = next;
            emit self->changed();
        });
    m_stateConnection = connect(m_controller.get(), &AddonPurchaseController::stateChanged, this, [this] {
        // Stays set once a code has been available, even after codeUrl turns empty again; close
        // reads it to decide on a late refresh.
        if (!codeUrl().isEmpty())
            m_codeShown = true;
        emit changed();
    });
    // Builds the rows from the catalogue read above, without waiting for the listener's next
    // value.
    onCatalogChanged();
}

PurchasePageController::~PurchasePageController() {
    // Covers a page destroyed without a close call; after one this returns at once.
    close();
}

void PurchasePageController::onCatalogChanged() {
    QList<KeyedListModel::Row> rows;
    for (const AddonPackage& p : m_catalog.value.value_or(AddonPackages{})) {
        // A validity below one day means no end: 0 gives "长期有效" and 30 gives "30天", each with a
        // slash put before it in the row.
        const QString validity =
            p.validDays < 1 ? QStringLiteral("长期有效") : QString::number(p.validDays) + QStringLiteral("天");
        const QString remark = p.remark.isEmpty() ? QStringLiteral("积分到账后即可用于创作") : p.remark;
        // The row's key is the package id as text, which selectPackage parses back into a number.
        rows.append(
            KeyedListModel::Row{QString::number(p.id),
                                {p.name, remark, QStringLiteral("¥") + formatCents(p.priceCents),
                                 QStringLiteral("/") + validity, formatThousands(p.points) + QStringLiteral(" 积分")}});
    }
    m_packages->apply(std::move(rows));
    QPointer<PurchasePageController> self(this);
    // The condition holds only for a failed catalogue on a page that is still open. The callback
    // goes through retryCatalog, which checks again that the error is still there and that no
    // payment is being submitted.
    reloadWhenServiceReturns(m_catalogReload, m_scope, !m_closed && m_catalog.hasError(), [self] {
        if (self)
            self->retryCatalog();
    });
    emit changed();
}

AddonPurchasePhase PurchasePageController::currentPhase() const {
    return m_controller->state().phase;
}

// Falls back to the first package when nothing was picked or the picked id has left the catalogue.
// With ids 3, 5 and 8 and a pick of 5 it gives 5; if 5 disappears it gives 3. m_selected itself is
// kept, so 5 is selected again should it return. Only an empty catalogue gives no selection.
std::optional<AddonPackage> PurchasePageController::effectiveSelection() const {
    const AddonPackages catalogue = m_catalog.value.value_or(AddonPackages{});
    if (catalogue.isEmpty())
        return std::nullopt;
    for (const AddonPackage& p : catalogue) {
        if (m_selected && p.id == *m_selected)
            return p;
    }
    return catalogue.first();
}

std::optional<PurchaseAccount> PurchasePageController::account() const {
    return m_account.value;
}

QString PurchasePageController::selectedKey() const {
    const auto selection = effectiveSelection();
    return selection ? QString::number(selection->id) : QString();
}

QString PurchasePageController::catalogMessage() const {
    // Loading is asked first, so a state that is loading while it still carries an error reads as
    // loading.
    if (m_catalog.isLoading())
        return QStringLiteral("加购包加载中...");
    if (m_catalog.hasError())
        return QStringLiteral("加购包加载失败，请稍后重试");
    if (!m_catalog.value || m_catalog.value->isEmpty())
        return QStringLiteral("暂无可购买的加购包");
    return {};
}

bool PurchasePageController::catalogFailed() const {
    return m_catalog.hasError();
}

bool PurchasePageController::busy() const {
    // An unconfirmed order is followed by the recovery, not the page: picking again leaves that phase.
    return currentPhase() == AddonPurchasePhase::submitting;
}

bool PurchasePageController::submitting() const {
    return currentPhase() == AddonPurchasePhase::submitting;
}

QString PurchasePageController::phase() const {
    // Keeps what follows the first dot of the phase's text, so a name such as "Phase.submitting"
    // would become "submitting"; a text without a dot would give an empty string.
    return toString(currentPhase()).section(QLatin1Char('.'), 1);
}

QString PurchasePageController::message() const {
    return m_controller->state().message.value_or(QString());
}

QString PurchasePageController::payMethod() const {
    return m_method == PurchasePayMethod::wechat ? QStringLiteral("wechat") : QStringLiteral("alipay");
}

bool PurchasePageController::appPayment() const {
    return tradeTypeFor(payTypeOf(m_method), m_capabilities) == PaymentTradeType::app;
}

QString PurchasePageController::codeUrl() const {
    // Only an order the page still follows shows its code: after a cancel, a failure or the time-out nothing on the
    // page would say that a scan paid it.
    const AddonPurchaseState& state = m_controller->state();
    if (state.phase != AddonPurchasePhase::submitting || !state.prepay)
        return {};
    // Only a native payload carries a code; any other kind gives an empty address, so no code is
    // shown for it.
    const auto* native = std::get_if<NativePaymentPayload>(&state.prepay->payload);
    return native ? native->codeUrl : QString();
}

int PurchasePageController::codeSize() const {
    return m_method == PurchasePayMethod::alipay ? 216 : 188;
}

QString PurchasePageController::codeHint() const {
    // With a package chosen (the first one is, from the start) the code only waits for the press: the area then says
    // nothing rather than asking for a choice already made.
    return effectiveSelection() ? QString() : QStringLiteral("选择套餐后生成支付码");
}

QString PurchasePageController::amountText() const {
    const auto selection = effectiveSelection();
    return selection ? QStringLiteral("¥") + formatCents(selection->priceCents) : QStringLiteral("—");
}

bool PurchasePageController::payEnabled() const {
    // After a success, or while the order may still be paid, nothing is bought again until a package or a method
    // is picked.
    const auto phase = currentPhase();
    return !busy() && phase != AddonPurchasePhase::success && phase != AddonPurchasePhase::confirmationDeferred &&
           effectiveSelection().has_value();
}

QString PurchasePageController::payLabel() const {
    const bool app = appPayment();
    if (submitting())
        return app ? QStringLiteral("正在确认支付结果...") : QStringLiteral("正在确认付款...");
    if (!app)
        return QStringLiteral("点击付款或扫码完成购买");
    return m_method == PurchasePayMethod::wechat ? QStringLiteral("微信付款") : QStringLiteral("支付宝付款");
}

QString PurchasePageController::accountName() const {
    const auto held = account();
    // A nickname of blanks alone counts as missing and gets the fallback name, whose first
    // character then serves as the initial too.
    const QString name = held ? held->nickname.trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("当前账号") : name;
}

QString PurchasePageController::accountUid() const {
    const auto held = account();
    if (!held)
        return QStringLiteral("UID:--");
    // The user number is preferred; when it is missing or blank, the account id takes its place.
    const QString number = trimmed(held->userNo);
    return QStringLiteral("UID:") + (number.isEmpty() ? held->id : number);
}

QString PurchasePageController::accountAvatar() const {
    const auto held = account();
    return held ? trimmed(held->avatar) : QString();
}

QString PurchasePageController::accountInitial() const {
    return accountName().left(1);
}

void PurchasePageController::selectPackage(const QString& key) {
    if (busy())
        return;
    bool ok = false;
    const qint64 id = key.toLongLong(&ok);
    // A key that is not a number is ignored. A number unknown to the catalogue is accepted, and
    // effectiveSelection then answers with the first package.
    if (!ok)
        return;
    m_selected = id;
    // Runs even when the same package is picked again, so a second press on it also leaves a
    // success or deferred phase.
    m_controller->resetToIdle();
    emit changed();
}

void PurchasePageController::moveSelection(int step) {
    const AddonPackages catalogue = m_catalog.value.value_or(AddonPackages{});
    const auto selection = effectiveSelection();
    if (busy() || !selection)
        return;
    int index = 0;
    for (int i = 0; i < catalogue.size(); ++i) {
        if (catalogue.at(i).id == selection->id)
            index = i;
    }
    // The step stops at both ends and does not wrap: with three packages, +1 from index 2 stays at
    // 2. Nothing is selected then, so the purchase phase is not reset either.
    const int next = std::clamp(index + step, 0, int(catalogue.size()) - 1);
    if (next != index)
        selectPackage(QString::number(catalogue.at(next).id));
}

void PurchasePageController::choosePayMethod(const QString& method) {
    if (busy())
        return;
    // Any text other than "alipay" chooses WeChat.
    const PurchasePayMethod chosen =
        method == QLatin1String("alipay") ? PurchasePayMethod::alipay : PurchasePayMethod::wechat;
    // Unlike a package, the method already in use can be chosen again without resetting the phase.
    if (chosen == m_method)
        return;
    m_method = chosen;
    m_controller->resetToIdle();
    emit changed();
}

void PurchasePageController::pay() {
    // Repeats the phase checks of payEnabled, since QML can invoke this whatever the button shows.
    // A closed page starts nothing either.
    if (busy() || m_closed || currentPhase() == AddonPurchasePhase::success ||
        currentPhase() == AddonPurchasePhase::confirmationDeferred)
        return;
    const AddonPackages catalogue = m_catalog.value.value_or(AddonPackages{});
    // Nothing can be bought from an empty catalogue; the controller is given the reason as its
    // message, with loading asked before failure as in catalogMessage.
    if (catalogue.isEmpty()) {
        if (m_catalog.isLoading())
            m_controller->rejectWithMessage(QStringLiteral("加购包加载中，请稍后重试"));
        else if (m_catalog.hasError())
            m_controller->rejectWithMessage(QStringLiteral("加购包加载失败，请重试"));
        else
            m_controller->rejectWithMessage(QStringLiteral("暂无可购买的加购包"));
        return;
    }
    const auto selection = effectiveSelection();
    if (!selection) {
        m_controller->rejectWithMessage(QStringLiteral("所选加购包已失效，请重新选择"));
        return;
    }
    // The id and method are copied into the request, so later choices do not alter this purchase.
    // It runs detached, and its progress comes back through stateChanged.
    const AddonPurchaseRequest request{selection->id, payTypeOf(m_method)};
    runDetached(QStringLiteral("purchase_page.pay"), m_controller->purchase(request));
}

void PurchasePageController::retryCatalog() {
    // Reloads only a failed catalogue, and not during a submission, when the package being paid
    // for should stay on the page.
    if (busy() || !m_catalog.hasError())
        return;
    m_scope.read(addonPackagesReloadProvider)();
}

void PurchasePageController::close() {
    if (m_closed)
        return;
    // Set before the calls below, because they may signal state changes: from here on pay refuses
    // to start and onCatalogChanged no longer asks for a reload.
    m_closed = true;
    m_catalogReload.disarm();
    // A success has refreshed the account already.
    const bool paid = currentPhase() == AddonPurchasePhase::success;
    m_controller->cancel();
    m_controller->resetToIdle();
    // A code that was on screen may have been paid after the wait stopped: bring the balance and orders up to
    // date once.
    if (m_codeShown && !paid)
        runDetached(QStringLiteral("purchase_page.refresh_after_close"),
                    refreshAfterPayment(m_scope.read(addonRefreshersProvider)));
}

} // namespace mz
