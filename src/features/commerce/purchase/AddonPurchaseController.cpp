/*
 * Runs one add-on purchase at a time and keeps the state the page shows. purchaseTask moves the
 * state to submitting, awaits the purchase service and applies the outcome only if the purchase is
 * still current. Its coroutine shares Data with the controller, so it can finish after the
 * controller is gone; the counter, the disposed flag and the session identity together decide
 * whether a result still counts. An outcome other than paid can also start a recovery of recorded
 * orders, which may later move an unconfirmed purchase to success or back to idle.
 */
#include "features/commerce/purchase/AddonPurchaseController.h"

#include "features/commerce/purchase/AddonPurchaseService.h"
#include "features/commerce/purchase/PaymentOutcomeMessage.h"

#include "features/commerce/api/PendingPaymentRecovery.h"
#include "features/commerce/payment/PaymentRecoveryService.h"

#include "core/async/Detached.h"

namespace mz {

namespace {

using Data = AddonPurchaseController::Data;

// The order may still be paid on the phone; the user is told where to find it rather than that it failed.
const QString cancelledMessage = QStringLiteral("已停止等待支付结果，如已付款可在订单中查看");
const QString partialRefreshMessage = QStringLiteral("支付成功，部分账户数据刷新失败，请稍后手动刷新");

// What the recovery found of the order the page shows as unconfirmed: paid shows the page's success, an order that
// ended unpaid returns the page to choosing. Anything else (a new purchase, a pick, a close) has moved on already.
QCoro::Task<> followUnconfirmed(std::weak_ptr<Data> weak, std::shared_ptr<PaymentRecoveryService> service,
                                SessionIdentity identity, std::function<bool()> stillWanted, int number,
                                qint64 orderId) {
    std::optional<PaymentSessionStatus> status;
    // A failed recovery is swallowed and leaves status empty, so the page keeps showing the order
    // as unconfirmed.
    try {
        auto recovering =
            service->recover(identity.sessionEpoch, identity.userId, stillWanted, PaymentDiagnosticSource::checkout);
        const PaymentRecoveryResult result = co_await std::move(recovering);
        if (const auto found = result.settled.constFind(orderId); found != result.settled.constEnd())
            status = *found;
    } catch (...) {
    }
    // Locked only after the await, so a slow recovery does not keep Data alive. The null test must
    // come before isPurchaseStale, which takes a dereferenced Data.
    auto held = weak.lock();
    if (!status || !held || isPurchaseStale(*held, number, identity) ||
        held->state.phase != AddonPurchasePhase::confirmationDeferred || !held->state.prepay ||
        held->state.prepay->orderId != orderId)
        co_return;
    if (*status == PaymentSessionStatus::paid)
        held->set(AddonPurchaseState{AddonPurchasePhase::success, std::nullopt, held->state.prepay});
    else if (isTerminalFailure(*status))
        held->set(AddonPurchaseState{});
}

// An order left unconfirmed when its checkout ended (the page closed, the wait ended first) may still be paid: the
// recovery of recorded orders settles it, crediting and saying a late payment once.
void recoverUnconfirmed(const std::shared_ptr<Data>& data, const std::optional<SessionIdentity>& identity, int number,
                        std::optional<qint64> orderId) {
    if (!identity || data->disposed)
        return;
    std::weak_ptr<Data> weak = data;
    // Used by both detached runs. It compares the identity but not the purchase counter, so the
    // recovery stays wanted after a cancel or a new purchase, and stops being wanted after an
    // account change or dispose.
    std::function<bool()> stillWanted = [weak, identity]() {
        auto held = weak.lock();
        return held && !held->disposed && held->scope->read(sessionIdentityProvider) == identity;
    };
    if (!stillWanted())
        return;
    const std::shared_ptr<PendingPaymentRecovery> recovery = data->scope->read(pendingPaymentRecoveryProvider);
    runDetached(QStringLiteral("addon_purchase.recover_unconfirmed"),
                recovery->runPendingPaymentRecovery(*identity, PaymentDiagnosticSource::checkout, stillWanted));
    // Shares the run just started, for its outcome of this order.
    if (orderId)
        runDetached(QStringLiteral("addon_purchase.follow_unconfirmed"),
                    followUnconfirmed(weak, data->scope->read(paymentRecoveryServiceProvider), *identity,
                                      std::move(stillWanted), number, *orderId));
}

QCoro::Task<bool> purchaseTask(std::shared_ptr<Data> data, AddonPurchaseRequest request) {
    if (data->disposed || data->state.phase == AddonPurchasePhase::submitting)
        co_return false;
    const std::optional<SessionIdentity> identity = data->scope->read(sessionIdentityProvider);
    // Example: this purchase takes number 1, cancel raises the counter to 2, and when the service
    // returns, 1 no longer matches 2, so the result is dropped.
    const int number = ++data->counter;
    data->set(AddonPurchaseState{AddonPurchasePhase::submitting, std::nullopt, std::nullopt});
    std::weak_ptr<Data> weak = data;
    auto isStale = [weak, number, identity]() {
        auto held = weak.lock();
        return !held || isPurchaseStale(*held, number, identity);
    };
    auto onPrepay = [weak, isStale](const PaymentPrepay& prepay) {
        // Publishes the order while the phase is still submitting; cancel carries this prepay over
        // into the cancelled state.
        auto held = weak.lock();
        if (held && !isStale())
            held->set(AddonPurchaseState{AddonPurchasePhase::submitting, std::nullopt, prepay});
    };
    auto service = data->scope->read(addonPurchaseServiceProvider);
    auto running = service->runAddonPurchase(request, isStale, onPrepay);
    const AddonPurchaseRun run = co_await std::move(running);
    // Comes before the stale check because a cancelled purchase is stale, yet its order may still
    // be paid and needs the recovery. Only a deferred outcome names an order for the page to
    // follow.
    if (!std::holds_alternative<PaymentCheckoutPaid>(run.outcome)) {
        const auto* deferred = std::get_if<PaymentCheckoutDeferred>(&run.outcome);
        recoverUnconfirmed(data, identity, number,
                           deferred ? std::optional<qint64>(deferred->prepay.orderId) : std::nullopt);
    }
    if (isStale())
        co_return false;
    if (const auto* deferred = std::get_if<PaymentCheckoutDeferred>(&run.outcome)) {
        data->set(AddonPurchaseState{AddonPurchasePhase::confirmationDeferred, paymentOutcomeMessage(deferred->reason),
                                     deferred->prepay});
        co_return false;
    }
    if (const auto* failed = std::get_if<PaymentCheckoutFailed>(&run.outcome)) {
        data->set(AddonPurchaseState{AddonPurchasePhase::failure,
                                     paymentOutcomeMessage(failed->reason, failed->failure), failed->prepay});
        co_return false;
    }
    if (const auto* paid = std::get_if<PaymentCheckoutPaid>(&run.outcome)) {
        std::optional<QString> message;
        // The payment stands when a refresh fails: the phase is still success and the result true,
        // and only the message differs.
        if (run.refresh == PurchaseRefreshResult::incomplete)
            message = partialRefreshMessage;
        data->set(AddonPurchaseState{AddonPurchasePhase::success, message, paid->prepay});
        co_return true;
    }
    // Abandoned: whatever made it stale has set the state already.
    co_return false;
}

} // namespace

QString toString(AddonPurchasePhase phase) {
    switch (phase) {
    case AddonPurchasePhase::idle:
        return QStringLiteral("AddonPurchasePhase.idle");
    case AddonPurchasePhase::submitting:
        return QStringLiteral("AddonPurchasePhase.submitting");
    case AddonPurchasePhase::confirmationDeferred:
        return QStringLiteral("AddonPurchasePhase.confirmationDeferred");
    case AddonPurchasePhase::success:
        return QStringLiteral("AddonPurchasePhase.success");
    case AddonPurchasePhase::failure:
        return QStringLiteral("AddonPurchasePhase.failure");
    case AddonPurchasePhase::cancelled:
        return QStringLiteral("AddonPurchasePhase.cancelled");
    }
    return {};
}

void Data::set(AddonPurchaseState next) {
    // An equal state emits nothing. Otherwise the new state is stored before the signal, so a slot
    // that reads state() sees it. After dispose, owner is null and changes stay silent.
    if (state == next)
        return;
    state = std::move(next);
    if (owner)
        emit owner->stateChanged();
}

bool isPurchaseStale(const Data& data, int number, const std::optional<SessionIdentity>& identity) {
    // disposed is tested first, so the scope is not read once the controller has been disposed of.
    return data.disposed || data.counter != number || data.scope->read(sessionIdentityProvider) != identity;
}

AddonPurchaseController::AddonPurchaseController(Scope& scope) : m_data(std::make_shared<Data>()) {
    m_data->scope = &scope;
    m_data->owner = this;
}

QCoro::Task<bool> AddonPurchaseController::purchase(AddonPurchaseRequest request) {
    return purchaseTask(m_data, request);
}

void AddonPurchaseController::cancel() {
    if (m_data->state.phase != AddonPurchasePhase::submitting)
        return;
    // Makes the running purchase stale. The purchase is not aborted here, but its later result
    // cannot overwrite the cancelled state.
    ++m_data->counter;
    m_data->set(AddonPurchaseState{AddonPurchasePhase::cancelled, cancelledMessage, m_data->state.prepay});
}

void AddonPurchaseController::resetToIdle() {
    // Ignored while submitting, because an idle state would let purchase start a second run beside
    // the first.
    if (m_data->state.phase != AddonPurchasePhase::submitting)
        m_data->set(AddonPurchaseState{});
}

void AddonPurchaseController::rejectWithMessage(const QString& message) {
    if (m_data->state.phase != AddonPurchasePhase::submitting)
        m_data->set(AddonPurchaseState{AddonPurchasePhase::failure, message, std::nullopt});
}

void AddonPurchaseController::identityChanged() {
    // The counter catches what comparing identities alone would miss: after a switch away and back
    // to an equal identity, the old purchase is still stale. The fresh state also removes the
    // former account's message and prepay.
    ++m_data->counter;
    m_data->set(AddonPurchaseState{});
}

void AddonPurchaseController::dispose() {
    // A running purchaseTask can keep Data alive longer than the controller, so the flag makes
    // later results stale and clearing owner prevents a signal on a destroyed object.
    m_data->disposed = true;
    m_data->owner = nullptr;
}

const Provider<std::shared_ptr<AddonPurchaseController>> addonPurchaseControllerProvider{
    "addonPurchaseControllerProvider", [](Ref& ref) {
        auto controller = std::make_shared<AddonPurchaseController>(ref.scope());
        // Both callbacks below hold the controller weakly, so they do not extend its life.
        std::weak_ptr<AddonPurchaseController> weak = controller;
        ref.listen<std::optional<SessionIdentity>>(
            sessionIdentityProvider,
            [weak](const std::optional<SessionIdentity>& previous, const std::optional<SessionIdentity>& next) {
                if (previous == next)
                    return;
                if (auto held = weak.lock())
                    held->identityChanged();
            });
        ref.onDispose([weak] {
            if (auto held = weak.lock())
                held->dispose();
        });
        return controller;
    }};

} // namespace mz
