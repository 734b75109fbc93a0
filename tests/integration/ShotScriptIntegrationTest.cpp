// The shot script section at the foot of the wide assets page, in the shipped app against the stand-in: a shot's
// 台词 edited inline, a shot moved with Ctrl+Down on its focused card (the service's shot script changes both
// times and the section shows the re-read script), and a move the service refuses put back with the reason.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/page/WorkbenchPage.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace mz;
using namespace mz::test;
using Json = nlohmann::ordered_json;

namespace {

struct ShotScriptE2eApp : SignedInApp {
    qint64 projectId = 0;
    qint64 copyId = 0;

    ShotScriptE2eApp() : SignedInApp(demo()) {
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId.toLongLong(), StandinWorkbench::demoMobile());
        for (const Json& project : workbench.projects())
            if (project["title"] == "星港来信" && project["ownerId"] == userId.toLongLong()) {
                projectId = project["projectId"].get<qint64>();
                copyId = project["currentScriptCopyId"].get<qint64>();
            }
    }
    static Options demo() {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        options.windowSize = QSize(1440, 900);
        return options;
    }
    Json& episode(int index) {
        return (*StandinWorkbench(server.store()).copy(projectId, copyId))["scriptData"]["episodes"][size_t(index)];
    }
    QString shotId(int episodeIndex, int shotIndex) {
        return QString::number(episode(episodeIndex)["shots"][size_t(shotIndex)]["shotId"].get<qint64>());
    }
    QString episodeId(int index) { return QString::number(episode(index)["episodeId"].get<qint64>()); }
    QString cardKey(int episodeIndex, int shotIndex) {
        return QStringLiteral("workbench-storyboard-card-%1-%2")
            .arg(episodeId(episodeIndex), shotId(episodeIndex, shotIndex));
    }
    QQuickItem* find(const QString& name) const { return findIn(window()->contentItem(), name); }
    // Opens the project on its assets step and waits for the section's cards.
    bool openAssets() {
        open(projectId);
        // The board makes only the rows near the view: it is scrolled to the first card's row.
        const QString first = cardKey(0, 0);
        const QString row = QStringLiteral("script-shot-%1-%2").arg(episodeId(0), shotId(0, 0));
        return drive([&] {
            QQuickItem* scroll = find(QStringLiteral("workbench-assets-board-scroll"));
            auto* rows = scroll ? scroll->property("model").value<QAbstractItemModel*>() : nullptr;
            int index = -1;
            if (rows && !find(first))
                QMetaObject::invokeMethod(rows, "indexOfKey", Q_RETURN_ARG(int, index), Q_ARG(QString, row));
            if (index >= 0)
                QMetaObject::invokeMethod(scroll, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1));
            return find(first) != nullptr;
        });
    }
    // Scrolls the board so that the item is in view.
    void reveal(QQuickItem* item) {
        QQuickItem* scroll = find(QStringLiteral("workbench-assets-board-scroll"));
        QVERIFY(scroll && item);
        QMetaObject::invokeMethod(scroll, "reveal", Q_ARG(QVariant, QVariant::fromValue<QObject*>(item)));
        processEvents();
    }
    // Where the named item is on screen, from the top (the cards are rows of the board's list).
    qreal top(const QString& name) const {
        QQuickItem* item = find(name);
        return item ? item->mapToScene(QPointF(0, 0)).y() : -1;
    }
    // Scrolls to the item until it stays in the window (the board may still grow above it), then clicks it.
    bool press(QQuickItem* item) {
        if (!item)
            return false;
        const bool inView = drive([&] {
            reveal(item);
            const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            return centre.y() > 0 && centre.y() < window()->height();
        });
        if (inView)
            click(item);
        return inView;
    }
    // Text as an input method commits it into the focused editor.
    void type(const QString& text) {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        if (QObject* focus = window()->focusObject())
            QCoreApplication::sendEvent(focus, &commit);
        processEvents();
    }
    void keep(const QString& name) { screenshot(name); }
    static void processEvents() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

class ShotScriptIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // Edit the first shot, add to its 台词, finish: the service's shot has the new line and the card shows it.
    void editDialogue() {
        ShotScriptE2eApp app;
        QVERIFY(app.openAssets());
        const QString shot = app.shotId(0, 0);
        const std::string before = app.episode(0)["shots"][0]["dialogue"].get<std::string>();
        QQuickItem* edit = app.find(QStringLiteral("workbench-storyboard-edit-shot-") + shot);
        QVERIFY(app.press(edit));
        QQuickItem* field = nullptr;
        QVERIFY(app.drive([&] { return (field = app.find(QStringLiteral("workbench-storyboard-field-0-台词"))); }));
        QVERIFY(app.press(field));
        QTest::keyClick(app.window(), Qt::Key_End);
        app.type(QStringLiteral("，星港见"));
        app.keep(QStringLiteral("shots-e2e-editing-1440.png"));
        QVERIFY(app.press(app.find(QStringLiteral("workbench-storyboard-edit-shot-") + shot)));
        const std::string after = before + "，星港见";
        QVERIFY(app.drive([&] { return app.episode(0)["shots"][0]["dialogue"].get<std::string>() == after; }));
        const QString path =
            projectPath(app.projectId) + QStringLiteral("/script-copies/%1/shots/%2").arg(app.copyId).arg(shot);
        QCOMPARE(app.count("PUT", path), 1);
        // The re-read copy closes the edit and the card shows the service's line.
        QVERIFY(app.drive([&] { return app.find(QStringLiteral("workbench-storyboard-field-0-台词")) == nullptr; }));
        const QString expected = QString::fromStdString(after);
        std::function<bool(QQuickItem*)> shows = [&](QQuickItem* item) {
            if (item->property("text").toString() == expected)
                return true;
            for (QQuickItem* child : item->childItems())
                if (shows(child))
                    return true;
            return false;
        };
        QVERIFY(app.drive([&] {
            QQuickItem* card = app.find(app.cardKey(0, 0));
            return card && shows(card);
        }));
        app.keep(QStringLiteral("shots-e2e-edited-1440.png"));
    }

    void moveByKeyboard_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("taken") << false;
        QTest::newRow("refused with 409") << true;
    }
    // Focus the first card of the first episode and press Ctrl+Down: the service's order changes and the cards
    // follow it; a refused move shows the old order again and says why.
    void moveByKeyboard() {
        QFETCH(bool, refused);
        ShotScriptE2eApp app;
        app.recordToasts();
        QVERIFY(app.openAssets());
        const QString first = app.shotId(0, 0);
        const QString second = app.shotId(0, 1);
        const QString orderPath =
            projectPath(app.projectId) + QStringLiteral("/script-copies/%1/shots/order").arg(app.copyId);
        if (refused) {
            StandinFault fault;
            fault.status = 409;
            app.server.faults().push("PUT", orderPath, fault);
        }
        QQuickItem* card = app.find(app.cardKey(0, 0));
        app.reveal(card);
        card->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(card->hasActiveFocus());
        QTest::keyClick(app.window(), Qt::Key_Down, Qt::ControlModifier);
        // Shown before the service's order is read back (the section's layout settles at the next polish).
        const QString firstKey = QStringLiteral("workbench-storyboard-card-%1-%2").arg(app.episodeId(0), first);
        const QString secondKey = QStringLiteral("workbench-storyboard-card-%1-%2").arg(app.episodeId(0), second);
        QVERIFY(app.drive([&] { return app.top(firstKey) > app.top(secondKey); }));
        // The moved card keeps the keyboard.
        QVERIFY(card->hasActiveFocus());
        QVERIFY(app.drive([&] { return app.count("PUT", orderPath) == 1 && app.idle(); }));
        if (refused) {
            QVERIFY(app.drive([&] { return app.top(firstKey) < app.top(secondKey); }));
            QCOMPARE(app.shotId(0, 0), first);
            QVERIFY(app.drive([&] { return app.toasts.contains(QStringLiteral("内容已更新，请刷新后重试")); }));
            app.keep(QStringLiteral("shots-e2e-move-refused-1440.png"));
        } else {
            QVERIFY(app.drive([&] { return app.shotId(0, 0) == second; }));
            QCOMPARE(app.shotId(0, 1), first);
            app.processEvents();
            QVERIFY(app.top(firstKey) > app.top(secondKey));
            app.keep(QStringLiteral("shots-e2e-moved-1440.png"));
        }
    }
};

MZ_TEST(ShotScriptIntegrationTest)
#include "ShotScriptIntegrationTest.moc"
