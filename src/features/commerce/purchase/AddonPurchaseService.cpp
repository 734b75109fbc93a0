/*
 * Carries one add-on purchase from the gate's guard through the checkout to the refresh of the
 * account's data and the clearing of the stored attempt. The steps share one Parts object, which
 * the running coroutines hold by shared_ptr. Between steps the run checks whether the caller has
 * lost interest and whether the signed-in identity still equals the one held in Parts, and goes no
 * further if either has happened. Once the guard is granted, its key is released whether the steps
 * return or throw.
 */
#include "features/commerce/purchase/AddonPurchaseService.h"

#include "features/commerce/data/AddonPackageRepo.h"
#include "features/commerce/payment/PaymentCheckoutGate.h"
#include "features/commerce/payment/PaymentDiagnostics.h"
#include "features/commerce/payment/PaymentLauncher.h"

#include "core/scope/PlatformProviders.h"

#include <exception>

namespace mz {

namespace {

using Parts = AddonPurchaseService::Parts;

// The repo is taken by value so that the coroutine's frame keeps it alive across the await. A
// failure is passed on unchanged; an answer is converted to the snapshot type the checkout asks
// for.
QCoro::Task<Result<PaymentStatusSnapshot>> querySnapshot(std::shared_ptr<AddonPackageRepo> repo, qint64 orderId) {
    auto querying = repo->querySession(orderId);
    Result<AddonOrderStatus> answered = co_await std::move(querying);
    if (answered.isFailure())
        co_return Result<PaymentStatusSnapshot>(answered.failure());
    co_return Result<PaymentStatusSnapshot>(static_cast<PaymentStatusSnapshot>(answered.value()));
}

// A shown code's order can be paid until the expiry its answer names: the stored code keeps that one.
QCoro::Task<Result<PaymentStatusSnapshot>> queryNotingExpiry(std::shared_ptr<AddonPackageRepo> repo,
                                                             std::shared_ptr<PaymentCheckoutGate> gate,
                                                             std::optional<QString> account, qint64 orderId) {
    auto querying = querySnapshot(repo, orderId);
    Result<PaymentStatusSnapshot> answered = co_await std::move(querying);
    // Only a successful answer that names an expiry is noted. The note is awaited before the
    // answer goes back, so the checkout acts on a status after the noting has ended; what the
    // noting returns does not alter the answer.
    if (answered.isSuccess() && answered.value().expiredAt && gate) {
        auto noting = gate->noteOrderExpiry(account, PendingPaymentKind::addon, orderId, *answered.value().expiredAt);
        co_await std::move(noting);
    }
    co_return answered;
}

// Compares the whole identity, not just the user id. Signed out then and now counts as unchanged,
// while a Parts with no currentIdentity function counts as changed, so guardedPurchase returns
// before any order is created.
bool identityChanged(const Parts& parts) {
    return !parts.currentIdentity || parts.currentIdentity() != parts.identity;
}

// Binds the checkout's callbacks to the repo and the gate. They own the shared pointers they use
// but hold Parts weakly, so a callback kept after the run does not prolong the life of Parts.
PaymentCheckoutInputs checkoutInputs(std::shared_ptr<Parts> parts, AddonPurchaseRequest request, PaymentTradeType trade,
                                     std::function<bool()> isStale,
                                     std::function<void(const PaymentPrepay&)> onPrepay) {
    auto repo = parts->repo;
    auto gate = parts->gate;
    // Fixed here for the whole run: the reservation and the expiry note go under this account even
    // if another user signs in meanwhile. It is derived just as the guard's account is in
    // runAddonPurchase, so the two agree.
    const std::optional<QString> account =
        parts->identity ? std::optional<QString>(parts->identity->userId) : std::nullopt;
    PaymentCheckoutInputs in;
    in.kind = PendingPaymentKind::addon;
    in.createOrder = [repo, request, trade]() { return repo->createSession(request, trade); };
    in.reserve = [gate, account](PaymentPrepay prepay) {
        return gate->reserveAttempt(account, PendingPaymentKind::addon, std::move(prepay));
    };
    in.onPrepay = std::move(onPrepay);
    in.launcher = parts->launcher;
    in.query = [repo, gate, account](qint64 orderId) { return queryNotingExpiry(repo, gate, account, orderId); };
    in.onStatus = [gate](PaymentPrepay, PaymentCheckoutInputs::Attempt attempt, PaymentSessionStatus status) {
        return gate->settleAttempt(std::move(attempt), status);
    };
    in.release = [gate](const PaymentCheckoutInputs::Attempt& attempt) { gate->releaseAttempt(attempt); };
    std::weak_ptr<Parts> weak = parts;
    // Stops for a stale caller as well as for a changed identity, while accountChanged below
    // reports the identity alone, so the two can differ when only the page has gone. With Parts
    // gone both answer true.
    in.shouldStop = [weak, isStale]() {
        auto held = weak.lock();
        return !held || isStale() || identityChanged(*held);
    };
    in.accountChanged = [weak]() {
        auto held = weak.lock();
        return !held || identityChanged(*held);
    };
    in.delay = parts->schedule.delay;
    in.baseDelay = parts->schedule.baseDelay;
    in.maxDelay = parts->schedule.maxDelay;
    in.queryLimit = parts->schedule.queryLimit;
    in.diagnostics = parts->diagnostics;
    // The raw pointer is captured, so the clock has to outlive these inputs. Without a clock,
    // `now` stays empty.
    if (const Clock* clock = parts->clock)
        in.now = [clock]() { return clock->now(); };
    return in;
}

// Steps after the guard, run while the guard's key is held.
QCoro::Task<AddonPurchaseRun> guardedPurchase(std::shared_ptr<Parts> parts, AddonPurchaseRequest request,
                                              PaymentTradeType trade, std::function<bool()> isStale,
                                              std::function<void(const PaymentPrepay&)> onPrepay) {
    AddonPurchaseRun run{PaymentCheckoutAbandoned{}, std::nullopt};
    // The guard was awaited before this point, so the page or the account may have changed;
    // leaving here gives the abandoned outcome without creating an order.
    if (isStale() || identityChanged(*parts))
        co_return run;
    PaymentCheckoutInputs inputs = checkoutInputs(parts, request, trade, isStale, std::move(onPrepay));
    auto checking = runPaymentCheckout(std::move(inputs));
    run.outcome = co_await std::move(checking);
    const auto* paid = std::get_if<PaymentCheckoutPaid>(&run.outcome);
    // A paid order that is no longer wanted keeps its paid outcome but gets no refresh, and its
    // attempt is not cleared.
    if (!paid || isStale() || identityChanged(*parts))
        co_return run;
    const PaymentCheckoutPaid settled = *paid;
    auto refreshing = refreshAfterPayment(parts->refreshers);
    run.refresh = co_await std::move(refreshing);
    // An incomplete refresh keeps the attempt, so the recovery refreshes again later.
    if (run.refresh == PurchaseRefreshResult::complete && !isStale() && !identityChanged(*parts)) {
        // The checks are repeated above because the refresh was awaited: a user switch during it
        // leaves the attempt in place.
        auto clearing = parts->gate->clearAttempt(settled.attempt);
        co_await std::move(clearing);
    }
    co_return run;
}

} // namespace

QCoro::Task<AddonPurchaseRun>
AddonPurchaseService::runAddonPurchase(AddonPurchaseRequest request, std::function<bool()> isStale,
                                       std::function<void(const PaymentPrepay&)> onPrepay) {
    // From here on the run uses this local pointer and not `this`, so the service object may go
    // while the coroutine is suspended.
    std::shared_ptr<Parts> parts = m_parts;
    const PaymentTradeType trade = tradeTypeFor(request.payType, parts->capabilities);
    const std::optional<QString> account =
        parts->identity ? std::optional<QString>(parts->identity->userId) : std::nullopt;
    const bool appPayment = trade == PaymentTradeType::app;
    auto guarding = parts->gate->guardCheckout(account, PendingPaymentKind::addon, appPayment);
    Result<std::optional<QString>> guarded = co_await std::move(guarding);
    // No key was granted, so there is nothing to release. The gate's failure travels with the
    // reason, which lets paymentOutcomeMessage choose a text by its kind.
    if (guarded.isFailure()) {
        PaymentCheckoutFailed failed;
        failed.reason = PaymentOutcomeReason::serviceUnavailable;
        failed.failure = guarded.failure();
        co_return AddonPurchaseRun{failed, std::nullopt};
    }
    const std::optional<QString> key = guarded.value();
    // The exception is held until the key has been released, so success and failure share one
    // release. Without this a throwing step would leave the key held.
    std::exception_ptr error;
    AddonPurchaseRun run{PaymentCheckoutAbandoned{}, std::nullopt};
    try {
        auto purchasing = guardedPurchase(parts, request, trade, std::move(isStale), std::move(onPrepay));
        run = co_await std::move(purchasing);
    } catch (...) {
        error = std::current_exception();
    }
    parts->gate->releaseGuard(key);
    if (error)
        std::rethrow_exception(error);
    co_return run;
}

const Provider<std::shared_ptr<AddonPurchaseService>> addonPurchaseServiceProvider{
    "addonPurchaseServiceProvider", [](Ref& ref) {
        Parts parts;
        parts.repo = ref.watch(addonPackageRepoProvider);
        parts.launcher = ref.watch(paymentLauncherProvider);
        parts.schedule = ref.watch(paymentConfirmationScheduleProvider);
        parts.refreshers = ref.watch(addonRefreshersProvider);
        parts.capabilities = ref.watch(paymentAppCapabilitiesProvider);
        parts.identity = ref.watch(sessionIdentityProvider);
        // `identity` is the value at the time the service is built, while currentIdentity reads
        // the scope at each call; identityChanged relies on that difference. The scope is captured
        // as a raw pointer and must outlive the calls.
        Scope* scope = &ref.scope();
        parts.currentIdentity = [scope]() { return scope->read(sessionIdentityProvider); };
        parts.gate = ref.watch(paymentCheckoutGateProvider);
        parts.diagnostics = ref.watch(paymentDiagnosticsProvider);
        parts.clock = ref.watch(clockProvider);
        return std::make_shared<AddonPurchaseService>(std::move(parts));
    }};

} // namespace mz
