// The shipped app at rest draws nothing: on a project at the storyboard step, after each step has been visited and
// the step's dialogs opened and closed, no animation runs on an item that is not on screen, and the window presents
// no frame while nothing changes.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "StoryboardBoardApp.h"

#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// Every running animation under `object` (only those whose nearest item is not visible with `hiddenOnly`), by
// that item's object name (or its type). Animations held by other objects (popups, transitions) count too.
QStringList runningAnimations(QObject* object, bool hiddenOnly, QQuickItem* item = nullptr) {
    if (auto* asItem = qobject_cast<QQuickItem*>(object))
        item = asItem;
    QStringList found;
    const bool quick = object->inherits("QQuickAbstractAnimation") && object->property("running").toBool();
    const bool plain = object->inherits("QAbstractAnimation") && object->property("state").toInt() == 2;
    if ((quick || plain) && (!hiddenOnly || (item && !item->isVisible())))
        found.append(!item                          ? QStringLiteral("?")
                     : item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                    : item->objectName());
    QObjectList below = object->children();
    if (auto* asItem = qobject_cast<QQuickItem*>(object))
        for (QQuickItem* child : asItem->childItems())
            if (!below.contains(child))
                below.append(child);
    for (QObject* child : below)
        found += runningAnimations(child, hiddenOnly, item);
    return found;
}

} // namespace

class IdleRenderingIntegrationTest : public QObject {
    Q_OBJECT

    static QQuickItem* shown(StoryboardBoardApp& app, const QString& name) {
        QQuickItem* found = app.item(name);
        return found && found->width() > 0 && found->isEnabled() ? found : nullptr;
    }
    static QQuickItem* firstShown(StoryboardBoardApp& app, const QString& prefix) {
        return findIn(app.window()->contentItem(), [&prefix](const QString& name) { return name.startsWith(prefix); });
    }
    // A click as a pointer gives it: moved there first (a popup that just opened takes no press from a pointer that
    // has not moved inside it).
    static void press(StoryboardBoardApp& app, QQuickItem* target) {
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseMove(app.window(), centre + QPoint(1, 1));
        QTest::mouseMove(app.window(), centre);
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, centre);
    }
    // Opens a dialog with `opener`, waits for `dialog`, closes it with `closer` (Escape when none) and waits for it
    // to go.
    static bool openAndClose(StoryboardBoardApp& app, QQuickItem* opener, const QString& dialog,
                             const QString& closer = QString()) {
        if (!opener)
            return false;
        press(app, opener);
        if (!app.drive([&] { return app.item(dialog) != nullptr; })) {
            qWarning().noquote() << "not opened:" << dialog;
            return false;
        }
        app.drive([&] { return app.idle(); });
        if (closer.isEmpty())
            QTest::keyClick(app.window(), Qt::Key_Escape);
        else if (QQuickItem* button = app.item(closer))
            press(app, button);
        return app.drive([&] { return app.item(dialog) == nullptr; });
    }
    static bool goTo(StoryboardBoardApp& app, int step, const QString& shownItem) {
        app.page()->goToStep(step);
        const bool there = app.drive([&] { return app.item(shownItem) != nullptr; });
        if (!there)
            qWarning().noquote() << "not shown:" << shownItem << "at step"
                                 << int(app.page()->controller()->state().currentStep);
        app.drive([&] { return app.idle(); });
        return there;
    }

    // Nothing animates out of sight, and once what was changing has settled (images decoded, fades over) the window
    // presents no frame at all: an app that keeps drawing never gets there.
    static void checkAtRest(StoryboardBoardApp& app) {
        // The pointer rests on the header, off every card (a hovered card plays its video).
        QTest::mouseMove(app.window(), QPoint(app.window()->width() / 2, 4));
        app.drive([&] { return app.idle(); });
        // A fade that began as the last picture arrived ends on its own, later on a loaded machine; one that runs on
        // and on never does.
        QStringList animating;
        QVERIFY2(waitFor([&] {
                     animating = runningAnimations(app.window()->contentItem(), true);
                     return animating.isEmpty();
                 }),
                 qPrintable(animating.join(QLatin1Char(','))));
        // What was still changing (a decode, a fade) may take a loaded machine a while to finish; an app that keeps
        // drawing never comes to rest at all.
        bool rested = false;
        QElapsedTimer resting;
        resting.start();
        while (!rested && resting.elapsed() < std::chrono::milliseconds(patience).count()) {
            QSignalSpy frames(app.window(), &QQuickWindow::frameSwapped);
            QTest::qWait(300);
            rested = frames.isEmpty();
        }
        QVERIFY2(rested, qPrintable(runningAnimations(app.window()->contentItem(), false).join(QLatin1Char(','))));
        QSignalSpy frames(app.window(), &QQuickWindow::frameSwapped);
        const std::clock_t cpuBefore = std::clock();
        QStringList seen;
        for (int i = 0; i < 10; ++i) {
            const qsizetype before = frames.count();
            QTest::qWait(100);
            QQuickItem* focused = app.window()->activeFocusItem();
            seen << QStringLiteral("%1:%2")
                        .arg(frames.count() - before)
                        .arg(focused ? focused->objectName() : QString());
        }
        qInfo().noquote() << "frames per 100 ms:" << seen.join(QLatin1Char(' '));
        // The process's processor time over the rest, every thread included (render threads under a real display).
        qInfo().noquote() << "cpu at rest:" << 100.0 * double(std::clock() - cpuBefore) / CLOCKS_PER_SEC << "%";
        QCOMPARE(frames.count(), 0);
    }

private slots:
    // At the storyboard step, the preview and the assets steps visited and left again, a storyboard's detail opened and
    // closed.
    void atTheStoryboardStep() {
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        QVERIFY(app.openOnBoard());
        QVERIFY(goTo(app, 4, QStringLiteral("workbench-preview-step")));
        QVERIFY(goTo(app, 2, QStringLiteral("workbench-assets-result-board")));
        QVERIFY(goTo(app, 3, QStringLiteral("storyboard-step-view")));
        const QString id = app.model()->displayList().at(1).id;
        press(app, app.item(QStringLiteral("storyboard-card-") + id));
        QVERIFY(
            app.drive([&] { return shown(app, QStringLiteral("storyboard-card-edit-detail-") + id) && app.idle(); }));
        QVERIFY(openAndClose(app, shown(app, QStringLiteral("storyboard-card-edit-detail-") + id),
                             QStringLiteral("storyboard-detail-editor")));
        checkAtRest(app);
    }

    // At the storyboard step once a shot's video generation has run to its end from the card's 生视频: its overlay
    // and the card's progress stop with it.
    void afterAShotVideoGeneration() {
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        QVERIFY(app.openOnBoard());
        const WorkbenchV2Storyboard target = app.controller()->state().storyboards.at(1);
        press(app, app.item(QStringLiteral("storyboard-card-") + target.id));
        QVERIFY(app.drive([&] { return app.model()->hasTargetDetail() && app.model()->panelGenerateEnabled(); }));
        QQuickItem* pill = app.item(QStringLiteral("storyboard-card-generate-video-") + target.id);
        QVERIFY(pill);
        QVERIFY(app.drive([&] { return !pill->property("priceLabel").toString().isEmpty(); }));
        press(app, pill);
        QVERIFY(app.drive([&] { return app.model()->panelGenerateBusy(); }, 100ms));
        QVERIFY(app.drive([&] { return !app.model()->panelGenerateBusy(); }, 1s));
        QVERIFY(app.drive([&] { return app.cardStatus(target.id) == QStringLiteral("已完成"); }, 1s));
        checkAtRest(app);
    }

    // At the assets step of a copy without storyboards, the asset detail, the style gallery and the add-asset dialog
    // opened and closed.
    void atTheAssetsStep() {
        StoryboardBoardApp app(StoryboardBoardApp::demoOptions({1440, 900}));
        StandinWorkbench workbench(app.server.store());
        const qint64 projectId =
            workbench.seedAssetsStepProjectFor(app.userId.toLongLong(), QStringLiteral("灯塔守望"));
        app.open(projectId);
        QVERIFY(app.drive([&] {
            WorkbenchPage* page = app.page();
            return page && page->phase() == QLatin1String("ready") && page->controller() &&
                   !page->controller()->state().characters.isEmpty();
        }));
        QVERIFY(goTo(app, 2, QStringLiteral("workbench-assets-result-board")));
        QVERIFY(openAndClose(app, firstShown(app, QStringLiteral("workbench-asset-edit-")),
                             QStringLiteral("asset-detail-route"), QStringLiteral("asset-detail-close")));
        QVERIFY(openAndClose(app, shown(app, QStringLiteral("workbench-assets-style-menu")),
                             QStringLiteral("storyboard-desktop-style-gallery-body")));
        QVERIFY(openAndClose(app, shown(app, QStringLiteral("workbench-assets-section-character-add")),
                             QStringLiteral("asset-upload-header-title")));
        checkAtRest(app);
    }
};

MZ_TEST(IdleRenderingIntegrationTest)
#include "IdleRenderingIntegrationTest.moc"
