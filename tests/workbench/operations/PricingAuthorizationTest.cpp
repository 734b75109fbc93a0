/*
 * Checks how a priced operation moves from request to quote, to session, and on to an
 * authorization. A request and its quote form a session holding an idempotency key, a quote token
 * and an expiry. That session is then tested against a fixed clock, and either yields an
 * authorization or a message for the user. The later tests drive the same path through an
 * asynchronous fetch, first alone and then as a controller command whose status, reason and notice
 * are compared. Helpers supply sessions with a chosen remaining life, fetches that count their
 * calls, and exceptions turned into comparable text.
 */
#include "support/TestSupport.h"
#include "workbench/core/WorkbenchTestController.h"

#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/model/WorkbenchV2Quote.h"
#include "features/workbench/operations/model/WorkbenchV2QuoteRequest.h"
#include "features/workbench/operations/pricing/PricingAuthorization.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// Every expiry here is an offset from this fixed instant, which is also passed in as the current
// time. No test reads the wall clock, so boundary cases one microsecond apart stay exact.
const TimePoint kNow = TimePoint(std::chrono::seconds(1'767'225'600));

// The token is derived from the key, so "k-held" gives "token-k-held" and a test can tell which
// session an authorization came from. The offset is in microseconds because the freshness test
// needs a step of 1us.
PricingOperationSession sessionExpiringIn(std::chrono::microseconds in, bool enough = true, QString key = "k1") {
    PricingOperationRequest::Options options;
    options.type = QStringLiteral("script_gen");
    PricingOperationRequest request(PricingTask::scriptGeneration, 7, options);
    PricingQuote quote;
    // Both task fields must agree with the request, or the session constructor refuses the quote.
    quote.task = quote.billingTask = PricingTask::scriptGeneration;
    quote.totalPointsText = quote.payablePointsText = QStringLiteral("20");
    quote.enough = enough;
    return PricingOperationSession(request, quote, key, QStringLiteral("token-") + key, kNow + in);
}

// Without a session the returned fetch fails with NetworkFailure. The counter is held by pointer,
// so it must outlive the awaited task; callers keep it as a local and await before reading it.
PricingSessionFetch fetchGiving(std::optional<PricingOperationSession> session, int* calls) {
    return [session, calls]() -> QCoro::Task<PricingOperationSession> {
        // Counted before the throw, so a failed fetch also shows up as one call.
        ++*calls;
        if (!session)
            throw NetworkFailure(QStringLiteral("offline"));
        co_return *session;
    };
}

// Flattens a refusal into one string: a named ArgumentError becomes "name: message", an unnamed
// one just its message, and a StateError gets the prefix "state: ". Other exception types pass
// through and fail the test.
QString argumentMessage(const std::function<void()>& run) {
    try {
        run();
    } catch (const ArgumentError& error) {
        return error.name().isEmpty() ? error.message() : error.name() + QStringLiteral(": ") + error.message();
    } catch (const StateError& error) {
        return QStringLiteral("state: ") + error.message();
    }
    return QStringLiteral("<none>");
}

} // namespace

// Qt Test runs each private slot as a test and feeds it rows from the slot of the same name ending
// in _data. Q_OBJECT inside a .cpp needs the generated .moc include at the end of the file.
class PricingAuthorizationTest : public QObject {
    Q_OBJECT

private slots:
    void operationRequestRules_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("message");
        QTest::newRow("shot video without storyboard") << 0 << "storyboardId: is required for shot pricing";
        QTest::newRow("scene with storyboard") << 1 << "storyboardId: is not supported for this task";
        // The type "storyboard_gen" is accepted without an episode, while the next row shows that
        // adding one is refused. With no type at all, row 4 demands a positive episodeId and a
        // mode instead.
        QTest::newRow("storyboard_gen without episode") << 2 << "<none>";
        QTest::newRow("storyboard_gen with episode") << 3 << "episodeId and mode are only for storyboard pricing";
        QTest::newRow("storyboard without type") << 4 << "storyboard generation requires a positive episodeId and mode";
        QTest::newRow("export id 0") << 5 << "episodeIds: must contain positive ids";
        QTest::newRow("export blank key") << 6 << "operationKey: is required for export pricing";
        QTest::newRow("project 0") << 7 << "projectId: must be positive";
    }
    void operationRequestRules() {
        QFETCH(int, row);
        QFETCH(QString, message);
        // The requests are temporaries that are dropped at once; only what their construction
        // throws matters.
        const auto make = [row]() {
            PricingOperationRequest::Options o;
            switch (row) {
            case 0:
                PricingOperationRequest(PricingTask::shotVideoGeneration, 1, o);
                break;
            case 1:
                o.storyboardId = 3;
                PricingOperationRequest(PricingTask::sceneGeneration, 1, o);
                break;
            case 2:
                o.type = QStringLiteral("storyboard_gen");
                PricingOperationRequest(PricingTask::storyboardGeneration, 1, o);
                break;
            case 3:
                o.type = QStringLiteral("storyboard_gen");
                o.episodeId = 2;
                PricingOperationRequest(PricingTask::storyboardGeneration, 1, o);
                break;
            case 4:
                PricingOperationRequest(PricingTask::storyboardGeneration, 1, o);
                break;
            case 5:
                // One bad id is enough to refuse the list, even though the 3 before it is valid.
                PricingOperationRequest::exportRequest(1, QStringLiteral("op"), {3, 0});
                break;
            case 6:
                PricingOperationRequest::exportRequest(1, QStringLiteral("  "), {3});
                break;
            case 7:
                PricingOperationRequest(PricingTask::sceneGeneration, 0, o);
                break;
            }
        };
        QCOMPARE(argumentMessage(make), message);
    }

    void anExportKeepsEachEpisodeOnceInOrder() {
        // The order is ascending, not the order of the input: {3, 1, 3} loses its duplicate and
        // becomes {1, 3}.
        const auto request = PricingOperationRequest::exportRequest(4, QStringLiteral("op"), {3, 1, 3});
        QCOMPARE(request.episodeIds(), (QList<qint64>{1, 3}));
        QCOMPARE(request.task(), PricingTask::exportVideo);
    }

    void aQuoteBecomesASessionOnlyForItsRequest() {
        const WorkbenchV2QuoteRequest request(QStringLiteral("k"), WorkbenchV2PricingTaskKey::storyboardVideo, 8,
                                              Json{{"type", "storyboard_video"}, {"storyboardId", 3}});
        WorkbenchV2Quote quote;
        // Starts with project 7 against the request's 8, so the first conversion must fail on
        // identity although the task key already matches.
        quote.projectId = 7;
        quote.task = WorkbenchV2PricingTaskKey::storyboardVideo;
        quote.contextVersion = quote.quantity = 1;
        quote.canSubmit = true;
        quote.pointQuoteToken = QStringLiteral("t");
        quote.pointQuoteExpiresAt = kNow;
        QCOMPARE(argumentMessage([&] { quote.toSession(request); }),
                 QStringLiteral("Quote identity must match its request"));
        quote.projectId = 8;
        const PricingOperationSession session = quote.toSession(request);
        // The video key maps to the general storyboard task, so the type text is what still marks
        // the request as a video one.
        QCOMPARE(session.request().task(), PricingTask::storyboardGeneration);
        QCOMPARE(*session.request().type(), QStringLiteral("storyboard_video"));
        QVERIFY(session.request().payload() == request.scope());
        // Enough points but not submittable is a state error, even with a token and an expiry
        // still set. Only a shortage of points gets the softer path below.
        quote.enough = true;
        quote.canSubmit = false;
        QCOMPARE(argumentMessage([&] { quote.toSession(request); }),
                 QStringLiteral("state: This quote cannot authorize a task submission"));
        // Short of points: a session that only refuses, with the recharge text.
        quote.enough = false;
        quote.pointQuoteToken.reset();
        quote.pointQuoteExpiresAt.reset();
        // Conversion must not throw for the missing credentials here; it yields a session with an
        // empty token.
        const PricingOperationSession shortOfPoints = quote.toSession(request);
        QVERIFY(shortOfPoints.pointQuoteToken().isEmpty());
        // The quote had no expiry, yet the answer must be the recharge text and not the one about
        // a changed quote.
        const PricingConfirmation refused = authorizePricingSession(PricingFreshnessPolicy(), shortOfPoints, kNow);
        QVERIFY(!refused.authorization);
        QCOMPARE(refused.message, std::optional<QString>(QStringLiteral("积分不足，请先充值")));
        QVERIFY(refused.needsRecharge);
    }

    void aSessionChecksItsCredentialsAndTask_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("sameTask");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("enough");
        // Key and token are expected to be stored without their surrounding blanks, as " k " and "
        // t " show.
        QTest::newRow("valid, trimmed") << " k "
                                        << " t " << true << "<none>" << true;
        QTest::newRow("blank key before blank token") << "  "
                                                      << " " << true << "idempotencyKey: must not be blank" << true;
        // Both the token and the task are wrong here, and the token must be reported. Together
        // with the row above this fixes the order: key, token, task.
        QTest::newRow("blank token before the task") << "k"
                                                     << "  " << false << "pointQuoteToken: must not be blank" << true;
        QTest::newRow("another task") << "k"
                                      << "t" << false << "Quote task must match its request" << true;
        // An empty token is allowed only because enough is false; such a session can never be used
        // to submit.
        QTest::newRow("no token when short of points") << "k"
                                                       << "" << true << "<none>" << false;
    }
    void aSessionChecksItsCredentialsAndTask() {
        QFETCH(QString, key);
        QFETCH(QString, token);
        QFETCH(bool, sameTask);
        QFETCH(QString, message);
        QFETCH(bool, enough);
        PricingOperationRequest::Options options;
        options.type = QStringLiteral("script_gen");
        const PricingOperationRequest request(PricingTask::scriptGeneration, 7, options);
        PricingQuote quote;
        quote.task = quote.billingTask = sameTask ? PricingTask::scriptGeneration : PricingTask::sceneGeneration;
        quote.enough = enough;
        // The expiry equals the current instant and the valid rows still pass, so construction
        // does not judge freshness. That is left to the policy.
        QCOMPARE(argumentMessage([&] { PricingOperationSession(request, quote, key, token, kNow); }), message);
        // Skips the row that is short of points, since its token is empty and would not compare
        // equal to "t".
        if (message == QStringLiteral("<none>") && enough) {
            const PricingOperationSession session(request, quote, key, token, kNow);
            QCOMPARE(session.idempotencyKey(), QStringLiteral("k"));
            QCOMPARE(session.pointQuoteToken(), QStringLiteral("t"));
        }
    }

    void freshnessEndsExactlyAtTheMargin() {
        const PricingFreshnessPolicy policy;
        // The margin is 30 seconds and inclusive: with exactly 30s left a session is already
        // stale, with 30s and 1us it is still fresh.
        QVERIFY(isStale(policy, sessionExpiringIn(30s), kNow));
        QVERIFY(!isStale(policy, sessionExpiringIn(30s + 1us), kNow));
        QCOMPARE(*authorizePricingSession(policy, sessionExpiringIn(30s), kNow).message,
                 QStringLiteral("报价已更新，请再次确认"));
        QVERIFY(authorizePricingSession(policy, sessionExpiringIn(30s + 1us), kNow).authorization);
    }

    void aFreshSessionWithoutEnoughPointsNeedsARecharge() {
        // Five minutes is well outside the margin, so the shortage of points is the only possible
        // ground for refusal.
        const auto confirmation =
            authorizePricingSession(PricingFreshnessPolicy(), sessionExpiringIn(5min, false), kNow);
        QVERIFY(!confirmation.authorization);
        QCOMPARE(*confirmation.message, QStringLiteral("积分不足，请先充值"));
        QVERIFY(confirmation.needsRecharge);
    }

    void confirmPricing_data() {
        QTest::addColumn<int>("heldIn");    // seconds; -1: none held
        QTest::addColumn<int>("fetchedIn"); // seconds; -1: the fetch fails
        QTest::addColumn<int>("fetches");
        QTest::addColumn<QString>("outcome");
        // A fresh quote is on offer from the fetch too, so a needless fetch would show as one call
        // or as the key k-fetched.
        QTest::newRow("fresh held: no fetch") << 300 << 300 << 0 << "authorized k-held";
        QTest::newRow("stale held, fresh fetched") << 10 << 300 << 1 << "authorized k-fetched";
        // The text depends on what was held before: a failed update here, a failed first fetch in
        // the row without a held session.
        QTest::newRow("stale held, fetch fails") << 10 << -1 << 1 << "报价更新失败，请重试";
        // A fetched quote with 20 seconds left is within the 30-second margin. It is reported as
        // changed and not fetched a second time, so the count stays at 1.
        QTest::newRow("stale held, stale fetched") << 10 << 20 << 1 << "报价已更新，请再次确认";
        QTest::newRow("none held, fetch fails") << -1 << -1 << 1 << "报价获取失败，请重试";
        QTest::newRow("none held, stale fetched") << -1 << 20 << 1 << "报价已更新，请再次确认";
        QTest::newRow("none held, fresh fetched") << -1 << 300 << 1 << "authorized k-fetched";
    }
    void confirmPricing() {
        QFETCH(int, heldIn);
        QFETCH(int, fetchedIn);
        QFETCH(int, fetches);
        QFETCH(QString, outcome);
        std::optional<PricingOperationSession> held;
        if (heldIn >= 0)
            held = sessionExpiringIn(std::chrono::seconds(heldIn), true, QStringLiteral("k-held"));
        std::optional<PricingOperationSession> fetched;
        if (fetchedIn >= 0)
            fetched = sessionExpiringIn(std::chrono::seconds(fetchedIn), true, QStringLiteral("k-fetched"));
        int calls = 0;
        // The mz:: qualifier is needed because this slot has the same name and would hide the free
        // function inside the class.
        const PricingConfirmation confirmation =
            test::await(mz::confirmPricing(PricingFreshnessPolicy(), kNow, fetchGiving(fetched, &calls), held));
        QCOMPARE(calls, fetches);
        QVERIFY(!confirmation.needsRecharge);
        // An authorization and a message exclude each other, so exactly one branch has something
        // to compare.
        if (confirmation.authorization) {
            QVERIFY(!confirmation.message);
            QCOMPARE(QStringLiteral("authorized ") + confirmation.authorization->idempotencyKey, outcome);
            // "authorized " is 11 characters long, so mid(11) leaves the key: "authorized k-held"
            // gives "k-held" and the expected token is "token-k-held".
            QCOMPARE(confirmation.authorization->pointQuoteToken, QStringLiteral("token-") + outcome.mid(11));
        } else {
            QCOMPARE(*confirmation.message, outcome);
        }
    }

    void anAuthorizationForAnotherTaskIsRefused() {
        const PricingOperationAuthorization authorization{PricingTask::storyboardGeneration, "k", "t"};
        QCOMPARE(argumentMessage([&] { expectPricingAuthorization(authorization, PricingTask::exportVideo); }),
                 QStringLiteral("Pricing authorization task storyboardGeneration does not match exportVideo"));
        // Called without the wrapper: a matching task must return normally, and a throw would fail
        // the test.
        expectPricingAuthorization(authorization, PricingTask::storyboardGeneration);
    }

    void confirmingAsACommand_data() {
        QTest::addColumn<int>("fetchedIn");
        QTest::addColumn<bool>("enough");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("notice");
        QTest::newRow("authorized") << 300 << true << "applied"
                                    << ""
                                    << "";
        QTest::newRow("fetch fails") << -1 << true << "failed"
                                     << "unknown"
                                     << "报价获取失败，请重试";
        QTest::newRow("insufficient") << 300 << false << "blocked"
                                      << "validation"
                                      << "积分不足，请先充值";
        // Stale at 20 seconds and also short of points: the shortage wins. The next row differs
        // only in having enough points, and then the changed quote is reported.
        QTest::newRow("short of points, expiry past") << 20 << false << "blocked"
                                                      << "validation"
                                                      << "积分不足，请先充值";
        QTest::newRow("quote changed") << 20 << true << "blocked"
                                       << "validation"
                                       << "报价已更新，请再次确认";
    }
    void confirmingAsACommand() {
        QFETCH(int, fetchedIn);
        QFETCH(bool, enough);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        QFETCH(QString, notice);
        test::ControllerHarness h;
        std::optional<PricingOperationSession> fetched;
        if (fetchedIn >= 0)
            fetched = sessionExpiringIn(std::chrono::seconds(fetchedIn), enough);
        int calls = 0;
        // No session is held, so each row has to go through the fetch.
        const auto result =
            test::await(confirmAsCommand(h.c().beginOperation(), std::nullopt, kNow, fetchGiving(fetched, &calls)));
        QCOMPARE(toString(result.status), QStringLiteral("WorkbenchCommandStatus.") + status);
        // An absent reason is compared as an empty string, which keeps the applied row in the same
        // table as the refusals.
        QCOMPARE(result.reason ? toString(*result.reason) : QString(),
                 reason.isEmpty() ? QString() : QStringLiteral("WorkbenchCommandReason.") + reason);
        QCOMPARE(result.value.has_value(), status == QStringLiteral("applied"));
        // The text must reach the controller's state as well as the result. The result's message
        // is read only when a notice is expected, because the optional may be empty otherwise.
        QCOMPARE(h.c().state().notice, notice);
        if (!notice.isEmpty())
            QCOMPARE(*result.message, notice);
    }

    // The operation went stale while the quote was fetched: stale, and no notice.
    void aConfirmationThatLostItsRaceWritesNothing() {
        test::ControllerHarness h;
        const WorkbenchOperation operation = h.c().beginOperation();
        WorkbenchController* controller = &h.c();
        // Raising the revision inside the fetch makes the operation stale after the command has
        // started, which a bump before the call would not test. The fetch then fails as well, so a
        // failure notice would appear if staleness were not checked first.
        PricingSessionFetch fetch = [controller]() -> QCoro::Task<PricingOperationSession> {
            controller->bumpRevision();
            throw NetworkFailure(QStringLiteral("offline"));
            // Never reached, but the co_return makes this lambda a coroutine, so the exception is
            // delivered through the task instead of being thrown by the call itself.
            co_return sessionExpiringIn(300s);
        };
        const auto result = test::await(confirmAsCommand(operation, std::nullopt, kNow, fetch));
        QCOMPARE(result.status, WorkbenchCommandStatus::stale);
        QCOMPARE(h.c().state().notice, QString());

        // The same operation is already stale, yet after disposal the status must be cancelled.
        // The fetch must not start at all, hence the count of 0.
        h.c().markDisposed();
        int calls = 0;
        const auto disposed =
            test::await(confirmAsCommand(operation, std::nullopt, kNow, fetchGiving(sessionExpiringIn(300s), &calls)));
        QCOMPARE(disposed.status, WorkbenchCommandStatus::cancelled);
        QCOMPARE(calls, 0);
    }
};

MZ_TEST(PricingAuthorizationTest)
#include "PricingAuthorizationTest.moc"
