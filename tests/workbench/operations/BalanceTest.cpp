/*
 * Pins down how the balance is read from JSON, refreshed, reset on a change of account and shared
 * through a scope, without a server. The scripted repo parks each getBalance() call as a promise,
 * and a test completes those promises by index, in the order it wants to try. An answer reaches
 * the notifier's state through a waiting coroutine, so test::processEvents() runs between
 * completing a promise and looking at the state. The number of parked promises is also the number
 * of requests sent, and that is how the tests see whether a reload happened.
 */
#include "support/TestSupport.h"

#include "features/workbench/operations/pricing/BalanceNotifier.h"
#include "features/workbench/operations/pricing/BalanceRepo.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"

#include "features/account/api/AuthSessionView.h"

#include "core/async/Detached.h"
#include "core/async/ManualClock.h"
#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "core/scope/FollowState.h"

#include <nlohmann/json.hpp>

#include <deque>

using namespace mz;

namespace {

// Answers each request when the test says so.
struct ScriptedBalanceRepo final : BalanceRepo {
    ScriptedBalanceRepo() : BalanceRepo(nullptr) {}
    // One entry per call, in call order. Answered entries stay in place, so an index means the
    // same request for the whole test and size() counts the requests so far.
    std::deque<SharedPromise<Result<qint64>>> pending;
    QCoro::Task<Result<qint64>> getBalance() override {
        pending.emplace_back();
        // Taken before the first wait, which binds the call to its own promise; once a second call
        // is made, pending.back() belongs to that one.
        SharedFuture<Result<qint64>> answer = pending.back().future();
        co_return co_await answer;
    }
};

// A session view that changes when the test says so.
class SessionViewHolder : public QObject {
    Q_OBJECT
public:
    AuthSessionView view;
    const AuthSessionView& state() const { return view; }
    void set(AuthSessionView next) {
        // Stored before the signal goes out, so a slot that reads state() sees the new view. The
        // signal is sent for an equal view too, which the same-account step below depends on.
        view = std::move(next);
        emit changed();
    }
signals:
    void changed();
};

AuthSessionView signedIn(const QString& userId, qint64 epoch) {
    AuthSessionView view;
    view.userId = userId;
    view.sessionEpoch = epoch;
    return view;
}

} // namespace

class BalanceTest : public QObject {
    Q_OBJECT

private slots:
    void theRefreshAfterATaskOutlivesItsScope();
    void theReaderIsTolerantOfWholeNumbers_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<qint64>("balance"); // -999: refused
        // The ll suffix is needed: QTest wants a value to have exactly the type of its column, and
        // qint64 is long long.
        QTest::newRow("integer") << R"({"balance":120})" << 120ll;
        QTest::newRow("whole real") << R"({"balance":120.0})" << 120ll;
        QTest::newRow("text") << R"({"balance":" 120 "})" << 120ll;
        QTest::newRow("signed text") << R"({"balance":"-5"})" << -5ll;
        QTest::newRow("negative") << R"({"balance":-3})" << -3ll;
        QTest::newRow("fraction") << R"({"balance":12.5})" << -999ll;
        // Text has to spell a whole number: 120.0 passes above as a JSON number, but the same
        // characters in quotes are refused.
        QTest::newRow("text with a point") << R"({"balance":"120.0"})" << -999ll;
        QTest::newRow("not a number") << R"({"balance":"abc"})" << -999ll;
        QTest::newRow("boolean") << R"({"balance":true})" << -999ll;
        QTest::newRow("null") << R"({"balance":null})" << -999ll;
        QTest::newRow("absent") << R"({})" << -999ll;
    }
    void theReaderIsTolerantOfWholeNumbers() {
        QFETCH(QString, data);
        QFETCH(qint64, balance);
        // One body serves both outcomes. If 12.5 were read as 12, this compare would fail against
        // -999; if a readable row were refused, the compare in the catch block would fail.
        try {
            QCOMPARE(readBalance(Json::parse(data.toStdString())), balance);
        } catch (const InvalidResponseFailure& failure) {
            QCOMPARE(balance, -999ll);
            QCOMPARE(failure.message(), QStringLiteral("Balance GET returned an invalid balance"));
        }
    }

    void onlyTheNewestAnswerIsApplied() {
        auto repo = std::make_shared<ScriptedBalanceRepo>();
        auto notifier = makeBalanceNotifier(repo);
        runDetached(QStringLiteral("test.refresh"), notifier->refresh());
        runDetached(QStringLiteral("test.refresh"), notifier->refresh());
        QCOMPARE(int(repo->pending.size()), 2);
        repo->pending[1].complete(Result<qint64>(200));
        test::processEvents();
        QCOMPARE(*notifier->state().dataValue(), 200ll);
        // The older request answers last. Its 100 must not overwrite the 200 that a later request
        // already brought.
        repo->pending[0].complete(Result<qint64>(100));
        test::processEvents();
        QCOMPARE(*notifier->state().dataValue(), 200ll);
        QCOMPARE(notifier->requestCounter(), 2);
    }

    void aSignOutDropsTheRunningAnswer() {
        auto repo = std::make_shared<ScriptedBalanceRepo>();
        auto notifier = makeBalanceNotifier(repo);
        runDetached(QStringLiteral("test.refresh"), notifier->refresh());
        notifier->accountChanged(SessionIdentity{QStringLiteral("u1"), 1}, std::nullopt);
        // The request was still running at the sign-out, so its answer does arrive; the state has
        // to stay idle instead of showing the old account's 100.
        repo->pending[0].complete(Result<qint64>(100));
        test::processEvents();
        QVERIFY(notifier->state().isIdle());
    }

    void aFailureReplacesTheBalanceUntilTheNextSuccess() {
        auto repo = std::make_shared<ScriptedBalanceRepo>();
        auto notifier = makeBalanceNotifier(repo);
        runDetached(QStringLiteral("test.refresh"), notifier->refresh());
        repo->pending[0].complete(Result<qint64>(100));
        test::processEvents();
        runDetached(QStringLiteral("test.refresh"), notifier->refresh());
        repo->pending[1].complete(Result<qint64>(NetworkFailure(QStringLiteral("offline"))));
        test::processEvents();
        QVERIFY(notifier->state().isError());
        QCOMPARE(notifier->state().message, QStringLiteral("网络连接失败，请检查网络后重试"));
        // The earlier 100 is cleared, not kept beside the error.
        QVERIFY(!notifier->state().value);
        runDetached(QStringLiteral("test.refresh"), notifier->refresh());
        repo->pending[2].complete(Result<qint64>(90));
        test::processEvents();
        QCOMPARE(*notifier->state().dataValue(), 90ll);
    }

    void theProviderFollowsTheSessionView();

    // Another identity resets to idle and loads again; the same identity does nothing.
    void anIdentityChangeResetsAndReloads() {
        auto repo = std::make_shared<ScriptedBalanceRepo>();
        auto notifier = makeBalanceNotifier(repo);
        runDetached(QStringLiteral("test.refresh"), notifier->refresh());
        repo->pending[0].complete(Result<qint64>(100));
        test::processEvents();
        const SessionIdentity one{QStringLiteral("u1"), 1};
        notifier->accountChanged(one, one);
        QCOMPARE(int(repo->pending.size()), 1);
        notifier->accountChanged(one, SessionIdentity{QStringLiteral("u2"), 2});
        QVERIFY(notifier->state().isIdle());
        QCOMPARE(int(repo->pending.size()), 2);
        repo->pending[1].complete(Result<qint64>(7));
        test::processEvents();
        QCOMPARE(*notifier->state().dataValue(), 7ll);
        notifier->dispose();
        // A disposed notifier still sends the request, as pending[2] shows, but no longer takes
        // its answer: the balance stays 7 and does not become 1.
        runDetached(QStringLiteral("test.refresh"), notifier->refresh());
        repo->pending[2].complete(Result<qint64>(1));
        test::processEvents();
        QCOMPARE(*notifier->state().dataValue(), 7ll);
    }
};

// The provider loads at once for a signed-in account and follows the session view.
void BalanceTest::theProviderFollowsTheSessionView() {
    auto repo = std::make_shared<ScriptedBalanceRepo>();
    // Declared before the scope, so it is destroyed after it: the scope's session provider follows
    // this object through a raw pointer.
    SessionViewHolder holder;
    holder.view = signedIn(QStringLiteral("u1"), 1);
    SessionViewHolder* h = &holder;
    Scope scope({balanceRepoProvider.overrideWithValue(std::shared_ptr<BalanceRepo>(repo)),
                 authSessionViewProvider.overrideWith(
                     [h](Ref& ref) { return followState(ref, h, &SessionViewHolder::changed); })});
    auto notifier = scope.read(balanceProvider);
    QCOMPARE(int(repo->pending.size()), 1);
    repo->pending[0].complete(Result<qint64>(100));
    test::processEvents();
    QCOMPARE(*notifier->state().dataValue(), 100ll);
    // The signal fires, but user and epoch are the same, so no second request may follow.
    holder.set(signedIn(QStringLiteral("u1"), 1));
    test::processEvents();
    QCOMPARE(int(repo->pending.size()), 1);
    holder.set(signedIn(QStringLiteral("u2"), 2));
    test::processEvents();
    QVERIFY(notifier->state().isIdle());
    QCOMPARE(int(repo->pending.size()), 2);
    // Signed out while the request for u2 is still open; the 5 that answers it afterwards must be
    // dropped.
    holder.set(AuthSessionView());
    test::processEvents();
    repo->pending[1].complete(Result<qint64>(5));
    test::processEvents();
    QVERIFY(notifier->state().isIdle());
    // The account changes reset this notifier in place; the scope did not replace it with another.
    QCOMPARE(scope.read(balanceProvider).get(), notifier.get());
}

// The balance answers after the scope that started the refresh is gone: the refresh ends without touching it.
void BalanceTest::theRefreshAfterATaskOutlivesItsScope() {
    auto repo = std::make_shared<ScriptedBalanceRepo>();
    ManualClock clock;
    // Held by pointer so the test can end it midway. The vector is spelled out because make_unique
    // cannot forward a braced list.
    auto scope = std::make_unique<Scope>(
        std::vector<Override>{balanceRepoProvider.overrideWithValue(std::shared_ptr<BalanceRepo>(repo)),
                              authSessionViewProvider.overrideWithValue(AuthSessionView())});
    QList<PricingOperationRequest> requests;
    requests << PricingOperationRequest(PricingTask::scriptGeneration, 7);
    // The runner is a temporary that is gone after this statement, while its task still waits for
    // the balance, so the rest of the task cannot lean on the runner either.
    SharedFuture<void> refreshed =
        SharedFuture<void>::fromTask(WorkbenchQuoteRunner(nullptr, *scope, clock).refreshAfterTask(requests));
    QCOMPARE(int(repo->pending.size()), 1);
    QVERIFY(!refreshed.isDone());
    scope.reset();
    repo->pending[0].complete(Result<qint64>(100));
    test::processEvents();
    QVERIFY(refreshed.isDone());
    QVERIFY(!refreshed.hasError());
}

MZ_TEST(BalanceTest)
#include "BalanceTest.moc"
