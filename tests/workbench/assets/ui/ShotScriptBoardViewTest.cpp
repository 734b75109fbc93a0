// The shot script section on the wide result board, wide inside the desktop scope and 390 px wide: its keys and
// texts, the one-shot episode's disabled delete, inline editing by typing, the warning when every shot is selected,
// the add-shot dialog, reordering with Ctrl+Up/Down on a focused card and by dragging its grip, and the read-only
// form; then a long shot script, of which only the cards near the view exist, walked and reordered by the keyboard.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "AssetsViewSupport.h"
#include "workbench/widgets/ShotScriptSupport.h"

#include "features/workbench/assets/ui/AssetsResultBoardModel.h"
#include "features/workbench/assets/ui/AssetsStepMobileModel.h"

#include <QInputMethodEvent>
#include <QSignalSpy>

using namespace mz;
using namespace mz::test;

namespace {

// Builds the scene from two pieces so that both widths test the same board. The board fills its
// parent, which is the root or, for `desktop`, the scope wrapped around it.
QByteArray shotBoardScene(bool desktop) {
    QByteArray board = R"(
        AssetsResultBoard {
            objectName: "board"
            anchors.fill: parent
            anchors.margins: 20
            model: root.model
            dialogContext: root
        }
    )";
    // The scope goes around the board as text, so it has to open and close here; the root's own
    // closing brace is added in the return below.
    if (desktop)
        board = "WorkbenchDesktopScope { anchors.fill: parent\n" + board + "}\n";
    return R"(
import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Assets

Rectangle {
    id: root
    property AssetsResultBoardModel model: null
    color: "#171512"
)" + board +
           "}\n";
}

// A screenshot kept in the test output.
void shotBoardKeep(QuickScene& scene, const QString& name) {
    // A failed check in a helper returns from the helper alone: the test is marked as failed but
    // carries on after the call.
    const QString path = scene.save(name);
    QVERIFY(!path.isEmpty());
}

// Types `text` into the focused editor as an input method commits it (CJK text has no key of its own).
void shotBoardType(QQuickWindow* window, const QString& text) {
    // A commit string goes in at the cursor or replaces the selection, so callers place the cursor
    // or select the text first. Without a focused object nothing is sent, and the caller's check
    // on the text fails.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    if (QObject* focus = window->focusObject())
        QCoreApplication::sendEvent(focus, &commit);
}

// The step's bundle over the section's data, its shot actions answered by the fake.
AssetsStepBundle shotBoardBundle(const StoryboardScriptSectionData& data, const std::shared_ptr<ShotScriptFake>& fake) {
    // The three counts are taken from the lists, so headings and rows cannot disagree. A second
    // call with changed data and the same fake gives the next state of the same step, as the long
    // script test does.
    AssetsStepBundle b;
    b.view.projectId = 7;
    b.view.episodes = data.episodes;
    b.view.scenes = data.assets.scenes;
    b.view.characters = data.assets.characters;
    b.view.props = data.assets.props;
    b.view.sceneCount = int(data.assets.scenes.size());
    b.view.characterCount = int(data.assets.characters.size());
    b.view.propCount = int(data.assets.props.size());
    b.view.scriptLocked = data.locked;
    const StoryboardScriptCallbacks calls = shotScriptCallbacks(fake);
    // Each lambda holds its own copy of the callback, since `calls` ends with this function while
    // the bundle lives on in the model.
    b.actions.deleteShot = [call = calls.deleteShot](const QString& id) { return call(id); };
    b.actions.batchDeleteShots = [call = calls.batchDeleteShots](const QStringList& ids) { return call(ids); };
    b.actions.reorderShots = [call = calls.reorderShots](const QString& episodeId, const QStringList& ids) {
        return call(episodeId, ids);
    };
    // The step passes seconds as text and before the episode, the section's callback takes the
    // episode first and a number: "12" for episode 12 becomes call("12", 12). Text that is no
    // number would become 0.
    b.actions.addShot = [call = calls.addShot](const QString& seconds, const QString& episodeId) {
        return call(episodeId, seconds.toInt());
    };
    // The order differs here too, and the version travels as text: it is turned back into a 64-bit
    // number for the callback.
    b.actions.updateShot = [call = calls.updateShot](const QVariantMap& changes, const QString& version,
                                                     const QString& shotId) {
        return call(shotId, changes, version.toLongLong());
    };
    return b;
}

// One board with its models, fake service and window. The order of the members matters: `board`
// takes the address of `rows`, `model` refers into `board`, and `scene` comes last so that it is
// destroyed first, while the models it shows still exist.
struct ShotBoardView {
    std::shared_ptr<ShotScriptFake> fake = std::make_shared<ShotScriptFake>();
    AssetsStepMobileModel rows;
    AssetsResultBoardModel board{&rows};
    StoryboardScriptSectionModel& model = *board.shotScript();
    QuickScene scene;

    // The bundle is set before the scene loads, so the first layout already has its rows. The list
    // makes cards just near its view, therefore it is scrolled to the end and settled before a
    // test looks for one.
    ShotBoardView(QSize size, bool desktop, const StoryboardScriptSectionData& data) {
        rows.setBundle(shotBoardBundle(data, fake));
        QVERIFY2(scene.load(shotBoardScene(desktop), size, {{"model", QVariant::fromValue(&board)}}),
                 qPrintable(scene.warnings().join('\n')));
        // The shot script is at the board's foot.
        QMetaObject::invokeMethod(list(), "positionViewAtEnd");
        scene.settle();
    }
    // The usual script of the support file: episode 11 with shots 101 to 103 and episode 12 with
    // the single shot 201.
    ShotBoardView(QSize size, bool desktop, bool locked = false)
        : ShotBoardView(size, desktop, shotScriptData(locked)) {}
    // A command still held when a check failed lets go, so its coroutine ends with the test.
    ~ShotBoardView() {
        // The failure is cleared before the release, so a command still held ends as a success.
        // Events are then run here, while the models that the resumed coroutine may touch are
        // still alive.
        fake->failure.reset();
        fake->release();
        QCoreApplication::processEvents();
    }
    QQuickItem* list() const { return scene.item("workbench-assets-board-scroll"); }
    QQuickItem* item(const QString& name) const { return scene.item(name); }
    // A control counts as enabled when it exists, has an action and is not disabled by itself or a
    // parent. A missing control gives false as well, so a test for a disabled one also reads
    // something from the item.
    bool enabled(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->property("hasAction").toBool() && found->isEnabled();
    }
    // False both for a hidden item and for one that was never made; the checks on locked or
    // selecting states accept either.
    bool visible(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // The card keys of an episode from top to bottom on screen.
    QStringList shownOrder(const QString& episodeId) const {
        // Sorts by the position on screen and not by the model's rows, so it shows what a user
        // sees after a move. It knows the ids 101 to 103 alone, and cards that do not exist are
        // left out.
        QList<QQuickItem*> cards;
        for (const char* id : {"101", "102", "103"})
            if (QQuickItem* card = item(QStringLiteral("workbench-storyboard-card-%1-%2").arg(episodeId, id)))
                cards.append(card);
        std::sort(cards.begin(), cards.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        QStringList ids;
        // The last part of the object name is the shot id: "workbench-storyboard-card-11-102"
        // gives "102".
        for (QQuickItem* card : cards)
            ids.append(card->objectName().section('-', -1));
        return ids;
    }
    // The focused control lies whole inside the board's list.
    bool focusInView() const {
        // False when nothing has the focus or when it lies outside the list, for instance in a
        // dialog.
        QQuickItem* focused = scene.window()->activeFocusItem();
        if (!focused || !list()->isAncestorOf(focused))
            return false;
        const QRectF box = focused->mapRectToItem(list(), QRectF(0, 0, focused->width(), focused->height()));
        // Half a pixel of slack allows for fractional positions after scrolling.
        return box.top() >= -0.5 && box.bottom() <= list()->height() + 0.5;
    }
    // How many shot cards exist.
    int madeCards() const {
        // Walks the item tree from the root and counts items, not model rows, so hidden cards
        // count as well. This is how a test sees whether the list makes its cards on demand. The
        // recursion needs a std::function, as a lambda cannot call itself by name.
        int cards = 0;
        std::function<void(QQuickItem*)> count = [&](QQuickItem* at) {
            cards += at->objectName().startsWith(QLatin1String("workbench-storyboard-card-")) ? 1 : 0;
            for (QQuickItem* child : at->childItems())
                count(child);
        };
        count(scene.root());
        return cards;
    }
};

// Two episodes of `perEpisode` shots each (ids 1000 + 100 * episode + shot), over the support's assets.
StoryboardScriptSectionData shotBoardLongScript(int perEpisode) {
    // Keeps the support's episodes and assets and replaces the shots of the first two episodes.
    // With 8 per episode the ids are 1000 to 1007 and 1100 to 1107; with 150 the last shot of the
    // second episode is 1000 + 100 + 149 = 1249.
    StoryboardScriptSectionData data = shotScriptData();
    for (int e = 0; e < 2; ++e) {
        QList<WorkbenchV2ScriptShot> shots;
        for (int s = 0; s < perEpisode; ++s)
            shots.append(shotScriptShot(1000 + 100 * e + s, s + 1));
        data.episodes[e].shots = shots;
    }
    return data;
}

} // namespace

// Each test builds its own ShotBoardView, drives it with clicks and keys, and then compares what
// the fake service recorded with what the screen shows. Nothing is shared between tests.
class ShotScriptBoardViewTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QString>("shot");
        QTest::newRow("desktop") << QSize(1100, 1400) << true << "shots-section-1100.png";
        QTest::newRow("390") << QSize(390, 2000) << false << "shots-section-390.png";
    }
    // Keys and texts at both widths; the one-shot episode's delete is disabled with its reason as tooltip; nothing
    // spills out of the board's list.
    void layout() {
        QFETCH(QSize, size);
        QFETCH(bool, desktop);
        QFETCH(QString, shot);
        ShotBoardView view(size, desktop);
        // QML reports a broken binding as a warning and goes on, so a clean load has to be checked
        // on its own.
        QVERIFY2(view.scene.warnings().isEmpty(), qPrintable(view.scene.warnings().join('\n')));
        QVERIFY(view.item("workbench-storyboard-script-section"));
        QQuickItem* list = view.list();
        for (const char* key : {"workbench-storyboard-script-heading", "workbench-storyboard-episode-11",
                                "workbench-storyboard-episode-12", "workbench-storyboard-episode-11-shots",
                                "workbench-storyboard-card-11-101", "workbench-storyboard-card-12-201",
                                "workbench-storyboard-episode-11-add", "workbench-storyboard-episode-11-delete-batch",
                                "workbench-storyboard-delete-shot-101", "workbench-storyboard-edit-shot-101"})
            QVERIFY2(view.visible(key), key);
        // Shot 201 is the only one of episode 12. The tooltip read next also proves that the item
        // exists, which enabled() alone would not.
        QVERIFY(!view.enabled("workbench-storyboard-delete-shot-201"));
        QCOMPARE(view.item("workbench-storyboard-delete-shot-201")->property("tooltip").toString(),
                 QStringLiteral("每集至少保留一个分镜"));
        QVERIFY(view.enabled("workbench-storyboard-delete-shot-101"));
        QCOMPARE(view.item("workbench-storyboard-delete-shot-101")->property("tooltip").toString(),
                 QStringLiteral("删除分镜"));
        // Three shots in episode 11 and one in episode 12.
        QCOMPARE(view.item("workbench-storyboard-script-shot-count")->property("text").toString(),
                 QStringLiteral("• 分镜数量：4"));
        for (const char* key : {"workbench-storyboard-card-11-103", "workbench-storyboard-episode-12"}) {
            QQuickItem* item = view.item(key);
            // Mapped into the list's coordinates, so the right edge can be compared with the
            // list's width wherever the card is nested.
            const QRectF box = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(box.right() <= list->width() + 0.5, key);
        }
        // Opens a shot for editing so that the picture shows the form's fields next to plain
        // cards.
        view.scene.click(view.item("workbench-storyboard-edit-shot-102"));
        shotBoardKeep(view.scene, shot);
    }

    // Edit, type into 台词 and 推荐时长, finish: the changed fields go, "8 秒" as 8.
    void inlineEditByTyping() {
        ShotBoardView view(QSize(1100, 1400), true);
        QVERIFY(view.scene.click("workbench-storyboard-edit-shot-102"));
        QQuickItem* dialogue = view.item(QStringLiteral("workbench-storyboard-field-1-台词"));
        QQuickItem* duration = view.item(QStringLiteral("workbench-storyboard-field-1-推荐时长"));
        QVERIFY(dialogue && duration);
        // The form does not offer a field for everything: this one has no editor.
        QVERIFY(!view.item(QStringLiteral("workbench-storyboard-field-1-运镜")));
        QVERIFY(view.scene.click(dialogue));
        // Puts the cursor at the end, so the commit is appended to the line and 我回来了 becomes
        // 我回来了吗.
        QTest::keyClick(view.scene.window(), Qt::Key_End);
        shotBoardType(view.scene.window(), QStringLiteral("吗"));
        QVERIFY(view.scene.click(duration));
        // Selects the old duration so that the commit replaces it.
        QTest::keyClick(view.scene.window(), Qt::Key_A, Qt::ControlModifier);
        shotBoardType(view.scene.window(), QStringLiteral("8 秒"));
        view.scene.settle();
        // The draft keeps the text as typed, unit included; it becomes a number when the edit is
        // finished.
        QCOMPARE(view.model.editsOf("102").value("推荐时长"), QStringLiteral("8 秒"));
        // The same button that opened the form finishes it, and this sends both changed fields in
        // a single call.
        QVERIFY(view.scene.click("workbench-storyboard-edit-shot-102"));
        QCOMPARE(view.fake->calls.size(), 1);
        QCOMPARE(view.fake->calls[0].changes.value("dialogue").toString(), QStringLiteral("我回来了吗"));
        QCOMPARE(view.fake->calls[0].changes.value("durationSeconds"), QVariant(qint64(8)));
        // The fields go away after the save has been answered, which may take another turn of the
        // event loop.
        QTRY_VERIFY(!view.item(QStringLiteral("workbench-storyboard-field-1-台词")));
    }

    // Focus a card (Tab), Ctrl+Down moves it one place and it keeps the focus; Ctrl+Up brings it back.
    void keyboardReorder() {
        ShotBoardView view(QSize(1100, 1400), true);
        // The pointer is kept through both moves: the focus checks hold just when this very item
        // is moved and not replaced by a new one.
        QQuickItem* card = view.item("workbench-storyboard-card-11-101");
        card->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(card->hasActiveFocus());
        view.scene.key(Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(view.fake->calls.size(), 1);
        // The fake records the episode first and then the complete new order of its shots, not
        // merely the moved one.
        QCOMPARE(view.fake->calls[0].ids, QStringList({"11", "102", "101", "103"}));
        QCOMPARE(view.shownOrder("11"), QStringList({"102", "101", "103"}));
        // The first move has to be saved before the second key, so that the two calls do not
        // overlap.
        QTRY_VERIFY(!view.model.isReordering("11"));
        QVERIFY(card->hasActiveFocus());
        view.scene.key(Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(view.shownOrder("11"), QStringList({"101", "102", "103"}));
        QCOMPARE(view.fake->calls.size(), 2);
    }

    // A failed move shows the new order only while it is saved.
    void dragReorderPutBackOnFailure() {
        ShotBoardView view(QSize(1100, 1400), true);
        // Holding the answer back keeps the save pending, so the new order can be checked before
        // the failure arrives. Both settings have to be in place before the drop.
        view.fake->hold = true;
        view.fake->failure = ConflictFailure(QStringLiteral("HTTP 409"));
        QQuickItem* grip = view.item("workbench-storyboard-drag-shot-103");
        QQuickItem* first = view.item("workbench-storyboard-card-11-101");
        QVERIFY(grip && first);
        // The mouse events take window positions, so both points are mapped to the scene. The end
        // lies 4 pixels below the top of the first card, in its upper half, which places the
        // dragged shot before it.
        const QPoint start = grip->mapToScene(QPointF(grip->width() / 2, grip->height() / 2)).toPoint();
        const QPoint end = first->mapToScene(QPointF(first->width() / 2, 4)).toPoint();
        QTest::mousePress(view.scene.window(), Qt::LeftButton, {}, start);
        // Moves in eight steps, because a drag starts after the pointer has travelled some way
        // with the button down and a single jump would not resemble that. The eighth step lands
        // exactly on the end point.
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(view.scene.window(), start + (end - start) * step / 8);
        QTest::mouseRelease(view.scene.window(), Qt::LeftButton, {}, end);
        view.scene.settle();
        QCOMPARE(view.fake->calls.size(), 1);
        QCOMPARE(view.fake->calls[0].ids, QStringList({"11", "103", "101", "102"}));
        QCOMPARE(view.shownOrder("11"), QStringList({"103", "101", "102"}));
        // Now the conflict reaches the section, which takes the move back without any further
        // input.
        view.fake->release();
        QTRY_COMPARE(view.shownOrder("11"), QStringList({"101", "102", "103"}));
    }

    void selectAllWarns() {
        ShotBoardView view(QSize(1100, 1400), true);
        // Switches the episode to selecting: the shots get checkboxes and their own delete buttons
        // go away.
        QVERIFY(view.scene.click("workbench-storyboard-episode-11-delete-batch"));
        QVERIFY(view.visible("workbench-storyboard-episode-11-cancel-batch"));
        QVERIFY(!view.visible("workbench-storyboard-delete-shot-101"));
        // All three shots of the episode, which would leave it empty; an episode has to keep at
        // least one.
        for (const char* id : {"101", "102", "103"})
            QVERIFY(view.scene.click(QStringLiteral("workbench-storyboard-select-shot-") + id));
        QVERIFY(view.visible("workbench-storyboard-episode-11-warning"));
        QVERIFY(!view.enabled("workbench-storyboard-episode-11-delete-selected"));
        shotBoardKeep(view.scene, "shots-select-all-1100.png");
        // Clicking a selected shot deselects it. With two of three left in the selection the
        // deletion is allowed again.
        QVERIFY(view.scene.click("workbench-storyboard-select-shot-102"));
        QVERIFY(!view.visible("workbench-storyboard-episode-11-warning"));
        QVERIFY(view.enabled("workbench-storyboard-episode-11-delete-selected"));
        QVERIFY(view.scene.click("workbench-storyboard-episode-11-delete-selected"));
        QVERIFY(view.scene.shown("workbench-storyboard-delete-confirm"));
        // Escape declines: nothing is sent and the selection stays.
        view.scene.key(Qt::Key_Escape);
        QTRY_VERIFY(!view.model.confirmOpen());
        // The delete button merely opens the question; the service is called after a confirmation.
        QVERIFY(view.fake->calls.isEmpty());
        QVERIFY(view.model.selectionEpisode());
    }

    // A duration of 0 and an empty field are refused and leave the dialog open; 12 is sent and
    // closes it.
    void addShotDialog_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closes");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("12") << "12" << true;
    }
    void addShotDialog() {
        QFETCH(QString, text);
        QFETCH(bool, closes);
        ShotBoardView view(QSize(1100, 1400), true);
        QVERIFY(view.scene.click("workbench-storyboard-episode-12-add"));
        QTRY_VERIFY(view.scene.shown("workbench-storyboard-add-shot-dialog"));
        QQuickItem* field = view.item("workbench-storyboard-add-shot-duration");
        QVERIFY(field);
        // The dialog starts with 5 seconds, so the field has to be cleared before typing, or the
        // digits would join the old ones.
        QCOMPARE(field->property("text").toString(), QStringLiteral("5"));
        QVERIFY(view.scene.click(field));
        QTest::keyClick(view.scene.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.scene.window(), Qt::Key_Backspace);
        // The field takes digits only: a minus sign does not get in.
        QTest::keyClick(view.scene.window(), '-');
        for (const QChar digit : text)
            QTest::keyClick(view.scene.window(), digit.toLatin1());
        view.scene.settle();
        // Equal to the digits alone, which shows both that the 5 is gone and that the minus sign
        // was dropped.
        QCOMPARE(field->property("text").toString(), text);
        if (text == "0")
            shotBoardKeep(view.scene, "shots-add-dialog-1100.png");
        // The click itself succeeds in the refused rows too; the refusal shows in the dialog
        // staying open and in no call being made.
        QVERIFY(view.scene.click("workbench-storyboard-add-shot-confirm"));
        QCOMPARE(view.scene.shown("workbench-storyboard-add-shot-dialog"), !closes);
        QCOMPARE(view.fake->calls.size(), closes ? 1 : 0);
        // The typed text has passed through the bundle's conversion from text to number on its way
        // to the fake.
        if (closes)
            QCOMPARE(view.fake->calls[0].number, qint64(12));
        if (!closes) {
            // A refused dialog can still be left with Escape, and the section then forgets which
            // episode it was for.
            view.scene.key(Qt::Key_Escape);
            QTRY_VERIFY(view.model.addShotEpisodeId().isEmpty());
        }
    }

    // The third argument locks the script. The cards stay readable while the controls that change
    // something are gone.
    void readOnlyWhenLocked() {
        ShotBoardView view(QSize(1100, 1400), true, true);
        for (const char* key : {"workbench-storyboard-episode-11-add", "workbench-storyboard-episode-11-delete-batch",
                                "workbench-storyboard-delete-shot-101", "workbench-storyboard-edit-shot-101",
                                "workbench-storyboard-drag-shot-101"})
            QVERIFY2(!view.visible(key), key);
        QVERIFY(view.visible("workbench-storyboard-card-11-101"));
        // The card can still be given the focus, so the shortcut is tried on it directly; hiding
        // the grip alone would not stop the keyboard.
        QQuickItem* card = view.item("workbench-storyboard-card-11-101");
        card->forceActiveFocus(Qt::TabFocusReason);
        view.scene.key(Qt::Key_Down, Qt::ControlModifier);
        QVERIFY(view.fake->calls.isEmpty());
        shotBoardKeep(view.scene, "shots-locked-1100.png");
    }

    // Three hundred shots at 1440 x 900: only the cards near the view exist, however far the list scrolls; one shot's
    // 画面 changed by the service reaches its card as one changed field row, the board's own rows untouched.
    void aLongShotScriptMakesOnlyTheCardsNearTheView() {
        // Kept in a local copy, since the same data with one changed shot is sent again further
        // down.
        StoryboardScriptSectionData data = shotBoardLongScript(150);
        ShotBoardView view(QSize(1440, 900), true, data);
        QVERIFY2(view.scene.warnings().isEmpty(), qPrintable(view.scene.warnings().join('\n')));
        // The view starts at the end of the list, where the last of the 300 cards is.
        QVERIFY(view.visible("workbench-storyboard-card-12-1249"));
        // The lower bound matters as well: with no cards at all the upper one would hold without
        // proving anything.
        QVERIFY2(view.madeCards() > 0 && view.madeCards() < 30, qPrintable(QString::number(view.madeCards())));
        QVERIFY(!view.item("workbench-storyboard-card-11-1000"));
        // The spies are attached after the first load, so they count just what the second bundle
        // causes.
        QSignalSpy boardChanges(view.board.boardRows(), &QAbstractItemModel::dataChanged);
        QSignalSpy boardResets(view.board.boardRows(), &QAbstractItemModel::modelReset);
        // Each card has its own list of field rows. The spy watches the list of this one shot, so
        // an update that replaced the list instead of changing it would not be counted.
        KeyedListModel* fields =
            qobject_cast<KeyedListModel*>(shotScriptCard(view.model, "12", "1249", "fields").value<QObject*>());
        QVERIFY(fields);
        QSignalSpy fieldChanges(fields, &QAbstractItemModel::dataChanged);
        // The one difference between the two bundles, so any further change signal would come from
        // rows rebuilt without need.
        data.episodes[1].shots.last().visual = QStringLiteral("灯会散场");
        view.rows.setBundle(shotBoardBundle(data, view.fake));
        view.scene.frames();
        QCOMPARE(boardChanges.count(), 0);
        QCOMPARE(boardResets.count(), 0);
        QCOMPARE(fieldChanges.count(), 1);
        QCOMPARE(shotScriptValue(fields, QStringLiteral("画面"), "value").toString(), QStringLiteral("灯会散场"));
        // At the other end of the list the last card has to be gone again: cards are dropped when
        // they leave the view's surroundings, not just added.
        QMetaObject::invokeMethod(view.list(), "positionViewAtBeginning");
        view.scene.settle();
        QVERIFY(!view.item("workbench-storyboard-card-12-1249"));
        QVERIFY2(view.madeCards() < 30, qPrintable(QString::number(view.madeCards())));
    }

    // Tab from the first card walks every card of both episodes in order, each scrolled into view as it is reached
    // (most are made on the way); Ctrl+Up on the last card moves it, and the moved card keeps the focus in view.
    void theKeyboardWalksAndReordersALongScript() {
        ShotBoardView view(QSize(1100, 700), true, shotBoardLongScript(8));
        QMetaObject::invokeMethod(view.list(), "positionViewAtBeginning");
        view.scene.settle();
        // The last card does not exist at the start, so reaching it by Tab shows that the list
        // makes cards as the focus moves on.
        QVERIFY(!view.item("workbench-storyboard-card-12-1107"));
        // Tab from the last asset's last control on.
        QQuickItem* start = view.item("workbench-asset-delete-9");
        QVERIFY(start);
        start->forceActiveFocus(Qt::TabFocusReason);
        QStringList reached;
        // The limit of 200 ends the loop if the focus never gets there; the comparison of the
        // lists then fails and shows how far it came.
        for (int i = 0; i < 200 && !reached.contains(QStringLiteral("workbench-storyboard-card-12-1107")); ++i) {
            view.scene.key(Qt::Key_Tab);
            view.scene.frames();
            QQuickItem* focused = view.scene.window()->activeFocusItem();
            QVERIFY(focused);
            // Controls inside the cards take the focus in between and are passed over; the cards
            // themselves are recorded.
            if (focused->objectName().startsWith(QLatin1String("workbench-storyboard-card-"))) {
                QVERIFY2(view.focusInView(), qPrintable(focused->objectName()));
                reached.append(focused->objectName());
            }
        }
        // Episode 11 gives 1000 to 1007 and episode 12 gives 1100 to 1107. Comparing whole lists
        // also catches a card that was skipped, visited twice or reached out of order.
        QStringList expected;
        for (const char* episode : {"11", "12"})
            for (int s = 0; s < 8; ++s)
                expected.append(QStringLiteral("workbench-storyboard-card-%1-%2")
                                    .arg(QLatin1String(episode))
                                    .arg(1000 + (QLatin1String(episode) == u"12" ? 100 : 0) + s));
        QCOMPARE(reached, expected);
        // The loop stopped on the last card, so this is shot 1107.
        QQuickItem* card = view.scene.window()->activeFocusItem();
        view.scene.key(Qt::Key_Up, Qt::ControlModifier);
        view.scene.frames();
        QCOMPARE(view.fake->calls.size(), 1);
        QCOMPARE(view.fake->calls[0].ids.first(), QStringLiteral("12"));
        // Place 0 holds the episode and places 1 to 8 its shots, so mid(7) gives the last two:
        // 1106, 1107 before the move and 1107, 1106 after it.
        QCOMPARE(view.fake->calls[0].ids.mid(7), QStringList({"1107", "1106"}));
        // Checked right after the move and again once it is saved, since the rows could be rebuilt
        // at either moment and take the focus with them.
        QVERIFY(card->hasActiveFocus());
        QVERIFY(view.focusInView());
        QTRY_VERIFY(!view.model.isReordering("12"));
        QVERIFY(card->hasActiveFocus());
    }
};

MZ_TEST(ShotScriptBoardViewTest)
#include "ShotScriptBoardViewTest.moc"
