/*
 * Drives a ScriptCopySwitcher through overlapping switches and checks which copy is applied, which
 * switches reach the service and what the returned tasks yield. One switchTo feeds two streams:
 * the load of the copy's workspace, whose result goes to the apply callback, and the switch sent
 * to the service. Service keeps both as unanswered promises, so a test chooses the order in which
 * the replies arrive. Its lambdas hold a pointer to it, which is why the tests declare the Service
 * before the switcher.
 */
#include "support/TestSupport.h"

#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "features/workbench/script/controller/ScriptCopySwitcher.h"

#include <deque>

using namespace mz;

namespace {

// Loads and service switches answered by hand, in the order they were asked for.
struct Service {
    // The copy id beside each promise lets a test answer loads out of order; switches are answered
    // from the front only.
    std::deque<std::pair<qint64, SharedPromise<ScriptCopyWorkspace>>> loads;
    std::deque<std::pair<qint64, SharedPromise<void>>> switches;
    QList<qint64> switched;
    QList<qint64> applied;
    int failures = 0;

    std::shared_ptr<ScriptCopySwitcher> switcher() {
        return std::make_shared<ScriptCopySwitcher>(
            [this](const WorkbenchRuntimeScope&, qint64 copyId) -> QCoro::Task<ScriptCopyWorkspace> {
                loads.emplace_back(copyId, SharedPromise<ScriptCopyWorkspace>());
                // The future is taken into the coroutine's own frame, because answerLoad erases
                // the deque entry while this coroutine still waits on it.
                const auto reply = loads.back().second.future();
                co_return co_await reply;
            },
            [this](qint64, qint64 copyId) -> QCoro::Task<> {
                switched << copyId;
                switches.emplace_back(copyId, SharedPromise<void>());
                const auto reply = switches.back().second.future();
                co_await reply;
            },
            [this](std::exception_ptr) { ++failures; });
    }
    ScriptCopySwitcher::ApplyFn apply() {
        return [this](const ScriptCopyWorkspace& workspace) { applied << workspace.detail.scriptCopy.scriptCopyId; };
    }
    void answerLoad(qint64 copyId) {
        for (auto it = loads.begin(); it != loads.end(); ++it) {
            if (it->first == copyId) {
                ScriptCopyWorkspace workspace;
                workspace.detail.scriptCopy.scriptCopyId = copyId;
                // Moved out before the erase, which destroys the entry and ends the iterator; the
                // promise must live on to be completed.
                auto promise = std::move(it->second);
                loads.erase(it);
                promise.complete(workspace);
                // The reply's waiters resume from the event loop.
                test::processEvents();
                return;
            }
        }
        QFAIL("no such load");
    }
    // Answers the oldest unanswered switch. One must be waiting, since front() of an empty deque
    // is undefined.
    void answerSwitch(bool ok = true) {
        auto promise = std::move(switches.front().second);
        switches.pop_front();
        if (ok)
            promise.complete();
        else
            promise.fail(std::make_exception_ptr(ConflictFailure(QStringLiteral("refused"))));
        test::processEvents();
    }
};

const auto scope = WorkbenchRuntimeScope::persisted(5, 1);

} // namespace

class ScriptCopySwitcherTest : public QObject {
    Q_OBJECT

private slots:
    // Three switches while the first is being sent: the service hears of the first and of the last only.
    void onlyTheNewestPendingSwitchIsSent() {
        Service service;
        auto switcher = service.switcher();
        auto a = switcher->switchTo(service.apply(), scope, 1);
        auto b = switcher->switchTo(service.apply(), scope, 2);
        auto c = switcher->switchTo(service.apply(), scope, 3);
        QCOMPARE(service.switched, QList<qint64>{1});
        // The load of copy 2 can be answered although its switch was never sent, so loads do not
        // queue behind the service. Answering in the order 2, 3, 1 makes the oldest reply arrive
        // last, where it must not overwrite copy 3.
        service.answerLoad(2);
        test::processEvents();
        service.answerLoad(3);
        test::processEvents();
        service.answerLoad(1);
        test::processEvents();
        QVERIFY(!test::await(std::move(a)));
        QVERIFY(!test::await(std::move(b)));
        QVERIFY(test::await(std::move(c)));
        QCOMPARE(service.applied, QList<qint64>{3});
        // The reply to switch 1 frees the way for the next one. By then 3 has replaced 2 as the
        // pending switch, so the service sees 1, 3.
        service.answerSwitch();
        test::processEvents();
        QCOMPARE(service.switched, (QList<qint64>{1, 3}));
        service.answerSwitch();
        test::processEvents();
        QCOMPARE(service.failures, 0);
    }

    // A refused switch is reported once, and the switch waiting behind it is still sent.
    void aRefusedSwitchIsReportedAndTheNextOneSent() {
        Service service;
        auto switcher = service.switcher();
        auto a = switcher->switchTo(service.apply(), scope, 1);
        auto b = switcher->switchTo(service.apply(), scope, 2);
        // Refuses switch 1 while both loads are still open. The refusal goes to the failure
        // callback, not into a task: a ends false because b superseded it.
        service.answerSwitch(false);
        test::processEvents();
        QCOMPARE(service.failures, 1);
        QCOMPARE(service.switched, (QList<qint64>{1, 2}));
        service.answerSwitch();
        test::processEvents();
        service.answerLoad(1);
        test::processEvents();
        service.answerLoad(2);
        test::processEvents();
        QVERIFY(!test::await(std::move(a)));
        QVERIFY(test::await(std::move(b)));
    }

    void aClosedSwitcherAppliesAndSendsNothingMore() {
        Service service;
        auto switcher = service.switcher();
        auto a = switcher->switchTo(service.apply(), scope, 1);
        auto b = switcher->switchTo(service.apply(), scope, 2);
        // Closed with switch 1 already sent, switch 2 pending and both loads open. The reply to 1
        // must not release 2, and the late loads must end both tasks false without applying.
        switcher->close();
        service.answerSwitch();
        test::processEvents();
        QCOMPARE(service.switched, QList<qint64>{1});
        service.answerLoad(1);
        test::processEvents();
        service.answerLoad(2);
        test::processEvents();
        QVERIFY(!test::await(std::move(a)));
        QVERIFY(!test::await(std::move(b)));
        QVERIFY(service.applied.isEmpty());
    }

    void aFailedLoadOfTheNewestSwitchIsRethrown() {
        Service service;
        auto switcher = service.switcher();
        auto a = switcher->switchTo(service.apply(), scope, 1);
        // Failed by hand, since answerLoad can only complete a load.
        auto promise = std::move(service.loads.front().second);
        service.loads.pop_front();
        promise.fail(std::make_exception_ptr(NetworkFailure(QStringLiteral("down"))));
        test::processEvents();
        QVERIFY_THROWS_EXCEPTION(NetworkFailure, test::await(std::move(a)));
        // The switch to copy 1 was sent regardless of its load, so it still waits for a reply
        // here.
        service.answerSwitch();
        test::processEvents();
    }

    // The failed load of a switch a newer one replaced is no failure of anybody's: it ends as superseded.
    void aFailedLoadOfASupersededSwitchEndsFalse() {
        Service service;
        auto switcher = service.switcher();
        auto a = switcher->switchTo(service.apply(), scope, 1);
        auto b = switcher->switchTo(service.apply(), scope, 2);
        // The front entry is the load of copy 1, the first one asked for.
        auto promise = std::move(service.loads.front().second);
        service.loads.pop_front();
        promise.fail(std::make_exception_ptr(NetworkFailure(QStringLiteral("down"))));
        test::processEvents();
        QVERIFY(!test::await(std::move(a)));
        service.answerLoad(2);
        QVERIFY(test::await(std::move(b)));
        QCOMPARE(service.applied, QList<qint64>{2});
        // This reply lets the switch to copy 2 go out, which gives the second answerSwitch below
        // an entry to answer.
        service.answerSwitch();
        QCOMPARE(service.switched, (QList<qint64>{1, 2}));
        service.answerSwitch();
    }
};

MZ_TEST(ScriptCopySwitcherTest)
#include "ScriptCopySwitcherTest.moc"
