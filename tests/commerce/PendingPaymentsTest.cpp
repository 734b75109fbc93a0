/*
 * Exercises how payments awaiting confirmation are stored, guarded against a second payment and
 * settled by recovery runs. The coordinator keeps the encoded list of attempts in secure storage,
 * the gate stands before it at checkout, and the recovery service queries the stored orders,
 * refreshes balance and orders after a payment and removes settled attempts. Payments wires them
 * through one Scope, so they share storage, clock and in-flight registry. A test prepares the
 * stored list and scripted statuses first, starts the work and then advances the clock until it is
 * done.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "CommerceTestDoubles.h"

#include "features/commerce/data/AddonPackageRepo.h"
#include "features/commerce/payment/PaymentCheckoutGate.h"
#include "features/commerce/payment/PaymentCoordinator.h"
#include "features/commerce/payment/PaymentInFlightRegistry.h"
#include "features/commerce/payment/PaymentRecoveryService.h"
#include "features/commerce/payment/PurchaseRefresh.h"

#include "core/async/UtcTime.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/FailingSecureStorageBackend.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "core/storage/StorageKeys.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// The order query answers each order's scripted statuses in turn (the last one again), or a failure for an order
// without any.
class ScriptedAddonRepo final : public AddonPackageRepo {
public:
    QHash<qint64, QList<PaymentSessionStatus>> statuses;
    // Order ids in the sequence they were asked for, failed queries included, so tests can check
    // both pace and order.
    QList<qint64> queried;
    QCoro::Task<Result<AddonPackages>> getPackages() override { co_return AddonPackages(); }
    QCoro::Task<Result<PaymentPrepay>> createSession(AddonPurchaseRequest, PaymentTradeType) override {
        // The tests here don't create orders; a stray call gets a failure rather than a usable
        // prepay.
        co_return Result<PaymentPrepay>(UnexpectedFailure(QStringLiteral("unused")));
    }
    QCoro::Task<Result<AddonOrderStatus>> querySession(qint64 orderId) override {
        queried.append(orderId);
        // operator[] inserts an empty list for an order without a script, and that empty list then
        // selects the failure below.
        auto& list = statuses[orderId];
        if (list.isEmpty())
            co_return Result<AddonOrderStatus>(NetworkFailure(QStringLiteral("offline")));
        AddonOrderStatus status;
        status.orderId = orderId;
        // With {pending, paid} the answers are pending, paid, paid and so on: an entry is consumed
        // only while another follows it.
        status.status = list.size() > 1 ? list.takeFirst() : list.first();
        co_return Result<AddonOrderStatus>(status);
    }
};

// Takes pointers because a coroutine copies its parameters into its frame: the count must land in
// the fixture, and fails is read when the refresh runs. The count rises before the throw, so
// failed refreshes are counted too.
QCoro::Task<> countRefresh(int* count, bool* fails) {
    ++*count;
    if (*fails)
        throw StateError(QStringLiteral("balance: 网络连接失败，请检查网络后重试"));
    co_return;
}

struct Payments {
    ManualClock clock;
    CaughtBreadcrumbs crumbs;
    // Wraps an in-memory backend, reached through inner(), and can be told to fail reads or
    // writes.
    std::shared_ptr<FailingSecureStorageBackend> secrets = std::make_shared<FailingSecureStorageBackend>();
    std::shared_ptr<SecureStorage> storage =
        std::make_shared<SecureStorage>(secrets, [](const QString&) { return true; });
    std::shared_ptr<ScriptedAddonRepo> repo = std::make_shared<ScriptedAddonRepo>();
    int balanceRefreshes = 0;
    int ordersRefreshes = 0;
    bool balanceFails = false;
    bool ordersFails = false;
    // Declared last and so destroyed first, while the clock, the repo and the counters that its
    // overrides point to still exist.
    Scope scope{{
        secureStorageProvider.overrideWithValue(storage),
        clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)),
        timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)),
        addonPackageRepoProvider.overrideWithValue(std::static_pointer_cast<AddonPackageRepo>(repo)),
        balanceRefresherProvider.overrideWith([this](Ref&) -> PurchaseRefresher {
            // A plain lambda that returns the task, not a coroutine itself: a coroutine lambda
            // would lose its captures once the lambda object is gone.
            return [this]() { return countRefresh(&balanceRefreshes, &balanceFails); };
        }),
        ordersRefresherProvider.overrideWith([this](Ref&) -> PurchaseRefresher {
            return [this]() { return countRefresh(&ordersRefreshes, &ordersFails); };
        }),
    }};

    // Times start 29,000,000 minutes after the clock's epoch and minute moves them on, which sets
    // the age of attempts relative to each other. Whole minutes survive the stored text with its
    // milliseconds, so a decoded attempt compares equal to the one built here.
    PendingPaymentAttempt attempt(qint64 orderId, const QString& account = QStringLiteral("42"), int minute = 0) {
        return PendingPaymentAttempt{account, orderId, PendingPaymentKind::addon,
                                     TimePoint(std::chrono::minutes(29'000'000 + minute))};
    }
    // A shown code of that minute, payable for the service's order lifetime.
    PendingPaymentAttempt code(qint64 orderId, int minute) {
        // Built from attempt(), so a code and an app payment of the same minute differ only in
        // code and expiresAt.
        PendingPaymentAttempt shown = attempt(orderId, QStringLiteral("42"), minute);
        shown.code = true;
        shown.expiresAt = shown.createdAt + PaymentCoordinator::codeOrderLifetime;
        return shown;
    }
    // Writes straight to the inner backend and replaces the whole list. The wrapper's scripted
    // failures and its record of calls are bypassed, so preparing a test leaves no trace in them.
    void store(const QList<PendingPaymentAttempt>& attempts) {
        std::static_pointer_cast<InMemorySecureStorageBackend>(secrets->inner())
            ->set(storageKeys::pendingPaymentAttempts, encodePendingAttempts(attempts));
    }
    // Reads past the wrapper as well, so the content can be checked even while reads are set to
    // fail.
    QString stored() const {
        return std::static_pointer_cast<InMemorySecureStorageBackend>(secrets->inner())
            ->entries()
            .value(storageKeys::pendingPaymentAttempts);
    }
    QList<PendingPaymentAttempt> storedAttempts() const { return decodePendingAttempts(stored()).attempts; }
    std::shared_ptr<PaymentCoordinator> coordinator() { return scope.read(paymentCoordinatorProvider); }
    std::shared_ptr<PaymentCheckoutGate> gate() { return scope.read(paymentCheckoutGateProvider); }

    // Only starts the run; it makes progress as the test advances the clock. The wanted callback
    // is how a test tells the service that the account is no longer the current one.
    std::shared_ptr<Running<PaymentRecoveryResult>> recover(
        std::function<bool()> wanted = [] { return true; }, const QString& account = QStringLiteral("42")) {
        return startRunning(scope.read(paymentRecoveryServiceProvider)
                                ->recover(1, account, std::move(wanted), PaymentDiagnosticSource::startup));
    }
    // Advances in steps of one second, so timers set along the way get their turn. 400 s is longer
    // than a run needs to give up on an app payment that stays pending, and the bound keeps a
    // stuck run from looping forever. Callers still have to check done where that matters.
    void settle(const std::shared_ptr<Running<PaymentRecoveryResult>>& run) {
        for (int i = 0; i < 400 && !run->done; ++i)
            clock.advance(1s);
    }
};

} // namespace

class PendingPaymentsTest : public QObject {
    Q_OBJECT

private slots:
    void theStoredFormKeepsItsKeys() {
        Payments p;
        const auto attempt = p.attempt(7);
        // Compares the complete text, so a renamed key, another key order or an added field for a
        // plain app payment is noticed. Lists already stored on a device depend on these keys.
        QCOMPARE(encodePendingAttempts({attempt}),
                 QStringLiteral("[{\"version\":1,\"account\":\"42\",\"order_id\":7,\"kind\":\"addon\","
                                "\"created_at_utc\":\"") +
                     formatUtcIso8601(attempt.createdAt) + QStringLiteral("\"}]"));
        QVERIFY(formatUtcIso8601(attempt.createdAt).endsWith(QLatin1String(".000Z")));
    }

    void unreadableStoresAreCleaned_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rewritten");
        QTest::addColumn<int>("dropped");
        // Text that isn't a list counts as one dropped entry, whatever it contained.
        QTest::newRow("not json") << "{oops"
                                  << "[]" << 1;
        QTest::newRow("an object") << "{\"a\":1}"
                                   << "[]" << 1;
        QTest::newRow("version 2") << "[{\"version\":2,\"account\":\"42\",\"order_id\":7,\"kind\":\"addon\","
                                      "\"created_at_utc\":\"2026-01-01T00:00:00.000Z\"}]"
                                   << "[]" << 1;
        QTest::newRow("unknown kind") << "[{\"version\":1,\"account\":\"42\",\"order_id\":7,\"kind\":\"vip\","
                                         "\"created_at_utc\":\"2026-01-01T00:00:00.000Z\"}]"
                                      << "[]" << 1;
        QTest::newRow("no time") << "[{\"version\":1,\"account\":\"42\",\"order_id\":7,\"kind\":\"addon\"}]"
                                 << "[]" << 1;
        // Numbers given as text, blanks around the account and a time with an offset are accepted:
        // 08:00 at +08:00 is the 00:00 UTC expected below. As nothing is dropped, the text is left
        // as it was and not rewritten in the normal form.
        QTest::newRow("lenient numbers") << "[{\"version\":\"1\",\"account\":\" 42 \",\"order_id\":\"7\","
                                            "\"kind\":\"addon\",\"created_at_utc\":\"2026-01-01T08:00:00+08:00\"}]"
                                         << "unchanged" << 0;
    }
    void unreadableStoresAreCleaned() {
        QFETCH(QString, text);
        QFETCH(QString, rewritten);
        QFETCH(int, dropped);
        Payments p;
        std::static_pointer_cast<InMemorySecureStorageBackend>(p.secrets->inner())
            ->set(storageKeys::pendingPaymentAttempts, text);
        // Listing is also what cleans the store: entries that can't be read are counted in dropped
        // and the list is written back without them.
        const PendingAttemptList listed = await(p.coordinator()->listForAccount(QStringLiteral("42")));
        QCOMPARE(listed.dropped, dropped);
        QCOMPARE(p.stored(), rewritten == QLatin1String("unchanged") ? text : rewritten);
        if (dropped == 0) {
            const PendingPaymentAttempt expected{QStringLiteral("42"), 7, PendingPaymentKind::addon,
                                                 *parseUtcIso8601(u"2026-01-01T00:00:00Z")};
            QCOMPARE(listed.attempts, QList<PendingPaymentAttempt>{expected});
        }
    }

    void aTwentyFirstAttemptIsRefused() {
        Payments p;
        QList<PendingPaymentAttempt> twenty;
        for (int i = 1; i <= 20; ++i)
            twenty.append(p.attempt(i, QStringLiteral("42"), i));
        p.store(twenty);
        const QString before = p.stored();
        // An attempt already in the list is recognised before the limit of 20 applies; in the
        // other order a full list would refuse it too.
        QCOMPARE(await(p.coordinator()->append(p.attempt(5, QStringLiteral("42"), 5))),
                 PendingAttemptAppend::alreadyStored);
        // Order 21 is new and the list is full, so the reservation fails. No older attempt is
        // pushed out to make room, which the comparison with before confirms.
        const auto reserved =
            await(p.gate()->reserveAttempt(QStringLiteral("42"), PendingPaymentKind::addon,
                                           appPrepayOf(21, AlipayAppPaymentPayload{QStringLiteral("o")})));
        QVERIFY(reserved.isFailure());
        QCOMPARE(reserved.failure(),
                 AppFailure(OverloadedFailure(QStringLiteral("待确认订单过多，请稍后查看订单状态"))));
        QCOMPARE(p.stored(), before);
        QCOMPARE(p.crumbs.named(QStringLiteral("attempt_storage_failed")).size(), 1);
        // The refused reservation must leave no key behind, or order 21 would count as followed by
        // a checkout that never took place.
        QVERIFY(!p.scope.read(paymentInFlightRegistryProvider)
                     ->containsKey(PaymentAttemptKey{QStringLiteral("42"), PendingPaymentKind::addon, 21}));
    }

    void theGateKeepsAppPaymentsApart() {
        Payments p;
        auto gate = p.gate();
        // A native checkout needs no account: it succeeds with an empty value, leaving nothing to
        // release, and doesn't touch the storage.
        const auto native = await(gate->guardCheckout(std::nullopt, PendingPaymentKind::addon, false));
        QVERIFY(native.isSuccess() && !native.value());
        QVERIFY(p.secrets->calls().isEmpty());
        QCOMPARE(await(gate->guardCheckout(QStringLiteral(" "), PendingPaymentKind::addon, true)).failure(),
                 AppFailure(UnauthorizedFailure(QStringLiteral("登录状态已失效，请重新登录"))));
        // The account is trimmed, and the returned value is what releaseGuard needs later.
        const auto first = await(gate->guardCheckout(QStringLiteral(" 42 "), PendingPaymentKind::addon, true));
        QCOMPARE(first.value(), std::optional<QString>(QStringLiteral("42")));
        // Nothing is stored yet, so this conflict comes from the guard that the first call still
        // holds.
        QCOMPARE(await(gate->guardCheckout(QStringLiteral("42"), PendingPaymentKind::addon, true)).failure(),
                 AppFailure(ConflictFailure(QStringLiteral("已有支付订单待确认，请勿重复付款"))));
        gate->releaseGuard(first.value());
        // With the guard released, the same conflict must now come from the stored attempt.
        p.store({p.attempt(3)});
        QCOMPARE(await(gate->guardCheckout(QStringLiteral("42"), PendingPaymentKind::addon, true)).failure(),
                 AppFailure(ConflictFailure(QStringLiteral("已有支付订单待确认，请勿重复付款"))));
        // If the list can't be read, an app payment is refused rather than risked twice. Account 7
        // is used because 42 has a stored attempt of its own.
        p.secrets->failOn(FailingSecureStorageBackend::Operation::read);
        QCOMPARE(await(gate->guardCheckout(QStringLiteral("7"), PendingPaymentKind::addon, true)).failure(),
                 AppFailure(StorageFailure(QStringLiteral("无法安全读取待确认支付状态，请稍后重试"))));
        // The failed check gives its guard back; otherwise account 7 would stay blocked after the
        // storage recovers.
        QVERIFY(!p.scope.read(paymentInFlightRegistryProvider)->containsAccount(QStringLiteral("7")));
    }

    void aReservedAppOrCodeAttemptIsStored() {
        Payments p;
        const auto reserved =
            await(p.gate()->reserveAttempt(QStringLiteral("42"), PendingPaymentKind::addon,
                                           appPrepayOf(9, AlipayAppPaymentPayload{QStringLiteral("o")})));
        QVERIFY(reserved.isSuccess() && reserved.value());
        // The returned attempt is the stored one, so the caller can later find it by the same key.
        QCOMPARE(p.storedAttempts(), QList<PendingPaymentAttempt>{*reserved.value()});
        QCOMPARE(p.crumbs.named(QStringLiteral("attempt_persisted")),
                 QStringList{"attempt_persisted source=checkout paymentKind=addon"});
        // A shown code is stored too: it can be paid after its page closed.
        const auto native =
            await(p.gate()->reserveAttempt(QStringLiteral("42"), PendingPaymentKind::addon, nativePrepayOf(10)));
        QVERIFY(native.isSuccess() && native.value());
        QCOMPARE(native.value()->orderId, 10);
        QCOMPARE(p.storedAttempts().size(), 2);
        // A write that fails refuses the reservation, so no app payment starts without a record to
        // recover it from. The failure differs from the one for a full list.
        p.secrets->failOn(FailingSecureStorageBackend::Operation::write);
        const auto refused =
            await(p.gate()->reserveAttempt(QStringLiteral("42"), PendingPaymentKind::addon,
                                           appPrepayOf(11, AlipayAppPaymentPayload{QStringLiteral("o")})));
        QCOMPARE(refused.failure(), AppFailure(StorageFailure(QStringLiteral("无法安全保存支付状态，请重试"))));
    }

    void aRecoveryConfirmsAndRemovesPaidAttempts() {
        Payments p;
        // Orders 7 and 8 belong to the recovering account; 9 belongs to another and must survive
        // the run unasked.
        p.store({p.attempt(7, QStringLiteral("42"), 1), p.attempt(8, QStringLiteral("42"), 2),
                 p.attempt(9, QStringLiteral("other"), 3)});
        p.repo->statuses[7] = {PaymentSessionStatus::pending, PaymentSessionStatus::paid};
        p.repo->statuses[8] = {PaymentSessionStatus::expired};
        auto run = p.recover();
        p.settle(run);
        QVERIFY(run->done);
        // Both orders appear as settled, but just one was paid, so the counts are 1.
        QCOMPARE(*run->value,
                 (PaymentRecoveryResult{1, 1, {{7, PaymentSessionStatus::paid}, {8, PaymentSessionStatus::expired}}}));
        // The first round asks for both orders and the second for 7 alone, as 8 had already ended.
        QCOMPARE(p.repo->queried, (QList<qint64>{7, 8, 7}));
        QCOMPARE(p.storedAttempts(), QList<PendingPaymentAttempt>{p.attempt(9, QStringLiteral("other"), 3)});
        // One refresh for the paid order; the expired one causes none.
        QCOMPARE(p.balanceRefreshes, 1);
        QCOMPARE(p.ordersRefreshes, 1);
        // The bucket is retry because paid was seen at the second query.
        QCOMPARE(p.crumbs.named(QStringLiteral("recovery_paid")),
                 QStringList{"recovery_paid source=startup paymentKind=addon serverStatus=paid attemptBucket=retry"});
        QVERIFY(p.crumbs.named(QStringLiteral("recovery_deferred")).isEmpty());
    }

    void aPaidAttemptWhoseRefreshFailsStays() {
        Payments p;
        p.store({p.attempt(7)});
        p.repo->statuses[7] = {PaymentSessionStatus::paid};
        p.balanceFails = true;
        auto run = p.recover();
        p.settle(run);
        // The order is paid at the service, yet it is neither counted nor reported as settled
        // while the balance couldn't be refreshed.
        QCOMPARE(*run->value, (PaymentRecoveryResult{0, 0}));
        QCOMPARE(p.storedAttempts().size(), 1);
        // Paid is a final answer, so the order isn't asked about again within this run.
        QCOMPARE(p.repo->queried.size(), 1);
        // The orders are refreshed even though the balance refresh threw.
        QCOMPARE(p.ordersRefreshes, 1);
        QCOMPARE(
            p.crumbs.named(QStringLiteral("recovery_deferred")),
            QStringList{"recovery_deferred source=startup paymentKind=addon serverStatus=paid attemptBucket=final"});
        // The next run refreshes again and removes it.
        p.balanceFails = false;
        auto next = p.recover();
        p.settle(next);
        QCOMPARE(*next->value, (PaymentRecoveryResult{1, 1, {{7, PaymentSessionStatus::paid}}}));
        QVERIFY(p.storedAttempts().isEmpty());
    }

    void twoTriggersShareOneRun() {
        Payments p;
        p.store({p.attempt(7)});
        p.repo->statuses[7] = {PaymentSessionStatus::pending, PaymentSessionStatus::paid};
        auto first = p.recover();
        // Started before the clock moves, while the first run is still open, so it joins that run.
        // The script has two answers, and two queries with a single recovery_started show that no
        // second run began.
        auto second = p.recover();
        p.settle(first);
        p.settle(second);
        QCOMPARE(*first->value, *second->value);
        QCOMPARE(p.repo->queried.size(), 2);
        QCOMPARE(p.crumbs.named(QStringLiteral("recovery_started")).size(), 1);
    }

    void aRecoveryStopsWhenAnotherAccountSignsIn() {
        Payments p;
        p.store({p.attempt(7)});
        p.repo->statuses[7] = {PaymentSessionStatus::pending};
        bool wanted = true;
        // Captured by reference so the test can change the answer during the run; wanted is
        // declared first and outlives the run.
        auto run = p.recover([&wanted] { return wanted; });
        p.clock.advance(1s);
        // The first query has been made by now. From here on the run must end without another
        // query, and without recovery_deferred, since it was abandoned and didn't exhaust its
        // budget.
        wanted = false;
        p.settle(run);
        QVERIFY(run->done);
        QCOMPARE(p.repo->queried.size(), 1);
        QVERIFY(p.crumbs.named(QStringLiteral("recovery_deferred")).isEmpty());
    }

    void aFollowedAttemptIsLeftToItsCheckout() {
        Payments p;
        p.store({p.attempt(7)});
        // A key in the registry means that a checkout is following the order itself. The recovery
        // then neither queries nor removes it, which avoids two parties settling one payment.
        p.scope.read(paymentInFlightRegistryProvider)->addKey(keyOf(p.attempt(7)));
        auto run = p.recover();
        p.settle(run);
        QVERIFY(p.repo->queried.isEmpty());
        QCOMPARE(p.storedAttempts().size(), 1);
    }

    void theRecoveryGivesUpAfterItsBudget() {
        Payments p;
        p.store({p.attempt(7)});
        p.repo->statuses[7] = {PaymentSessionStatus::pending};
        auto run = p.recover();
        p.settle(run);
        QVERIFY(run->done);
        // The number of queries that the schedule fits into the budget for an order that stays
        // pending. The two tests of codes below expect the same number for orders that end with
        // the budget, so a change of schedule or budget affects all three.
        QCOMPARE(p.repo->queried.size(), 62);
        QCOMPARE(p.crumbs.named(QStringLiteral("recovery_deferred")),
                 QStringList{"recovery_deferred source=startup paymentKind=addon serverStatus=pending "
                             "attemptBucket=final"});
    }

    // Past the schedule and the budget only the newest code still payable is followed, at the schedule's pace,
    // until its stored expiry; an older code and an app payment end with the budget.
    void theNewestCodeIsFollowedUntilItsExpiry() {
        Payments p;
        const PendingPaymentAttempt older = p.code(7, 0);
        const PendingPaymentAttempt newest = p.code(8, 1);
        p.store({p.attempt(6), older, newest});
        // The orders stay pending throughout, so a run can end only by budget or expiry.
        for (const qint64 order : {6, 7, 8})
            p.repo->statuses[order] = {PaymentSessionStatus::pending};
        // Starts the clock at the creation of the newest code, so its expiry lies exactly one
        // order lifetime ahead.
        p.clock.setNow(newest.createdAt);
        auto run = p.recover();
        // Up to 20 minutes, because the run lasts about 15 and the 400 s of settle() would cut it
        // short.
        for (int i = 0; i < 1200 && !run->done; ++i)
            p.clock.advance(1s);
        QVERIFY(run->done);
        // The 5 s allow for one interval of the schedule, as the last wait may carry the run just
        // past the expiry.
        QVERIFY(p.clock.now() <= *newest.expiresAt + 5s);
        QCOMPARE(p.repo->queried.count(6), 62);
        QCOMPARE(p.repo->queried.count(7), 62);
        // About 15 minutes at one query per 5 s, counting the schedule's first quicker ones.
        const auto followed = p.repo->queried.count(8);
        // 900 s at one query per 5 s make 180; the range leaves room for the quicker start and for
        // the edges. The message prints the actual count if the check fails.
        QVERIFY2(followed > 170 && followed <= 185, qPrintable(QString::number(followed)));
    }

    // A code stored while a run goes on, by a checkout whose trigger joins that run, is taken in by it: the joined
    // trigger learns how its order ended.
    void aJoinedRunTakesInTheCodeStoredSince() {
        Payments p;
        const PendingPaymentAttempt older = p.code(7, 0);
        const PendingPaymentAttempt later = p.code(8, 1);
        p.store({older});
        p.repo->statuses[7] = {PaymentSessionStatus::pending};
        p.repo->statuses[8] = {PaymentSessionStatus::pending, PaymentSessionStatus::paid};
        p.clock.setNow(older.createdAt);
        auto first = p.recover();
        // Puts the run well under way with its first list before the second code appears.
        p.clock.advance(1min);
        // store() replaces the list, so the older code has to be written again beside the new one.
        p.store({older, later});
        auto joined = p.recover();
        for (int i = 0; i < 1200 && !joined->done; ++i)
            p.clock.advance(1s);
        QVERIFY(joined->done);
        // Read from the joined handle, whose trigger came after the code was stored.
        QCOMPARE(joined->value->settled.value(8), PaymentSessionStatus::paid);
        QCOMPARE(joined->value->paidCount, 1);
        // One pending and one paid answer: the new code is asked about until it is settled and not
        // after that.
        QCOMPARE(p.repo->queried.count(8), 2);
        // The older code is no longer the one shown: it ends with the budget.
        QCOMPARE(p.repo->queried.count(7), 62);
    }

    // One failing refresher makes the result incomplete but must not keep the others from running.
    // The same refreshers are used for both calls, so the second shows that an earlier failure
    // isn't remembered.
    void refreshAfterPaymentRunsEveryRefresher() {
        Payments p;
        p.balanceFails = true;
        const PurchaseRefreshers refreshers = p.scope.read(addonRefreshersProvider);
        QCOMPARE(await(refreshAfterPayment(refreshers)), PurchaseRefreshResult::incomplete);
        QCOMPARE(p.ordersRefreshes, 1);
        p.balanceFails = false;
        QCOMPARE(await(refreshAfterPayment(refreshers)), PurchaseRefreshResult::complete);
        // Two, because the failed refresh was counted as well.
        QCOMPARE(p.balanceRefreshes, 2);
        QCOMPARE(p.ordersRefreshes, 2);
    }
};

MZ_TEST(PendingPaymentsTest)
#include "PendingPaymentsTest.moc"
