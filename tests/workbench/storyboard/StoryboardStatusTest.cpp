/*
 * Checks two plain functions on the storyboard status: its text form and the rule that decides
 * whether the storyboard step counts as completed. Each test is a table, whose _data function
 * fills the rows that the function of the same name fetches one at a time.
 */
#include "support/TestSupport.h"

#include "features/workbench/storyboard/model/StoryboardStatus.h"

using namespace mz;

class StoryboardStatusTest : public QObject {
    Q_OBJECT

private slots:
    void text_data() {
        QTest::addColumn<StoryboardStatus>("status");
        QTest::addColumn<QString>("text");
        // The expected text carries the type name as well as the value, so a bare "pending" would
        // fail.
        QTest::newRow("pending") << StoryboardStatus::pending << "StoryboardStatus.pending";
        QTest::newRow("generating") << StoryboardStatus::generating << "StoryboardStatus.generating";
        QTest::newRow("done") << StoryboardStatus::done << "StoryboardStatus.done";
        QTest::newRow("failed") << StoryboardStatus::failed << "StoryboardStatus.failed";
        QTest::newRow("paused") << StoryboardStatus::paused << "StoryboardStatus.paused";
    }

    void text() {
        QFETCH(StoryboardStatus, status);
        QFETCH(QString, text);
        QCOMPARE(toString(status), text);
    }

    void stepCompleted_data() {
        QTest::addColumn<QList<StoryboardStatus>>("statuses");
        QTest::addColumn<bool>("completed");
        // An empty list is not completed, which a plain "all are done" test would get wrong.
        QTest::newRow("none") << QList<StoryboardStatus>{} << false;
        QTest::newRow("none done") << QList<StoryboardStatus>{StoryboardStatus::generating, StoryboardStatus::failed,
                                                              StoryboardStatus::paused}
                                   << false;
        // One finished shot is enough, even beside a pending and a failed one.
        QTest::newRow("one done") << QList<StoryboardStatus>{StoryboardStatus::pending, StoryboardStatus::done,
                                                             StoryboardStatus::failed}
                                  << true;
    }

    void stepCompleted() {
        QFETCH(QList<StoryboardStatus>, statuses);
        QFETCH(bool, completed);
        QCOMPARE(isStoryboardStepCompleted(statuses), completed);
    }
};

MZ_TEST(StoryboardStatusTest)
#include "StoryboardStatusTest.moc"
