// The assets step of the shipped app against the stand-in, walked by the keyboard alone: Tab goes from the first
// asset to the last one and (on the wide board) on into the shot script section and through it to its last card,
// whose inline edit Enter opens and Tab enters, the list scrolling each focused control into view. The screenshots
// of each stop are saved at 1440 x 900 and 390 x 844 (the narrow page has no shot script).
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinWorkbench.h"

#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/page/WorkbenchPage.h"

#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

struct BoardKeyboardApp : SignedInApp {
    qint64 projectId = 0;

    explicit BoardKeyboardApp(QSize size) : SignedInApp(demo(size)) {
        StandinWorkbench workbench(server.store());
        projectId = workbench.seedAssetsStepProjectFor(userId.toLongLong(), QStringLiteral("灯塔守望"));
    }
    static Options demo(QSize size) {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        options.windowSize = size;
        return options;
    }
    // The named item the keyboard is in.
    QString focusedName() {
        for (QQuickItem* up = window()->activeFocusItem(); up; up = up->parentItem())
            if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("app-")))
                return up->objectName();
        return QString();
    }
    // The focused control lies whole inside `list`.
    bool focusInView(QQuickItem* list) {
        QQuickItem* focused = window()->activeFocusItem();
        if (!focused || !list || !list->isAncestorOf(focused))
            return false;
        const QRectF box = focused->mapRectToItem(list, QRectF(0, 0, focused->width(), focused->height()));
        return box.top() >= -0.5 && box.bottom() <= list->height() + 0.5;
    }
    // Tab until the keyboard is in `name`; false after `limit` presses.
    bool tabTo(const QString& name, int limit = 120) {
        for (int i = 0; i < limit; ++i) {
            if (focusedName() == name)
                return true;
            QTest::keyClick(window(), Qt::Key_Tab);
            processEvents();
        }
        return focusedName() == name;
    }
};

} // namespace

class BoardKeyboardIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void tabReachesTheEndOfTheBoard_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("lastAsset");
        QTest::newRow("1440x900") << QSize(1440, 900) << "workbench-assets-board-scroll"
                                  << "workbench-asset-delete-";
        QTest::newRow("390x844") << QSize(390, 844) << "workbench-assets-mobile-scroll"
                                 << "workbench-asset-card-";
    }
    void tabReachesTheEndOfTheBoard() {
        QFETCH(QSize, size);
        QFETCH(QString, list);
        QFETCH(QString, lastAsset);
        BoardKeyboardApp app(size);
        app.open(app.projectId);
        QVERIFY(app.drive([&] {
            WorkbenchPage* page = app.page();
            return page && page->phase() == QLatin1String("ready") && page->controller() &&
                   !page->controller()->state().props.isEmpty();
        }));
        app.page()->goToStep(2);
        QQuickItem* scroll = nullptr;
        QVERIFY(app.drive([&] {
            scroll = app.item(list);
            return scroll && app.idle();
        }));
        const WorkbenchState state = app.page()->controller()->state();
        const QString first = state.characters.first().id;
        const QString last = state.props.last().id;
        QQuickItem* start = findIn(scroll, QStringLiteral("workbench-asset-card-") + first);
        QVERIFY(start);
        start->nextItemInFocusChain(true)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY2(app.tabTo(lastAsset + last), qPrintable(app.focusedName()));
        QVERIFY(app.focusInView(scroll));
        // The images of the rows made on the way decode before the frame is saved.
        app.drive([&] { return app.idle(); });
        app.drive([] { return false; }, 100ms, 5);
        app.screenshot(QStringLiteral("assets-board-tab-last-asset-%1x%2.png").arg(size.width()).arg(size.height()));
        if (size.width() < 600)
            return;
        // On into the shot script at the board's foot.
        QVERIFY2(app.tabTo(QStringLiteral("workbench-storyboard-edit-shot-") +
                           QString::number(state.episodes.first().shots.first().shotId)),
                 qPrintable(app.focusedName()));
        QVERIFY(app.focusInView(scroll));
        app.screenshot(QStringLiteral("assets-board-tab-shot-script-%1x%2.png").arg(size.width()).arg(size.height()));
        // Through the script to its last card, made on the way.
        const WorkbenchV2ScriptEpisode& episode = state.episodes.last();
        const int lastPosition = int(episode.shots.size()) - 1;
        const QString lastShot = QString::number(episode.shots.last().shotId);
        QVERIFY2(app.tabTo(QStringLiteral("workbench-storyboard-edit-shot-") + lastShot, 400),
                 qPrintable(app.focusedName()));
        QVERIFY(app.focusInView(scroll));
        app.drive([] { return false; }, 100ms, 5);
        app.screenshot(QStringLiteral("assets-board-tab-last-shot-%1x%2.png").arg(size.width()).arg(size.height()));
        // Enter opens its inline edit; Tab goes into its 画面.
        QTest::keyClick(app.window(), Qt::Key_Return);
        const QString visual = QStringLiteral("workbench-storyboard-field-%1-画面").arg(lastPosition);
        QVERIFY(app.drive([&] { return findIn(scroll, visual) != nullptr; }));
        QVERIFY2(app.tabTo(visual, 3), qPrintable(app.focusedName()));
        QVERIFY(app.focusInView(scroll));
        QTest::keyClick(app.window(), Qt::Key_End);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("，潮声渐远"));
        QCoreApplication::sendEvent(app.window()->focusObject(), &commit);
        QVERIFY(app.drive([&] {
            return findIn(scroll, visual)->property("text").toString().endsWith(QStringLiteral("，潮声渐远"));
        }));
        app.drive([] { return false; }, 100ms, 5);
        app.screenshot(QStringLiteral("assets-board-shot-editing-%1x%2.png").arg(size.width()).arg(size.height()));
    }
};

MZ_TEST(BoardKeyboardIntegrationTest)
#include "BoardKeyboardIntegrationTest.moc"
