/*
 * Checks that all copies of a cancellation signal share one state: a cancel through one of them
 * reaches listeners, the future and the token, and the first reason stays. It also checks that a
 * listener lives only as long as its handle.
 */
#include "support/TestSupport.h"

#include "features/workbench/operations/scheduler/TaskCancellationSignal.h"

using namespace mz;

class TaskCancellationSignalTest : public QObject {
    Q_OBJECT

private slots:
    void theFirstReasonWinsAndEveryWaiterHearsOnce() {
        TaskCancellationSignal signal;
        const TaskCancellationSignal copy = signal;
        int heard = 0;
        auto listener = copy.onCancel([&heard]() { ++heard; });
        // Taken before the cancel, to show that a token follows the signal's later state.
        const CancelToken token = signal.token();
        QVERIFY(!signal.isCancelled());
        QVERIFY(!signal.whenCancelled().isDone());

        signal.cancel(QStringLiteral("first"));
        copy.cancel(QStringLiteral("second"));
        // Listeners hear the cancellation from the event loop.
        QTRY_COMPARE(heard, 1);
        QVERIFY(copy.isCancelled());
        QCOMPARE(copy.reason()->message(), QStringLiteral("first"));
        QCOMPARE(copy.reason()->kind(), AppFailureKind::cancelled);
        QCOMPARE(heard, 1);
        QVERIFY(signal.whenCancelled().isDone());
        QVERIFY(token.isCancelled());
        QCOMPARE(token.reason(), QStringLiteral("first"));

        int late = 0;
        auto lateListener = signal.onCancel([&late]() { ++late; });
        // No event loop turn lies between registering and this check: on a cancelled signal the
        // callback runs during onCancel() itself.
        QCOMPARE(late, 1);
    }

    void aDroppedListenerIsNotCalled() {
        TaskCancellationSignal signal;
        int heard = 0;
        {
            // The handle dies at the end of this block, which unregisters the callback before the
            // cancel.
            auto listener = signal.onCancel([&heard]() { ++heard; });
        }
        signal.cancel(QStringLiteral("stop"));
        QCOMPARE(heard, 0);
        QVERIFY(!(signal == TaskCancellationSignal()));
    }
};

MZ_TEST(TaskCancellationSignalTest)
#include "TaskCancellationSignalTest.moc"
