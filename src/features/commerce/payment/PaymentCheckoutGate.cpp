/*
 * Protects an account from a second payment in two stages. The guard claims the account in the
 * in-flight registry and looks for a stored app payment; the reservation then marks the order's
 * key and stores the attempt before handing it out. The public methods pass the shared Parts to
 * free coroutines, so a running coroutine keeps them alive even if the gate is destroyed. A
 * successful guard or reservation leaves its registry entry in place, so its result has to be
 * given back to the matching release call.
 */
#include "features/commerce/payment/PaymentCheckoutGate.h"

#include "features/commerce/payment/PaymentCoordinator.h"
#include "features/commerce/payment/PaymentDiagnostics.h"
#include "features/commerce/payment/PaymentInFlightRegistry.h"

#include "core/async/Clock.h"
#include "core/scope/PlatformProviders.h"

#include <algorithm>

namespace mz {

struct PaymentCheckoutGate::Parts {
    std::shared_ptr<PaymentCoordinator> coordinator;
    std::shared_ptr<PaymentInFlightRegistry> registry;
    std::shared_ptr<const PaymentDiagnostics> diagnostics;
    // Borrowed: the clock must outlive the gate and any coroutine that still holds these Parts.
    const Clock* clock = nullptr;

    void storageFailed(PendingPaymentKind kind) const {
        PaymentDiagnosticFields fields;
        fields.source = PaymentDiagnosticSource::checkout;
        fields.kind = kind;
        diagnostics->record(PaymentDiagnosticEvent::attemptStorageFailed, fields);
    }
};

namespace {

using GateParts = PaymentCheckoutGate::Parts;
using GateAttempt = PaymentCheckoutGate::Attempt;

const QString signedOut = QStringLiteral("登录状态已失效，请重新登录");
const QString duplicate = QStringLiteral("已有支付订单待确认，请勿重复付款");

QCoro::Task<Result<std::optional<QString>>> guardTask(std::shared_ptr<GateParts> parts, std::optional<QString> account,
                                                      PendingPaymentKind kind, bool appPayment) {
    using Out = Result<std::optional<QString>>;
    // Succeeds with an empty key, which releaseGuard ignores, so a caller can release without
    // knowing which case it had.
    if (!appPayment)
        co_return Out(std::optional<QString>());
    // A missing account and a blank one both become the empty key. Trimming matters because the
    // store compares accounts exactly, against names it trimmed when decoding.
    const QString key = account.value_or(QString()).trimmed();
    if (key.isEmpty())
        co_return Out(UnauthorizedFailure(signedOut));
    // Claimed before the first suspension, so a second checkout for the account gets the conflict
    // even while the first still waits for the store. This return must not release the account, as
    // the entry belongs to the other checkout.
    if (!parts->registry->addAccount(key))
        co_return Out(ConflictFailure(duplicate));
    bool unreadable = false;
    PendingAttemptList stored;
    try {
        auto listing = parts->coordinator->listForAccount(key);
        stored = co_await std::move(listing);
    } catch (...) {
        unreadable = true;
    }
    // Without the listing an unconfirmed app payment can't be ruled out, so the checkout is
    // refused. The claim is given back first; otherwise the account's next app checkout would meet
    // the duplicate conflict.
    if (unreadable) {
        parts->registry->removeAccount(key);
        parts->storageFailed(kind);
        co_return Out(StorageFailure(QStringLiteral("无法安全读取待确认支付状态，请稍后重试")));
    }
    // A shown code may simply have been abandoned: only an app payment of unknown outcome holds the next one back.
    const bool appPending = std::any_of(stored.attempts.cbegin(), stored.attempts.cend(),
                                        [](const PendingPaymentAttempt& a) { return !a.code; });
    // The kind is not compared: a pending app payment of the account blocks the checkout whatever
    // it was for.
    if (appPending) {
        parts->registry->removeAccount(key);
        co_return Out(ConflictFailure(duplicate));
    }
    co_return Out(std::optional<QString>(key));
}

QCoro::Task<Result<GateAttempt>> reserveTask(std::shared_ptr<GateParts> parts, std::optional<QString> account,
                                             PendingPaymentKind kind, PaymentPrepay prepay) {
    // A shown code can be paid after its page closed or the app quit, so its order is recorded like an app
    // payment's: the recovery settles it (credited once, said once) when no checkout follows it any more.
    const bool code = std::holds_alternative<NativePaymentPayload>(prepay.payload);
    // An app payment needs both an app payload and the app trade type. Anything else that is no
    // code succeeds with an empty attempt: nothing is marked or stored, and the later release,
    // settle and clear calls do nothing with it.
    if (!code && (!isAppPayload(prepay.payload) || prepay.tradeType != PaymentTradeType::app))
        co_return Result<GateAttempt>(GateAttempt());
    const QString key = account.value_or(QString()).trimmed();
    if (key.isEmpty())
        co_return Result<GateAttempt>(UnauthorizedFailure(signedOut));
    PendingPaymentAttempt attempt{key, prepay.orderId, kind, parts->clock->now()};
    // The prepay names no expiry: the service's order lifetime bounds how long the code can be paid until an
    // answer of its order names the expiry (noteOrderExpiry).
    if (code) {
        attempt.code = true;
        // A code created at 10:00 gets 10:15 here; the store keeps it through the grace, until
        // 10:20.
        attempt.expiresAt = attempt.createdAt + PaymentCoordinator::codeOrderLifetime;
    }
    // Marked before the write, so the attempt is never in the store without a sign that a checkout
    // follows it.
    parts->registry->addKey(keyOf(attempt));
    std::optional<PendingAttemptAppend> appended;
    try {
        auto appending = parts->coordinator->append(attempt);
        appended = co_await std::move(appending);
    } catch (...) {
    }
    // Empty means that append threw, tooMany that it refused; both take the mark back.
    // alreadyStored goes on as a success, because an equal attempt is in the store then.
    if (!appended || *appended == PendingAttemptAppend::tooMany) {
        parts->registry->removeKey(keyOf(attempt));
        parts->storageFailed(kind);
        if (appended)
            co_return Result<GateAttempt>(OverloadedFailure(QStringLiteral("待确认订单过多，请稍后查看订单状态")));
        co_return Result<GateAttempt>(StorageFailure(QStringLiteral("无法安全保存支付状态，请重试")));
    }
    PaymentDiagnosticFields fields;
    fields.source = PaymentDiagnosticSource::checkout;
    fields.kind = kind;
    parts->diagnostics->record(PaymentDiagnosticEvent::attemptPersisted, fields);
    co_return Result<GateAttempt>(GateAttempt(attempt));
}

// Whether the attempt left the store (or was not there); a storage error is recorded, not raised.
QCoro::Task<bool> removeQuietly(std::shared_ptr<GateParts> parts, PendingPaymentAttempt attempt) {
    try {
        auto removing = parts->coordinator->remove(attempt);
        co_await std::move(removing);
        co_return true;
    } catch (...) {
    }
    parts->storageFailed(attempt.kind);
    co_return false;
}

QCoro::Task<> settleTask(std::shared_ptr<GateParts> parts, GateAttempt attempt, PaymentSessionStatus status) {
    // With a status that is no terminal failure the attempt stays stored, and if it is an app
    // payment it goes on blocking the account's next one.
    if (!attempt || !isTerminalFailure(status))
        co_return;
    auto removing = removeQuietly(parts, *attempt);
    co_await std::move(removing);
}

QCoro::Task<> noteExpiryTask(std::shared_ptr<GateParts> parts, PaymentAttemptKey key, TimePoint expiresAt) {
    try {
        auto setting = parts->coordinator->setCodeExpiry(key, expiresAt);
        // The returned bool is ignored: false means that nothing had to change, which is no
        // storage failure.
        co_await std::move(setting);
    } catch (...) {
        parts->storageFailed(key.kind);
    }
}

QCoro::Task<bool> clearTask(std::shared_ptr<GateParts> parts, GateAttempt attempt) {
    if (!attempt)
        co_return true;
    // Unlike settleTask, this looks at no status and passes the outcome on, so the caller learns
    // of a failed removal.
    auto removing = removeQuietly(parts, *attempt);
    co_return co_await std::move(removing);
}

} // namespace

PaymentCheckoutGate::PaymentCheckoutGate(std::shared_ptr<PaymentCoordinator> coordinator,
                                         std::shared_ptr<PaymentInFlightRegistry> registry,
                                         std::shared_ptr<const PaymentDiagnostics> diagnostics, const Clock& clock)
    : m_parts(std::make_shared<GateParts>()) {
    m_parts->coordinator = std::move(coordinator);
    m_parts->registry = std::move(registry);
    m_parts->diagnostics = std::move(diagnostics);
    m_parts->clock = &clock;
}

QCoro::Task<Result<std::optional<QString>>>
PaymentCheckoutGate::guardCheckout(std::optional<QString> account, PendingPaymentKind kind, bool appPayment) {
    return guardTask(m_parts, std::move(account), kind, appPayment);
}

void PaymentCheckoutGate::releaseGuard(const std::optional<QString>& key) {
    // Meant for one call per successful guard: the registry doesn't know who holds a claim, so a
    // late second call would end one taken since.
    if (key)
        m_parts->registry->removeAccount(*key);
}

QCoro::Task<Result<PaymentCheckoutGate::Attempt>>
PaymentCheckoutGate::reserveAttempt(std::optional<QString> account, PendingPaymentKind kind, PaymentPrepay prepay) {
    return reserveTask(m_parts, std::move(account), kind, std::move(prepay));
}

void PaymentCheckoutGate::releaseAttempt(const GateAttempt& attempt) {
    // Only the mark in memory goes; the stored attempt is not touched.
    if (attempt)
        m_parts->registry->removeKey(keyOf(*attempt));
}

QCoro::Task<> PaymentCheckoutGate::settleAttempt(GateAttempt attempt, PaymentSessionStatus status) {
    return settleTask(m_parts, std::move(attempt), status);
}

QCoro::Task<> PaymentCheckoutGate::noteOrderExpiry(std::optional<QString> account, PendingPaymentKind kind,
                                                   qint64 orderId, TimePoint expiresAt) {
    const QString key = account.value_or(QString()).trimmed();
    // No account means no stored attempt to find, so a task that does nothing is returned. The
    // lambda captures nothing, so its coroutine doesn't depend on the temporary closure.
    if (key.isEmpty())
        return []() -> QCoro::Task<> { co_return; }();
    return noteExpiryTask(m_parts, PaymentAttemptKey{key, kind, orderId}, expiresAt);
}

QCoro::Task<bool> PaymentCheckoutGate::clearAttempt(GateAttempt attempt) {
    return clearTask(m_parts, std::move(attempt));
}

const Provider<std::shared_ptr<PaymentCheckoutGate>> paymentCheckoutGateProvider{
    "paymentCheckoutGateProvider", [](Ref& ref) {
        return std::make_shared<PaymentCheckoutGate>(ref.watch(paymentCoordinatorProvider),
                                                     ref.watch(paymentInFlightRegistryProvider),
                                                     ref.watch(paymentDiagnosticsProvider), *ref.watch(clockProvider));
    }};

} // namespace mz
