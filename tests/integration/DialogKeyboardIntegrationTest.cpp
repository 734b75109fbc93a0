// The assets step's dialogs in the shipped app against the stand-in, opened with the mouse as a new user does: the
// asset detail takes the keyboard (Escape closes it and the workbench stays; Enter presses "生图") and gives it back
// to the card's ✎; a double click opens one detail; the voice picker gives the keyboard back to the detail; and the
// reference-image controls, which have no uploader in this build, are off and say why.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinWorkbench.h"

#include "app/AppRouter.h"
#include "features/workbench/assets/ui/detail/AssetDetailPanel.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/page/WorkbenchPage.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

struct DialogKeyboardApp : SignedInApp {
    qint64 projectId = 0;

    DialogKeyboardApp() : SignedInApp(demo()) {
        StandinWorkbench workbench(server.store());
        projectId = workbench.seedAssetsStepProjectFor(userId.toLongLong(), QStringLiteral("灯塔守望"));
    }
    static Options demo() {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        options.windowSize = QSize(1440, 900);
        return options;
    }
    QQuickItem* shown(const QString& name) {
        QQuickItem* found = findIn(window()->contentItem(), name, true);
        return found && found->width() > 0 ? found : nullptr;
    }
    bool openAssets() {
        open(projectId);
        const bool ready = drive([&] {
            WorkbenchPage* shownPage = page();
            return shownPage && shownPage->phase() == QLatin1String("ready") && shownPage->controller() &&
                   !shownPage->controller()->state().characters.isEmpty();
        });
        if (!ready)
            return false;
        page()->goToStep(2);
        return drive([&] { return firstEdit() != nullptr && idle(); });
    }
    QString firstCharacterId() { return page()->controller()->state().characters.first().id; }
    QQuickItem* firstEdit() {
        if (!page() || !page()->controller() || page()->controller()->state().characters.isEmpty())
            return nullptr;
        return shown(QStringLiteral("workbench-asset-edit-") + firstCharacterId());
    }
    // Every detail dialog on the window.
    QList<QQuickItem*> routes() {
        QList<QQuickItem*> found;
        for (QQuickItem* child : window()->contentItem()->childItems())
            if (child->objectName() == u"asset-detail-route" && child->isVisible())
                found << child;
        return found;
    }
    AssetDetailPanel* panel() {
        const QList<QQuickItem*> shownRoutes = routes();
        return shownRoutes.isEmpty()
                   ? nullptr
                   : qobject_cast<AssetDetailPanel*>(shownRoutes.first()->property("panel").value<QObject*>());
    }
    QString focusChain() {
        QStringList chain;
        for (QQuickItem* up = window()->activeFocusItem(); up; up = up->parentItem())
            chain << (up->objectName().isEmpty() ? QString::fromLatin1(up->metaObject()->className())
                                                 : up->objectName());
        return chain.join(QLatin1Char('<'));
    }
    bool focusInside(const QString& name) {
        QQuickItem* focused = window()->activeFocusItem();
        for (QQuickItem* up = focused; up; up = up->parentItem())
            if (up->objectName() == name)
                return true;
        return false;
    }
    // A click as a pointer gives it: moved there first (a popup that just opened takes no press from a pointer that
    // has not moved inside it).
    void press(QQuickItem* target) {
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseMove(window(), centre + QPoint(1, 1));
        QTest::mouseMove(window(), centre);
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre);
    }
    bool openDetailByMouse() {
        QQuickItem* edit = firstEdit();
        if (!edit)
            return false;
        click(edit);
        return drive([&] { return panel() != nullptr && shown(QStringLiteral("asset-detail-generate")) && idle(); });
    }
};

} // namespace

class DialogKeyboardIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // Opened by a click on ✎, the detail holds the keyboard: Escape closes it, not the workbench, and the keyboard
    // is back on ✎.
    void theDetailOpenedByMouseTakesTheKeyboard() {
        DialogKeyboardApp app;
        QVERIFY(app.openAssets());
        QPointer<QQuickItem> edit = app.firstEdit();
        QVERIFY(app.openDetailByMouse());
        QVERIFY(app.focusInside(QStringLiteral("asset-detail-route")));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&] { return app.panel() == nullptr; }));
        processEvents();
        QVERIFY2(app.router()->currentLocation().startsWith(QLatin1String("/mv-maker")),
                 qPrintable(app.router()->currentLocation()));
        QVERIFY(app.page() && app.page()->phase() == QLatin1String("ready"));
        QVERIFY(edit);
        QCOMPARE(app.window()->activeFocusItem(), edit.data());
    }

    // Enter in the detail as it opened (nothing focused by hand) presses "生图": the dialog closes for the
    // generation.
    void enterInTheOpenedDetailGenerates() {
        DialogKeyboardApp app;
        QVERIFY(app.openAssets());
        QVERIFY(app.openDetailByMouse());
        AssetDetailPanel* panel = app.panel();
        app.recordToasts();
        QVERIFY(app.drive([&] { return panel->generateEnabled() && !panel->generateLabel().contains("加载"); }));
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY2(app.drive([&] { return app.panel() == nullptr; }),
                 qPrintable(app.focusChain() +
                            QStringLiteral(" routes %1 same %2 open %3")
                                .arg(app.routes().size())
                                .arg(app.panel() == panel)
                                .arg(app.panel() && app.panel()->isOpen()) +
                            QStringLiteral(" toasts ") + app.toasts.join(QLatin1Char('|'))));
        QVERIFY2(app.router()->currentLocation().startsWith(QLatin1String("/mv-maker")),
                 qPrintable(app.router()->currentLocation()));
    }

    // Two quick clicks on ✎ open one dialog.
    void aDoubleClickOpensOneDetail() {
        DialogKeyboardApp app;
        QVERIFY(app.openAssets());
        QQuickItem* edit = app.firstEdit();
        const QPoint centre = edit->mapToScene(QPointF(edit->width() / 2, edit->height() / 2)).toPoint();
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, centre);
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, centre);
        QVERIFY(app.drive([&] { return app.panel() != nullptr && app.idle(); }));
        for (int i = 0; i < 10; ++i)
            processEvents();
        QCOMPARE(app.routes().size(), 1);
    }

    // The voice picker, opened from the detail and closed with Escape, leaves the keyboard on the voice chip of the
    // detail, which stays open.
    void theVoicePickerGivesTheKeyboardBackToTheDetail() {
        DialogKeyboardApp app;
        QVERIFY(app.openAssets());
        QVERIFY(app.openDetailByMouse());
        QQuickItem* chip = app.shown(QStringLiteral("asset-detail-voice-chip"));
        QVERIFY(chip);
        app.press(chip);
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("asset-voice-picker")) != nullptr; }));
        QVERIFY(app.focusInside(QStringLiteral("asset-voice-picker")));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("asset-voice-picker")) == nullptr; }));
        processEvents();
        QVERIFY(app.panel());
        QVERIFY(app.focusInside(QStringLiteral("asset-detail-voice-chip")));
    }

    // No uploader is offered for reference images: the detail's reference tile and the custom style form's reference
    // area are off and say why, and pressing them opens no file picker.
    void referenceControlsWithoutAnUploaderSayWhy() {
        DialogKeyboardApp app;
        QVERIFY(app.openAssets());
        QVERIFY(app.openDetailByMouse());
        QQuickItem* tile = app.shown(QStringLiteral("asset-detail-reference"));
        QVERIFY(tile);
        QVERIFY(!tile->isEnabled());
        QCOMPARE(app.shown(QStringLiteral("asset-detail-reference-caption"))->property("text").toString(),
                 QStringLiteral("暂不支持上传参考图"));
        app.panel()->close();
        QVERIFY(app.drive([&] { return app.panel() == nullptr; }));

        app.click(app.shown(QStringLiteral("workbench-assets-style-menu")));
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("style-gallery-category-自定义")) != nullptr; }));
        // The gallery fades in: a press during its entrance may not reach the chip.
        for (int i = 0; i < 5 && !app.shown(QStringLiteral("create-custom-style-card")); ++i) {
            app.press(app.shown(QStringLiteral("style-gallery-category-自定义")));
            app.drive([&] { return app.shown(QStringLiteral("create-custom-style-card")) != nullptr; },
                      std::chrono::milliseconds(200), 5);
        }
        QVERIFY(app.shown(QStringLiteral("create-custom-style-card")));
        app.press(app.shown(QStringLiteral("create-custom-style-card")));
        QVERIFY(app.drive([&] { return app.shown(QStringLiteral("custom-style-reference")) != nullptr; }));
        QQuickItem* area = app.shown(QStringLiteral("custom-style-reference"));
        QVERIFY(!area->isEnabled());
        QCOMPARE(app.shown(QStringLiteral("custom-style-reference-hint"))->property("text").toString(),
                 QStringLiteral("暂不支持上传参考图"));
        app.screenshot(QStringLiteral("custom-style-form-without-uploader.png"));
    }
};

MZ_TEST(DialogKeyboardIntegrationTest)
#include "DialogKeyboardIntegrationTest.moc"
