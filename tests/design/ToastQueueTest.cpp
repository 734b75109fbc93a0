/*
 * Drives the toast queue on a manual clock, so durations are checked to the millisecond without
 * waiting. Most tests show toasts for a context item and read back the current message, the
 * waiting ones and the pending timers. The later tests cover the presenter provider, and the
 * process-wide queue whose timer source is bound and released by scopes. That queue outlives a
 * single test, so its test puts back what it changed.
 */
#include "QmlHarness.h"

#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"

#include "support/TestSupport.h"

#include <QSignalSpy>

using namespace mz;
using namespace std::chrono_literals;

namespace {
AppToastMessage error(const QString& text) {
    return {AppFeedbackTone::error, text};
}
AppToastMessage warning(const QString& text) {
    return {AppFeedbackTone::warning, text};
}
AppToastMessage info(const QString& text) {
    return {AppFeedbackTone::info, text};
}
AppToastMessage success(const QString& text) {
    return {AppFeedbackTone::success, text};
}
} // namespace

// The queue rules, driven without QML: a bare window with a host item stands for the app's window.
class ToastQueueTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> window;
    // setParentItem sets only the visual parent, so host and screen stay owned by these pointers
    // and not by the window.
    std::unique_ptr<QQuickItem> host;
    std::unique_ptr<QQuickItem> screen;
    std::unique_ptr<ManualClock> clock;
    // Works on a reference to the clock, so it is declared last and reset first.
    std::unique_ptr<AppToastQueue> queue;

private slots:
    // Qt Test runs this before each test function and data row, so a test starts with an empty
    // queue, a fresh clock and a host already attached.
    void init() {
        window = std::make_unique<QQuickWindow>();
        host = std::make_unique<QQuickItem>();
        host->setParentItem(window->contentItem());
        screen = std::make_unique<QQuickItem>();
        screen->setParentItem(window->contentItem());
        clock = std::make_unique<ManualClock>();
        queue = std::make_unique<AppToastQueue>(*clock);
        queue->attachHost(host.get());
    }
    // Teardown runs against the dependencies: the queue goes before the clock and host it uses,
    // and the items before their window.
    void cleanup() {
        queue.reset();
        screen.reset();
        host.reset();
        window.reset();
        clock.reset();
    }

    void messagePrintsAndKeys() {
        QCOMPARE(toString(AppFeedbackTone::warning), QStringLiteral("AppFeedbackTone.warning"));
        QCOMPARE(warning("网络连接失败，请检查网络后重试").key(),
                 QStringLiteral("warning:网络连接失败，请检查网络后重试"));
    }

    // The tone travels as an int column and is cast back to the enum in the test.
    void durationsByTone_data() {
        QTest::addColumn<int>("tone");
        QTest::addColumn<int>("ms");
        QTest::newRow("success") << int(AppFeedbackTone::success) << 3000;
        QTest::newRow("info") << int(AppFeedbackTone::info) << 3000;
        QTest::newRow("warning") << int(AppFeedbackTone::warning) << 4000;
        QTest::newRow("error") << int(AppFeedbackTone::error) << 6000;
    }
    void durationsByTone() {
        QFETCH(int, tone);
        QFETCH(int, ms);
        queue->show(screen.get(), {AppFeedbackTone(tone), "保存成功"});
        QVERIFY(queue->isShown());
        // Stops one millisecond short to pin both sides of the limit: success is still shown at
        // 2999 ms and gone at 3000.
        clock->advance(std::chrono::milliseconds(ms - 1));
        QVERIFY(queue->isShown());
        clock->advance(1ms);
        QVERIFY(!queue->isShown());
        QVERIFY(!queue->current());
    }

    void blankMessagesAreIgnored() {
        queue->show(screen.get(), error("E1"));
        // A message of spaces neither replaces the current toast nor takes a place in the queue.
        queue->show(screen.get(), error("   "));
        QCOMPARE(queue->current(), std::optional(error("E1")));
        QCOMPARE(queue->queuedCount(), 0);
    }

    // E1 shows at once, W1 and E2 wait, the second W1 is dropped as a duplicate, and W2 is dropped
    // because two places are taken.
    void warningsAndErrorsWaitInAShortQueue() {
        queue->show(screen.get(), error("E1"));
        queue->show(screen.get(), warning("W1"));
        queue->show(screen.get(), warning("W1")); // duplicate of a waiting one
        queue->show(screen.get(), error("E2"));
        queue->show(screen.get(), warning("W2")); // two already wait
        QCOMPARE(queue->queued(), (std::vector{warning("W1"), error("E2")}));
        QCOMPARE(queue->message(), QStringLiteral("E1"));

        // An info toast replaces E1 at once; the queue carries on after it.
        queue->show(screen.get(), info("已复制"));
        QCOMPARE(queue->message(), QStringLiteral("已复制"));
        QCOMPARE(queue->queuedCount(), 2);
        // The info toast gets its full 3000 ms and E1 does not come back; W1 then runs for 4000 ms
        // and E2 for 6000.
        clock->advance(2999ms);
        QCOMPARE(queue->message(), QStringLiteral("已复制"));
        clock->advance(1ms);
        QCOMPARE(queue->message(), QStringLiteral("W1"));
        clock->advance(4000ms);
        QCOMPARE(queue->message(), QStringLiteral("E2"));
        clock->advance(6000ms);
        QVERIFY(!queue->isShown());
        // Once the last toast has ended, no timer may be left running.
        QCOMPARE(clock->pendingTimers(), 0);
    }

    void sameToastAgainRestartsItsTime() {
        queue->show(screen.get(), error("E1"));
        // The presentation number tells a repeat from the first showing even though the text is
        // the same.
        const int first = queue->presentation();
        clock->advance(5000ms);
        queue->show(screen.get(), error("E1"));
        QCOMPARE(queue->presentation(), first + 1);
        QCOMPARE(queue->queuedCount(), 0);
        // Were the first timer still in force, the toast would end 1000 ms after the repeat; it
        // must last a full 6000 ms instead.
        clock->advance(5999ms);
        QVERIFY(queue->isShown());
        clock->advance(1ms);
        QVERIFY(!queue->isShown());
    }

    void successReplacesWithoutStartingTheNext() {
        queue->show(screen.get(), error("E1"));
        queue->show(screen.get(), warning("W1"));
        // Success takes the place of E1 at once, while W1 keeps waiting for its turn.
        queue->show(screen.get(), success("保存成功"));
        QCOMPARE(queue->message(), QStringLiteral("保存成功"));
        QCOMPARE(queue->queued(), std::vector{warning("W1")});
    }

    void closingShowsTheNextAtOnce() {
        queue->show(screen.get(), error("E1"));
        queue->show(screen.get(), warning("W1"));
        queue->close();
        QCOMPARE(queue->message(), QStringLiteral("W1"));
        // W1 was the last one waiting, so nothing follows it.
        queue->dismiss(false);
        QVERIFY(!queue->isShown());
    }

    void clearShowsNothingMore() {
        queue->show(screen.get(), error("E1"));
        queue->show(screen.get(), warning("W1"));
        queue->clear();
        QVERIFY(!queue->isShown());
        QCOMPARE(queue->queuedCount(), 0);
        // Ten seconds is longer than the longest duration, 6000 ms, so a leftover timer would have
        // fired by now. The queue must still accept new toasts afterwards.
        clock->advance(10000ms);
        QVERIFY(!queue->isShown());
        queue->show(screen.get(), info("again"));
        QVERIFY(queue->isShown());
    }

    void toastOfAClosedScreenIsSkipped() {
        auto closing = std::make_unique<QQuickItem>();
        closing->setParentItem(window->contentItem());
        queue->show(screen.get(), error("E1"));
        queue->show(closing.get(), warning("W-closed"));
        queue->show(screen.get(), warning("W2"));
        // The context item dies while its warning waits. When E1 ends, the queue must pass over
        // that entry and go straight to W2, without spending its 4000 ms.
        closing.reset();
        clock->advance(6000ms);
        QCOMPARE(queue->message(), QStringLiteral("W2"));
    }

    void currentOfAClosedScreenGivesWay() {
        auto closing = std::make_unique<QQuickItem>();
        closing->setParentItem(window->contentItem());
        queue->show(closing.get(), error("E1"));
        closing.reset();
        // E1 is no longer presentable: the new error shows instead of waiting behind it.
        queue->show(screen.get(), error("E2"));
        QCOMPARE(queue->message(), QStringLiteral("E2"));
        QCOMPARE(queue->queuedCount(), 0);
    }

    void withoutHostNothingShows() {
        // With no host the toast is dropped, not held back: current() stays empty as well.
        queue->detachHost(host.get());
        queue->show(screen.get(), error("E1"));
        QVERIFY(!queue->isShown());
        QVERIFY(!queue->current());
        // A context outside the UI tree reaches any window with a host.
        queue->attachHost(host.get());
        queue->show(nullptr, info("来自后台"));
        QVERIFY(queue->isShown());
        QCOMPARE(queue->host(), host.get());
    }

    void presenterProviderDefaultsToTheQueue() {
        Scope scope;
        AppToastPresenter presenter = scope.read(appToastPresenterProvider);
        QVERIFY(presenter);
        std::vector<AppToastMessage> seen;
        // The override replaces the real presenter with one that records messages. It captures the
        // list by reference, so the list is declared before the scope.
        Scope overridden({appToastPresenterProvider.overrideWithValue(
            [&seen](QObject*, const AppToastMessage& m) { seen.push_back(m); })});
        overridden.read(appToastPresenterProvider)(nullptr, info("x"));
        QCOMPARE(seen, std::vector{info("x")});
    }

    // The process-wide queue runs on a scope's timers only while that scope lives: its end takes the shown toast and
    // the binding with it, so nothing is left pointing at timers that are gone.
    void theProcessQueueRunsOnTheTimersOfTheScopeThatHoldsIt() {
        // This instance is shared by the whole process, so its timer source is remembered here and
        // restored at the end.
        AppToastQueue& process = AppToastQueue::instance();
        TimerSource* before = process.timerSource();
        process.attachHost(host.get());
        {
            // Declared before the scope so that the timers outlive whatever the scope releases
            // when it ends.
            ManualClock scopeClock;
            auto scope = std::make_unique<Scope>(
                std::vector<Override>{timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&scopeClock))});
            // The provider is read for its effect as well as its value: the process queue must now
            // run on the scope's clock.
            QCOMPARE(scope->read(appToastTimersProvider), static_cast<TimerSource*>(&scopeClock));
            QCOMPARE(process.timerSource(), static_cast<TimerSource*>(&scopeClock));
            process.show(nullptr, info("保存成功"));
            QVERIFY(process.isShown());
            scopeClock.advance(process.durationOf(AppFeedbackTone::info));
            QVERIFY(!process.isShown());

            process.show(nullptr, error("网络连接失败"));
            QVERIFY(process.isShown());
            QCOMPARE(scopeClock.pendingTimers(), 1);
            // Ending the scope in mid-toast must hide the toast, unbind the timers and cancel the
            // one pending timer.
            scope.reset();
            QVERIFY(!process.isShown());
            QVERIFY(!process.timerSource());
            QCOMPARE(scopeClock.pendingTimers(), 0);
        }
        // With no scope the toast waits for its close button.
        process.show(nullptr, info("已复制"));
        QVERIFY(process.isShown());
        // No timer will end this toast, so the test has to do it.
        process.dismiss();

        // A scope that ends after another one bound the queue leaves that binding alone.
        ManualClock first;
        ManualClock second;
        auto one = std::make_unique<Scope>(
            std::vector<Override>{timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&first))});
        one->read(appToastTimersProvider);
        Scope two({timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&second))});
        two.read(appToastTimersProvider);
        // The first scope ends while the queue is bound to the second one's clock, which must stay
        // in place.
        one.reset();
        QCOMPARE(process.timerSource(), static_cast<TimerSource*>(&second));
        // The host is destroyed in cleanup, so the shared queue has to let go of it here. The
        // second scope is still alive when the old timer source is put back.
        process.detachHost(host.get());
        process.setTimerSource(before);
    }
};

MZ_TEST(ToastQueueTest)
#include "ToastQueueTest.moc"
