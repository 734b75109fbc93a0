/*
 * Checks the step bookkeeping of WorkbenchPageBody, which is built directly, without a page or a
 * scope. One test walks show() through several steps, reads the visited set back and clears it
 * with reset(). The other takes a step number per row and checks the two static lookups, the
 * screen name and whether the step normalises the context.
 */
#include "support/TestSupport.h"

#include "features/workbench/page/body/WorkbenchPageBody.h"

using namespace mz;

class WorkbenchPageBodyTest : public QObject {
    Q_OBJECT

private slots:
    // A step joins the visited set when it is first shown and stays there; the set reads in step order.
    void shownStepsStayVisited() {
        WorkbenchPageBody body;
        QVERIFY(!body.hasShown());
        QVERIFY(body.show(WorkbenchStep::script));
        // The result says whether the shown step changed, not whether it is new: storyboard gives
        // true both times, because assets was shown in between.
        QVERIFY(!body.show(WorkbenchStep::script));
        QVERIFY(body.show(WorkbenchStep::storyboard));
        QVERIFY(body.show(WorkbenchStep::assets));
        QVERIFY(body.show(WorkbenchStep::storyboard));
        QCOMPARE(body.shownStep(), WorkbenchStep::storyboard);
        QCOMPARE(body.visitedStepNumbers(), (QList<int>{1, 2, 3}));
        QVERIFY(!body.isVisited(WorkbenchStep::preview));
        body.reset();
        QCOMPARE(body.visitedStepNumbers(), QList<int>());
    }

    void screensPerStep_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("normalises");
        QTest::newRow("script") << 1 << QStringLiteral("ScriptStepView") << true;
        QTest::newRow("assets") << 2 << QStringLiteral("AssetsStepView") << true;
        QTest::newRow("storyboard") << 3 << QStringLiteral("StoryboardStepView") << true;
        QTest::newRow("preview") << 4 << QStringLiteral("PreviewStepView") << false;
    }

    void screensPerStep() {
        QFETCH(int, step);
        QFETCH(QString, screen);
        QFETCH(bool, normalises);
        // The optional is dereferenced unchecked, so a row must use a number that maps to a step.
        const WorkbenchStep value = *workbenchStepFromNumber(step);
        QCOMPARE(WorkbenchPageBody::screenOf(value), screen);
        QCOMPARE(WorkbenchPageBody::normalisesContext(value), normalises);
    }
};

MZ_TEST(WorkbenchPageBodyTest)
#include "WorkbenchPageBodyTest.moc"
