/*
 * Runs the whole payment checkout over scripted functions and a manual clock, so minutes of
 * polling pass without real waiting. A test fills in a Checkout, run() or startRunning starts it,
 * and the test then compares the outcome with the query times, statuses, breadcrumbs and releases
 * that were recorded. Native codes are polled on a schedule of 62 queries, while app payments
 * launch a provider and query once. Across the endings checked for it, the attempt is released
 * exactly once.
 */
#include "support/Running.h"
#include "support/TestSupport.h"

#include "CommerceTestDoubles.h"

#include "core/async/SharedFuture.h"

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

class FixedLauncher final : public PaymentLauncher {
public:
    // What an app launch answers; it stays empty unless a test sets it.
    std::optional<PaymentLaunchResult> result;
    bool throws = false;
    int launches = 0;
    QCoro::Task<std::optional<PaymentLaunchResult>> launch(PaymentPayload payload) override {
        ++launches;
        // Thrown inside a coroutine, so the error appears when the checkout awaits the launch, not
        // at the call.
        if (throws)
            throw MissingPaymentBridgeError(QStringLiteral("no bridge"));
        // A native code has nothing to launch and has to be displayed, so the scripted result does
        // not apply to it.
        if (std::holds_alternative<NativePaymentPayload>(payload))
            co_return PaymentLaunchResult{PaymentLaunchDisposition::displayRequired, std::nullopt, std::nullopt};
        co_return result;
    }
};

// A checkout over scripted functions: the order query answers `statuses` in turn (then the last one again), and
// everything it waits for runs on `clock`.
struct Checkout {
    ManualClock clock;
    CaughtBreadcrumbs crumbs;
    // Read when createOrder is called, so a test can replace it after constructing the Checkout.
    PaymentPrepay prepay = nativePrepayOf(7);
    // Overrides prepay when set; this is how a test makes the order creation fail.
    std::optional<Result<PaymentPrepay>> created;
    // What reserve hands back. Empty means the checkout runs without a recorded attempt, which
    // changes how an unsettled payment ends: failed without one, deferred with one.
    std::optional<PendingPaymentAttempt> attempt;
    // An empty optional stands for a query that fails offline. The list must never be empty, since
    // the query reads its first entry.
    QList<std::optional<PaymentSessionStatus>> statuses{PaymentSessionStatus::pending};
    QList<qint64> queryTimes;
    QStringList onStatus;
    int releases = 0;
    std::optional<PendingPaymentAttempt> released;
    bool stop = false;
    bool changed = false;
    // Runs inside reserve, before its answer, so a test can change the situation at that very
    // moment.
    std::function<void()> duringReserve;
    std::shared_ptr<FixedLauncher> launcher = std::make_shared<FixedLauncher>();
    // Has to be set before inputs() is called, because only then is a realtime wait handed to the
    // checkout.
    std::optional<SharedPromise<bool>> realtime;
    QList<bool> realtimeStops;
    // The check that the checkout passed to its realtime wait, kept so that a test can ask it
    // later.
    std::function<bool()> realtimeStop;

    qint64 elapsed() const { return std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count(); }

    // The functions capture this object, so it must stay in place and outlive the checkout that
    // uses them.
    PaymentCheckoutInputs inputs() {
        PaymentCheckoutInputs in;
        in.createOrder = [this]() { return ready(created.value_or(Result<PaymentPrepay>(prepay))); };
        in.reserve = [this](PaymentPrepay) {
            if (duringReserve)
                duringReserve();
            return ready(Result<PaymentCheckoutInputs::Attempt>(attempt));
        };
        in.launcher = launcher;
        in.query = [this](qint64) {
            queryTimes.append(elapsed());
            // Takes entries until one is left, then repeats it. {pending, unknown, paid} answers
            // paid at the third query and at any later one.
            const auto status = statuses.size() > 1 ? statuses.takeFirst() : statuses.first();
            if (!status)
                return ready(Result<PaymentStatusSnapshot>(NetworkFailure(QStringLiteral("offline"))));
            return ready(Result<PaymentStatusSnapshot>(snapshotOf(*status)));
        };
        in.onStatus = [this](PaymentPrepay, PaymentCheckoutInputs::Attempt, PaymentSessionStatus status) {
            onStatus.append(memberName(status));
            // ready() needs a value, so the result is dropped afterwards to get a task without
            // one.
            return ready(true).then([](bool) {});
        };
        in.release = [this](const PaymentCheckoutInputs::Attempt& a) {
            ++releases;
            released = a;
        };
        // Both checks read the fields each time they are called, so a test can flip them in the
        // middle of a run.
        in.shouldStop = [this] { return stop; };
        in.accountChanged = [this] { return changed; };
        in.delay = [this](std::chrono::milliseconds d) { return sleepOnClock(&clock, d); };
        in.diagnostics = std::make_shared<PaymentDiagnostics>(clock);
        if (realtime) {
            // One promise backs every wait the checkout starts, so completing it once resolves all
            // of them.
            SharedFuture<bool> future = realtime->future();
            in.realtimeWait = [this, future](PaymentPrepay, std::function<bool()> stopCheck) {
                realtimeStop = stopCheck;
                return waitFor(future);
            };
        }
        return in;
    }

    // Takes the future by value, so the suspended coroutine owns its copy.
    static QCoro::Task<> waitFor(SharedFuture<bool> future) { co_await future; }

    // Runs the checkout, moving the clock a second at a time until it ends (at most `limit`).
    PaymentCheckoutOutcome run(std::chrono::seconds limit = 400s) {
        start = clock.now();
        auto running = startRunning(runPaymentCheckout(inputs()));
        for (auto waited = 0s; !running->done && waited < limit; waited += 1s)
            clock.advance(1s);
        if (!running->done)
            throw std::runtime_error("checkout did not finish");
        // Hands an error of the checkout on to the test instead of reading a value that was never
        // set.
        if (running->error)
            std::rethrow_exception(running->error);
        return *running->value;
    }

    // Initialized from the clock declared above, so query times also count from zero in tests that
    // do not go through run().
    TimePoint start = clock.now();
};

PendingPaymentAttempt attemptOf(qint64 orderId) {
    return PendingPaymentAttempt{QStringLiteral("42"), orderId, PendingPaymentKind::addon, TimePoint()};
}

} // namespace

class PaymentCheckoutTest : public QObject {
    Q_OBJECT

private slots:
    void aFailedPrepayRecordsNothing() {
        Checkout c;
        c.created = Result<PaymentPrepay>(NetworkFailure(QStringLiteral("offline")));
        const auto outcome = c.run();
        const auto* failed = std::get_if<PaymentCheckoutFailed>(&outcome);
        QVERIFY(failed);
        QCOMPARE(failed->reason, PaymentOutcomeReason::serviceUnavailable);
        QCOMPARE(failed->failure, std::optional<AppFailure>(NetworkFailure(QStringLiteral("offline"))));
        // No order exists yet, so the outcome carries no prepay.
        QVERIFY(!failed->prepay);
        QVERIFY(c.crumbs.lines.isEmpty());
        // Release runs even though nothing was reserved.
        QCOMPARE(c.releases, 1);
    }

    void aStaleReservationIsAbandoned() {
        Checkout c;
        // The purchase becomes stale while the reservation is being made, after the order was
        // created.
        c.duringReserve = [&c] { c.stop = true; };
        const auto outcome = c.run();
        QCOMPARE(toString(outcome), toString(PaymentCheckoutOutcome(PaymentCheckoutAbandoned{})));
        // The count proves that release ran; released alone would not, since it is empty from the
        // start as well.
        QCOMPARE(c.releases, 1);
        QCOMPARE(c.released, std::optional<PendingPaymentAttempt>());
        QVERIFY(c.queryTimes.isEmpty());
    }

    // A recorded code whose answers name no expiry is unconfirmed past the schedule, never timed out, and a failed
    // query of it is one answer not known yet: the recovery settles it later.
    void aRecordedCodeWithoutExpiryEndsUnconfirmed() {
        Checkout c;
        c.attempt = attemptOf(7);
        // One failed query, then pending for the rest of the schedule.
        c.statuses = {std::nullopt, PaymentSessionStatus::pending};
        const auto outcome = c.run();
        const auto* deferred = std::get_if<PaymentCheckoutDeferred>(&outcome);
        QVERIFY2(deferred, qPrintable(toString(outcome)));
        // With a recorded attempt the exhausted schedule ends as deferred; the same schedule
        // without one ends as timed out, as neverPaidTimesOutAfter299Seconds shows.
        QCOMPARE(deferred->reason, PaymentOutcomeReason::confirmationPending);
        QCOMPARE(c.queryTimes.size(), 62);
        QCOMPARE(c.released, c.attempt);
    }

    void nativePaidAtTheThirdQuery() {
        Checkout c;
        c.statuses = {PaymentSessionStatus::pending, PaymentSessionStatus::unknown, PaymentSessionStatus::paid};
        const auto outcome = c.run();
        QCOMPARE(toString(outcome), toString(PaymentCheckoutOutcome(PaymentCheckoutPaid{c.prepay, std::nullopt})));
        // The text comparison above gives a readable mismatch; this one compares the values
        // themselves.
        QVERIFY(outcome == PaymentCheckoutOutcome(PaymentCheckoutPaid{c.prepay, std::nullopt}));
        // The pauses grow: two seconds after the first query, three after the second.
        QCOMPARE(c.queryTimes, (QList<qint64>{0, 2, 5}));
        QCOMPARE(c.crumbs.named(QStringLiteral("server_confirmation_started")),
                 (QStringList{"server_confirmation_started source=checkout paymentKind=addon attemptBucket=first",
                              "server_confirmation_started source=checkout paymentKind=addon attemptBucket=retry",
                              "server_confirmation_started source=checkout paymentKind=addon attemptBucket=retry"}));
        QCOMPARE(c.crumbs.named(QStringLiteral("server_confirmation_paid")),
                 QStringList{"server_confirmation_paid source=checkout paymentKind=addon serverStatus=paid "
                             "attemptBucket=retry"});
        QCOMPARE(c.crumbs.lines.first(), QStringLiteral("prepay_created source=checkout paymentKind=addon"));
        // A native code opens no provider screen, so no launch is logged.
        QVERIFY(c.crumbs.named(QStringLiteral("sdk_launch_started")).isEmpty());
        // Equal counts mean that every recorded breadcrumb is in the payment category.
        QVERIFY(c.crumbs.categories.count(QStringLiteral("payment")) == c.crumbs.lines.size());
        QCOMPARE(c.onStatus, (QStringList{"pending", "unknown", "paid"}));
    }

    void neverPaidTimesOutAfter299Seconds() {
        Checkout c;
        const auto outcome = c.run();
        const auto* failed = std::get_if<PaymentCheckoutFailed>(&outcome);
        QVERIFY(failed);
        QCOMPARE(failed->reason, PaymentOutcomeReason::confirmationTimedOut);
        QCOMPARE(c.queryTimes.size(), 62);
        // The first five queries fall at 0, 2, 5, 9 and 14 seconds. The other 57 follow 5 seconds
        // apart, and 14 + 57 × 5 = 299.
        QCOMPARE(c.queryTimes.last(), qint64(299));
        QCOMPARE(c.queryTimes.mid(0, 5), (QList<qint64>{0, 2, 5, 9, 14}));
        // The bucket depends on the position in the schedule: first, then retry, then final for
        // the last query.
        QVERIFY(c.crumbs.named(QStringLiteral("server_confirmation_started")).last().endsWith("attemptBucket=final"));
        QVERIFY(c.crumbs.named(QStringLiteral("server_confirmation_deferred")).isEmpty());
    }

    void failedQueriesWithoutAnAttemptGoOn() {
        Checkout c;
        c.statuses = {std::nullopt, std::nullopt, PaymentSessionStatus::paid};
        QVERIFY(std::holds_alternative<PaymentCheckoutPaid>(c.run()));
        QCOMPARE(c.queryTimes.size(), 3);
        // A failed query brings no status, so onStatus hears only of the third one.
        QCOMPARE(c.onStatus, QStringList{"paid"});
    }

    void onlyAFailedLastQueryEndsTheSchedule() {
        Checkout c;
        // Every query fails, yet all 62 are made; the failure decides the outcome only at the
        // last.
        c.statuses = {std::nullopt};
        const auto outcome = c.run();
        const auto* failed = std::get_if<PaymentCheckoutFailed>(&outcome);
        QVERIFY(failed);
        QCOMPARE(failed->reason, PaymentOutcomeReason::serviceUnavailable);
        // Unlike a failed order creation, this outcome still names the prepay, because the order
        // exists.
        QCOMPARE(failed->prepay, std::optional<PaymentPrepay>(c.prepay));
        QCOMPARE(c.queryTimes.size(), 62);
    }

    void anExpiredOrderFailsAtOnce() {
        Checkout c;
        c.statuses = {PaymentSessionStatus::expired};
        const auto outcome = c.run();
        // Expired is final, so the first answer ends the polling and the remaining schedule is
        // skipped.
        QCOMPARE(std::get<PaymentCheckoutFailed>(outcome).reason, PaymentOutcomeReason::terminalStatus);
        QCOMPARE(c.onStatus, QStringList{"expired"});
        QCOMPARE(c.queryTimes.size(), 1);
    }

    // Enum values travel as int columns and are cast back in the test. Provider 1 is WeChat and 2
    // is Alipay, as in payType.
    void appPaymentsThatEndDeferred_data() {
        QTest::addColumn<int>("provider");
        QTest::addColumn<int>("hint");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("deferred");
        QTest::newRow("alipay cancelled")
            << 2 << int(AlipaySdkResultHint::cancelled) << int(PaymentOutcomeReason::sdkCancelled)
            << "server_confirmation_deferred source=checkout paymentKind=addon "
               "sdkHint=cancelled serverStatus=pending attemptBucket=final";
        QTest::newRow("wechat not installed")
            << 1 << int(WechatSdkResultHint::notInstalled) << int(PaymentOutcomeReason::wechatNotInstalled)
            << "server_confirmation_deferred source=checkout paymentKind=addon "
               "sdkHint=notInstalled sdkProvider=wechat serverStatus=pending "
               "attemptBucket=final";
    }
    void appPaymentsThatEndDeferred() {
        QFETCH(int, provider);
        QFETCH(int, hint);
        QFETCH(int, reason);
        QFETCH(QString, deferred);
        Checkout c;
        c.attempt = attemptOf(7);
        if (provider == 1) {
            c.prepay = appPrepayOf(7, wechatPayload());
            // An app that is not installed counts as an unsupported launch, whereas the cancelled
            // Alipay payment was launched.
            c.launcher->result =
                PaymentLaunchResult{PaymentLaunchDisposition::unsupported, std::nullopt, WechatSdkResultHint(hint)};
        } else {
            c.prepay = appPrepayOf(7, AlipayAppPaymentPayload{QStringLiteral("order")});
            c.launcher->result =
                PaymentLaunchResult{PaymentLaunchDisposition::launched, AlipaySdkResultHint(hint), std::nullopt};
        }
        const auto outcome = c.run();
        QCOMPARE(toString(outcome),
                 toString(PaymentCheckoutOutcome(PaymentCheckoutDeferred{PaymentOutcomeReason(reason), c.prepay})));
        QVERIFY(outcome == PaymentCheckoutOutcome(PaymentCheckoutDeferred{PaymentOutcomeReason(reason), c.prepay}));
        // An app payment gets a single query whatever its hint says. The answer is pending, so the
        // hint supplies the reason of the deferred outcome.
        QCOMPARE(c.queryTimes.size(), 1);
        QCOMPARE(c.crumbs.named(QStringLiteral("server_confirmation_deferred")), QStringList{deferred});
        QCOMPARE(c.crumbs.named(QStringLiteral("sdk_launch_started")).size(), 1);
        // The recorded attempt is what release receives.
        QCOMPARE(c.released, c.attempt);
    }

    void aStaleAppPaymentStillQueriesOnce() {
        // The user cancels while the provider's screen is open; the account stays the same.
        struct StoppingLauncher final : PaymentLauncher {
            Checkout* c = nullptr;
            QCoro::Task<std::optional<PaymentLaunchResult>> launch(PaymentPayload) override {
                // Set during the launch, so the checkout finds itself stale when the provider
                // returns. The changed flag stays false.
                c->stop = true;
                co_return PaymentLaunchResult{PaymentLaunchDisposition::launched, AlipaySdkResultHint::completed,
                                              std::nullopt};
            }
        };
        Checkout c;
        c.attempt = attemptOf(7);
        c.prepay = appPrepayOf(7, AlipayAppPaymentPayload{QStringLiteral("order")});
        c.statuses = {PaymentSessionStatus::paid};
        auto in = c.inputs();
        auto stopper = std::make_shared<StoppingLauncher>();
        stopper->c = &c;
        // Replaced in the inputs because the launcher field of Checkout holds a FixedLauncher.
        in.launcher = stopper;
        auto running = startRunning(runPaymentCheckout(std::move(in)));
        // Finished without moving the clock: each scripted function answers at once and no pause
        // comes before the single query.
        QVERIFY(running->done);
        // The paid answer outweighs the cancellation, because the money has already moved.
        QVERIFY(*running->value == PaymentCheckoutOutcome(PaymentCheckoutPaid{c.prepay, c.attempt}));
        QCOMPARE(c.queryTimes.size(), 1);
    }

    void anAccountChangeWhileWaitingAbandons() {
        Checkout c;
        auto running = startRunning(runPaymentCheckout(c.inputs()));
        // One second in, the checkout is inside the two-second pause after its first query.
        c.clock.advance(1s);
        // As the add-on purchase sees it: another identity makes the purchase stale too.
        c.changed = true;
        c.stop = true;
        c.clock.advance(5s);
        QVERIFY(running->done);
        QCOMPARE(toString(*running->value), toString(PaymentCheckoutOutcome(PaymentCheckoutAbandoned{})));
        QVERIFY(*running->value == PaymentCheckoutOutcome(PaymentCheckoutAbandoned{}));
        // The pause ends at two seconds, but the changed account is noticed before another query
        // is sent.
        QCOMPARE(c.queryTimes.size(), 1);
        QCOMPARE(c.releases, 1);
    }

    void aRealtimeNoticeCutsOnePause() {
        Checkout c;
        c.realtime.emplace();
        c.statuses = {PaymentSessionStatus::pending};
        auto running = startRunning(runPaymentCheckout(c.inputs()));
        c.clock.advance(2s);
        c.clock.advance(3s);
        QCOMPARE(c.queryTimes, (QList<qint64>{0, 2, 5}));
        // The notice arrives one second into the 4 s pause: the next query runs at once.
        c.clock.advance(1s);
        c.realtime->complete(true);
        // Lets the waiting checkout resume without moving the clock, so the query is stamped with
        // second 6.
        QCoreApplication::processEvents();
        QCOMPARE(c.queryTimes, (QList<qint64>{0, 2, 5, 6}));
        // Later pauses are full length again.
        c.clock.advance(4s);
        // At second 10 nothing new has been asked. The cut pause is not repeated: the next one is
        // the 5-second pause, so the query comes at 6 + 5 = 11.
        QCOMPARE(c.queryTimes.size(), 4);
        c.clock.advance(1s);
        QCOMPARE(c.queryTimes, (QList<qint64>{0, 2, 5, 6, 11}));
        // While the checkout runs, its stop check must answer no.
        QVERIFY(c.realtimeStop && !c.realtimeStop());
        // Only the account flag is set here, and that alone ends the checkout after the current
        // pause.
        c.changed = true;
        c.clock.advance(5s);
        QVERIFY(running->done);
        // Once the checkout ended, its realtime wait is told to stop.
        QVERIFY(c.realtimeStop());
    }

    void aForgedPaidNoticeIsNoPayment() {
        Checkout c;
        c.realtime.emplace();
        auto running = startRunning(runPaymentCheckout(c.inputs()));
        // The notice arrives during the first pause. It can only bring a query forward; whether
        // the order is paid is decided by the server's answer, which stays pending.
        c.realtime->complete(true);
        QCoreApplication::processEvents();
        // Driven by hand because the notice has to come after the start, which run() does not
        // allow.
        for (int i = 0; i < 400 && !running->done; ++i)
            c.clock.advance(1s);
        QVERIFY(running->done);
        QCOMPARE(std::get<PaymentCheckoutFailed>(*running->value).reason, PaymentOutcomeReason::confirmationTimedOut);
        QVERIFY(c.crumbs.named(QStringLiteral("server_confirmation_paid")).isEmpty());
    }

    void releaseRunsOnceWhenACallerFunctionThrows() {
        Checkout c;
        auto in = c.inputs();
        in.onStatus = [](PaymentPrepay, PaymentCheckoutInputs::Attempt, PaymentSessionStatus) -> QCoro::Task<> {
            // The lambda is not a coroutine, so the error leaves the call itself rather than an
            // awaited task. Release must happen on this path too.
            throw StateError(QStringLiteral("caller broke"));
        };
        auto running = startRunning(runPaymentCheckout(std::move(in)));
        QVERIFY(running->done);
        // The caller's error comes out unchanged instead of being turned into an outcome.
        QVERIFY(running->errorAs<StateError>());
        QCOMPARE(c.releases, 1);
    }

    void aLaunchThatThrowsQueriesOnce() {
        Checkout c;
        c.attempt = attemptOf(7);
        c.prepay = appPrepayOf(7, AlipayAppPaymentPayload{QStringLiteral("order")});
        c.launcher->throws = true;
        const auto outcome = c.run();
        // A launch error does not end the checkout by itself: the order is still queried once, and
        // as that answer is pending, the outcome is deferred with the launch as its reason.
        QCOMPARE(toString(outcome), toString(PaymentCheckoutOutcome(
                                        PaymentCheckoutDeferred{PaymentOutcomeReason::launchFailed, c.prepay})));
        QVERIFY(outcome ==
                PaymentCheckoutOutcome(PaymentCheckoutDeferred{PaymentOutcomeReason::launchFailed, c.prepay}));
        QCOMPARE(c.queryTimes.size(), 1);
    }
};

MZ_TEST(PaymentCheckoutTest)
#include "PaymentCheckoutTest.moc"
