/*
 * Checks how runKeyedLoad reports a load once its loader has finished: applied, stale, rejected or
 * failed. A load takes a generation number for its session and key, awaits the loader, and may
 * call apply only while that number is the newest and the session check holds. The first test runs
 * a single load through a table of loader, validate and apply results. The second overlaps two
 * loads on one shared KeyedLoadGenerations, with a promise holding the older one open until the
 * newer one has been applied.
 */
#include "support/TestSupport.h"

#include "features/workbench/core/controller/KeyedLoadGenerations.h"

#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

// The outcome is a column of the tables below, so its metatype is declared before any test reads it.
Q_DECLARE_METATYPE(mz::KeyedLoadOutcome)

using namespace mz;
using namespace mz::test;

namespace {

QCoro::Task<int> keyedLoadTestValue(int value) {
    co_return value;
}

// The co_return after the throw cannot be reached, but it makes this a coroutine. Without it the
// exception would leave the call itself instead of being stored in the task and thrown at the
// await.
QCoro::Task<int> keyedLoadTestThrow() {
    throw StateError(QStringLiteral("load failed"));
    co_return 0;
}

// The future is taken by value, so the coroutine frame keeps its own copy while it is suspended.
QCoro::Task<int> keyedLoadTestWait(QFuture<int> future) {
    co_return co_await future;
}

} // namespace

class KeyedLoadTest : public QObject {
    Q_OBJECT

private slots:
    // The outcome of a load that is the newest of a current session, by what the loader, validate and apply do.
    void outcomesOfTheNewestLoad_data() {
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("applies");
        QTest::addColumn<KeyedLoadOutcome>("outcome");
        QTest::newRow("applied") << false << true << true << KeyedLoadOutcome::applied;
        // When apply returns false the load counts as stale, although it was the newest and its
        // value was valid.
        QTest::newRow("not committed") << false << true << false << KeyedLoadOutcome::stale;
        QTest::newRow("rejected") << false << false << true << KeyedLoadOutcome::rejected;
        // valid and applies are true here, so the throwing loader is the single cause of the
        // failure.
        QTest::newRow("failed") << true << true << true << KeyedLoadOutcome::failed;
    }
    void outcomesOfTheNewestLoad() {
        QFETCH(bool, throws);
        QFETCH(bool, valid);
        QFETCH(bool, applies);
        QFETCH(KeyedLoadOutcome, outcome);
        auto generations = std::make_shared<KeyedLoadGenerations>();
        int applied = 0;
        std::function<QCoro::Task<int>()> loader = [throws] {
            return throws ? keyedLoadTestThrow() : keyedLoadTestValue(3);
        };
        std::function<bool(const int&)> apply = [&applied, applies](const int&) {
            ++applied;
            return applies;
        };
        std::function<bool(const int&)> validate = [valid](const int& value) { return valid && value == 3; };
        const KeyedLoadSessionCheck session = [](qint64, int) { return true; };
        const KeyedLoadOutcome result = await(
            runKeyedLoad<int>(generations, loader, session, 7, 1, apply, QStringLiteral("storyboards:7"), validate));
        QCOMPARE(result, outcome);
        // apply also runs once in the "not committed" row, as its own return value makes that
        // outcome. It must not run after a throw or a refused value.
        QCOMPARE(applied, (!throws && valid) ? 1 : 0);
        // One load moves the generation to 1 whatever its outcome, so a failed or rejected load
        // has used up its number too.
        QCOMPARE(generations->current(7, 1, QStringLiteral("storyboards:7")), 1);
    }

    // An older load that ends after a newer one started is stale, also when it fails; other sessions and keys
    // count on their own.
    void anOlderLoadIsStale() {
        auto generations = std::make_shared<KeyedLoadGenerations>();
        // The promise is started but has no result yet, so the older loader stays suspended until
        // the test finishes it.
        QPromise<int> held;
        held.start();
        std::function<QCoro::Task<int>()> older = [&held] { return keyedLoadTestWait(held.future()); };
        std::function<QCoro::Task<int>()> newer = [] { return keyedLoadTestValue(2); };
        QList<int> appliedValues;
        std::function<bool(const int&)> apply = [&appliedValues](const int& value) {
            appliedValues << value;
            return true;
        };
        const KeyedLoadSessionCheck session = [](qint64, int) { return true; };
        const QString key = QStringLiteral("storyboards:7");
        // The older load has to begin before the newer one to take the lower generation. It is
        // kept in a SharedFuture because awaiting it here would never end.
        auto first = SharedFuture<KeyedLoadOutcome>::fromTask(
            runKeyedLoad<int>(generations, older, session, 7, 1, apply, key, nullptr));
        QCOMPARE(await(runKeyedLoad<int>(generations, newer, session, 7, 1, apply, key, nullptr)),
                 KeyedLoadOutcome::applied);
        held.addResult(1);
        held.finish();
        QVERIFY(waitFor([&] { return first.isDone(); }));
        QCOMPARE(first.peek(), KeyedLoadOutcome::stale);
        // The older value 1 must not reach apply at all, so the list holds just the 2 of the newer
        // load.
        QCOMPARE(appliedValues, QList<int>{2});
        // The key has been used twice under 7 and 1, yet its first bump under 7 and 2 gives 1. The
        // next line shows the same for a new key in the old session.
        QCOMPARE(generations->bump(7, 2, key), 1);
        QCOMPARE(generations->bump(7, 1, QStringLiteral("storyboards:8")), 1);

        // A session that is no longer shown: stale even for a failing loader.
        const KeyedLoadSessionCheck gone = [](qint64, int) { return false; };
        std::function<QCoro::Task<int>()> failing = [] { return keyedLoadTestThrow(); };
        QCOMPARE(await(runKeyedLoad<int>(generations, failing, gone, 7, 1, apply, key, nullptr)),
                 KeyedLoadOutcome::stale);
    }
};

MZ_TEST(KeyedLoadTest)
#include "KeyedLoadTest.moc"
