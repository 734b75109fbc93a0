// The shot script section on screen, wide inside the desktop scope and 390 px wide: its keys and texts, the
// one-shot episode's disabled delete, inline editing by typing, the warning when every shot is selected, the
// add-shot dialog, reordering with Ctrl+Up/Down on a focused card and by dragging its grip, and the read-only form.
#include "support/QuickScene.h"
#include "support/TestSupport.h"

#include "ShotScriptSupport.h"

#include <QDir>
#include <QFile>
#include <QInputMethodEvent>

using namespace mz;
using namespace mz::test;

namespace {

// Drives the script section through a window with clicks, key presses and input method events,
// then checks both the items on screen and the commands sent. The scene text below hosts the
// section, and ShotScriptView binds it to a model whose callbacks lead to a fake backend. Input
// reaches the items, the model turns it into commands, and the fake records them in `calls`, where
// the tests read them. Each test builds its own view, so nothing carries over from one to the
// next. A command can finish later through the event loop, so several checks on its aftermath wait
// with the QTRY macros.
QByteArray shotScriptScene(bool desktop) {
    QByteArray section = R"(
        Flickable {
            anchors.fill: parent
            contentHeight: section.implicitHeight + 48
            StoryboardScriptSection {
                id: section
                x: 24
                y: 24
                width: parent.width - 48
                model: sectionModel
            }
        }
    )";
    // The scope has to wrap the section as its parent in the QML text, so the choice is made here
    // and not by a property set after loading.
    if (desktop)
        section = "WorkbenchDesktopScope { anchors.fill: parent\n" + section + "}\n";
    return R"(
import QtQuick
import Mozhou.Design
import Mozhou.Workbench.Widgets

Rectangle {
    property var sectionModel: null
    color: "#171512"
)" + section +
           "}\n";
}

// A screenshot kept in the test output.
void shotScriptKeep(QuickScene& scene, const QString& name) {
    // QVERIFY returns from the function it stands in, so an empty path marks the test as failed
    // but the caller still runs on after this helper.
    const QString path = scene.save(name);
    QVERIFY(!path.isEmpty());
}

// Types `text` into the focused editor as an input method commits it (CJK text has no key of its own).
void shotScriptType(QQuickWindow* window, const QString& text) {
    // A commit string is inserted at the cursor or replaces the selection, so callers place the
    // cursor or select the text first. With no focus object, nothing is sent and the later text
    // check is what fails.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    if (QObject* focus = window->focusObject())
        QCoreApplication::sendEvent(focus, &commit);
}

// The member order matters: members are destroyed in reverse, so the scene goes before the model
// its QML refers to, and the model before this reference to the fake.
struct ShotScriptView {
    std::shared_ptr<ShotScriptFake> fake = std::make_shared<ShotScriptFake>();
    StoryboardScriptSectionModel model;
    QuickScene scene;

    ShotScriptView(QSize size, bool desktop, bool locked = false) {
        // The model gets its data before the scene loads, so the section is built from filled
        // inputs from the start.
        model.setInputs(shotScriptData(locked), shotScriptCallbacks(fake));
        QVERIFY2(scene.load(shotScriptScene(desktop), size, {{"sectionModel", QVariant::fromValue<QObject*>(&model)}}),
                 qPrintable(scene.warnings().join('\n')));
        scene.settle();
    }
    // A command still held when a check failed lets go, so its coroutine ends with the test.
    ~ShotScriptView() {
        // Order matters here: the failure is cleared before the release, and the events run while
        // model and scene still exist, because members are destroyed only after this body ends.
        fake->failure.reset();
        fake->release();
        QCoreApplication::processEvents();
    }
    QQuickItem* item(const QString& name) const { return scene.item(name); }
    // True only for an item that exists, reports `hasAction` and is enabled together with its
    // parents. A missing item also gives false, so a negated check alone does not prove that the
    // button is there.
    bool enabled(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->property("hasAction").toBool() && found->isEnabled();
    }
    // A missing item counts as not visible, so the negated form covers both a hidden item and one
    // that was never created. `isVisible` takes the parents into account but not whether the item
    // is scrolled out of view.
    bool visible(const QString& name) const {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    // The card keys of an episode from top to bottom on screen.
    QStringList shownOrder(const QString& episodeId) const {
        // Reads the order from the geometry and not from the model, so it shows what the user
        // sees. Only ids 101 to 103 are looked up, which leaves out card 201 of episode 12, and a
        // card that is not found is skipped.
        QList<QQuickItem*> cards;
        for (const char* id : {"101", "102", "103"})
            if (QQuickItem* card = item(QStringLiteral("workbench-storyboard-card-%1-%2").arg(episodeId, id)))
                cards.append(card);
        // `y` is relative to the parent, so the comparison holds only while the cards of an
        // episode share one parent.
        std::sort(cards.begin(), cards.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        QStringList ids;
        // The id is the part after the last dash: "workbench-storyboard-card-11-102" gives "102".
        for (QQuickItem* card : cards)
            ids.append(card->objectName().section('-', -1));
        return ids;
    }
};

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from its `_data` twin, row by row. The
// class is declared in a .cpp file, so the .moc include at the end is needed for its Q_OBJECT
// code.
class StoryboardScriptSectionViewTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QString>("shot");
        // Each row must stream its values in the order and with the types of the columns above.
        // The narrow row is taller and goes without the desktop scope.
        QTest::newRow("desktop") << QSize(1100, 1400) << true << "shots-section-1100.png";
        QTest::newRow("390") << QSize(390, 2000) << false << "shots-section-390.png";
    }
    // Keys and texts at both widths; the one-shot episode's delete is disabled with its reason as tooltip; nothing
    // spills out of the section.
    void layout() {
        QFETCH(QSize, size);
        QFETCH(bool, desktop);
        QFETCH(QString, shot);
        ShotScriptView view(size, desktop);
        QVERIFY2(view.scene.warnings().isEmpty(), qPrintable(view.scene.warnings().join('\n')));
        QQuickItem* section = view.item("workbench-storyboard-script-section");
        QVERIFY(section);
        for (const char* key : {"workbench-storyboard-episode-11", "workbench-storyboard-episode-12",
                                "workbench-storyboard-episode-11-shots", "workbench-storyboard-card-11-101",
                                "workbench-storyboard-card-12-201", "workbench-storyboard-episode-11-add",
                                "workbench-storyboard-episode-11-delete-batch", "workbench-storyboard-delete-shot-101",
                                "workbench-storyboard-edit-shot-101"})
            QVERIFY2(view.visible(key), key);
        // `enabled` would also be false for a missing button; the tooltip check that follows reads
        // the same item and so settles that it exists.
        QVERIFY(!view.enabled("workbench-storyboard-delete-shot-201"));
        QCOMPARE(view.item("workbench-storyboard-delete-shot-201")->property("tooltip").toString(),
                 QStringLiteral("每集至少保留一个分镜"));
        QVERIFY(view.enabled("workbench-storyboard-delete-shot-101"));
        QCOMPARE(view.item("workbench-storyboard-delete-shot-101")->property("tooltip").toString(),
                 QStringLiteral("删除分镜"));
        // The count covers both episodes: three shots in episode 11 and one in episode 12.
        QCOMPARE(view.item("workbench-storyboard-script-shot-count")->property("text").toString(),
                 QStringLiteral("• 分镜数量：4"));
        for (const char* key : {"workbench-storyboard-card-11-103", "workbench-storyboard-episode-12"}) {
            QQuickItem* item = view.item(key);
            // The box is moved into the section's coordinates because the item's own x is relative
            // to its parent. With a 390 px window the section is 390 - 48 = 342 px wide, so a
            // right edge up to 342.5 passes; the half pixel absorbs rounding.
            const QRectF box = item->mapRectToItem(section, QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(box.right() <= section->width() + 0.5, key);
        }
        // The editor is opened only after the geometry checks, so those measure the closed cards
        // while the screenshot shows shot 102 being edited.
        view.scene.click(view.item("workbench-storyboard-edit-shot-102"));
        shotScriptKeep(view.scene, shot);
    }

    // Edit, type into 台词 and 推荐时长, finish: the changed fields go, "8 秒" as 8.
    void inlineEditByTyping() {
        ShotScriptView view(QSize(1100, 1400), true);
        QVERIFY(view.scene.click("workbench-storyboard-edit-shot-102"));
        QQuickItem* dialogue = view.item(QStringLiteral("workbench-storyboard-field-1-台词"));
        QQuickItem* duration = view.item(QStringLiteral("workbench-storyboard-field-1-推荐时长"));
        QVERIFY(dialogue && duration);
        // Opening the editor does not bring a field for every label: 运镜 gets none here.
        QVERIFY(!view.item(QStringLiteral("workbench-storyboard-field-1-运镜")));
        QVERIFY(view.scene.click(dialogue));
        // End puts the cursor behind the existing text, so the commit appends: 我回来了 becomes 我回来了吗.
        QTest::keyClick(view.scene.window(), Qt::Key_End);
        shotScriptType(view.scene.window(), QStringLiteral("吗"));
        QVERIFY(view.scene.click(duration));
        // Selecting everything first makes the commit replace the old duration instead of adding
        // to it.
        QTest::keyClick(view.scene.window(), Qt::Key_A, Qt::ControlModifier);
        shotScriptType(view.scene.window(), QStringLiteral("8 秒"));
        view.scene.settle();
        // While editing, the model keeps the raw text under the on-screen label. Only finishing
        // turns it into the field name `durationSeconds` and the number 8.
        QCOMPARE(view.model.editsOf("102").value("推荐时长"), QStringLiteral("8 秒"));
        // The same button opens and finishes the edit; this second click sends one call carrying
        // both fields.
        QVERIFY(view.scene.click("workbench-storyboard-edit-shot-102"));
        QCOMPARE(view.fake->calls.size(), 1);
        QCOMPARE(view.fake->calls[0].changes.value("dialogue").toString(), QStringLiteral("我回来了吗"));
        QCOMPARE(view.fake->calls[0].changes.value("durationSeconds"), QVariant(qint64(8)));
        QTRY_VERIFY(!view.item(QStringLiteral("workbench-storyboard-field-1-台词")));
    }

    // Focus a card (Tab), Ctrl+Down moves it one place and it keeps the focus; Ctrl+Up brings it back.
    void keyboardReorder() {
        ShotScriptView view(QSize(1100, 1400), true);
        QQuickItem* card = view.item("workbench-storyboard-card-11-101");
        card->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(card->hasActiveFocus());
        view.scene.key(Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(view.fake->calls.size(), 1);
        // The recorded ids start with the episode, followed by its shots in the new order: 101 and
        // 102 have changed places.
        QCOMPARE(view.fake->calls[0].ids, QStringList({"11", "102", "101", "103"}));
        QCOMPARE(view.shownOrder("11"), QStringList({"102", "101", "103"}));
        // Waits for the first save to end, so that the second move starts from a settled order.
        QTRY_VERIFY(!view.model.isReordering("11"));
        // The pointer was taken before the move, so this also needs the card's item to be kept and
        // not rebuilt when the order changes.
        QVERIFY(card->hasActiveFocus());
        view.scene.key(Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(view.shownOrder("11"), QStringList({"101", "102", "103"}));
        QCOMPARE(view.fake->calls.size(), 2);
    }

    // A failed move shows the new order only while it is saved.
    void dragReorderPutBackOnFailure() {
        ShotScriptView view(QSize(1100, 1400), true);
        // Holding the command leaves the save pending, which gives the test time to look at the
        // new order before the failure arrives.
        view.fake->hold = true;
        view.fake->failure = ConflictFailure(QStringLiteral("HTTP 409"));
        QQuickItem* grip = view.item("workbench-storyboard-drag-shot-103");
        QQuickItem* first = view.item("workbench-storyboard-card-11-101");
        QVERIFY(grip && first);
        const QPoint start = grip->mapToScene(QPointF(grip->width() / 2, grip->height() / 2)).toPoint();
        // Four pixels below the top edge of the first card means a drop in front of it, not behind
        // it.
        const QPoint end = first->mapToScene(QPointF(first->width() / 2, 4)).toPoint();
        QTest::mousePress(view.scene.window(), Qt::LeftButton, {}, start);
        // Qt Quick starts a drag only once the pointer has travelled some distance, so the path is
        // cut into eight moves. Multiplying before dividing makes the last one land exactly on
        // `end`: for a distance of -400 the steps are -50, -100 and so on to -400.
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(view.scene.window(), start + (end - start) * step / 8);
        QTest::mouseRelease(view.scene.window(), Qt::LeftButton, {}, end);
        view.scene.settle();
        QCOMPARE(view.fake->calls.size(), 1);
        QCOMPARE(view.fake->calls[0].ids, QStringList({"11", "103", "101", "102"}));
        // The new order is on screen although the save has not finished; the release then lets it
        // fail and the old order returns.
        QCOMPARE(view.shownOrder("11"), QStringList({"103", "101", "102"}));
        view.fake->release();
        QTRY_COMPARE(view.shownOrder("11"), QStringList({"101", "102", "103"}));
    }

    // Walks through batch deletion: entering the mode swaps the single delete buttons for a
    // selection, and selecting all three shots blocks the deletion because an episode must keep
    // one.
    void selectAllWarns() {
        ShotScriptView view(QSize(1100, 1400), true);
        QVERIFY(view.scene.click("workbench-storyboard-episode-11-delete-batch"));
        QVERIFY(view.visible("workbench-storyboard-episode-11-cancel-batch"));
        QVERIFY(!view.visible("workbench-storyboard-delete-shot-101"));
        for (const char* id : {"101", "102", "103"})
            QVERIFY(view.scene.click(QStringLiteral("workbench-storyboard-select-shot-") + id));
        QVERIFY(view.visible("workbench-storyboard-episode-11-warning"));
        QVERIFY(!view.enabled("workbench-storyboard-episode-11-delete-selected"));
        shotScriptKeep(view.scene, "shots-select-all-1100.png");
        // A second click on a selected shot takes it out again. Two of three are then selected,
        // one would remain, and deletion becomes possible.
        QVERIFY(view.scene.click("workbench-storyboard-select-shot-102"));
        QVERIFY(!view.visible("workbench-storyboard-episode-11-warning"));
        QVERIFY(view.enabled("workbench-storyboard-episode-11-delete-selected"));
        QVERIFY(view.scene.click("workbench-storyboard-episode-11-delete-selected"));
        QVERIFY(view.scene.shown("workbench-storyboard-delete-confirm"));
        // Escape declines: nothing is sent and the selection stays.
        view.scene.key(Qt::Key_Escape);
        QTRY_VERIFY(!view.model.confirmOpen());
        QVERIFY(view.fake->calls.isEmpty());
        QVERIFY(view.model.selectionEpisode());
    }

    void addShotDialog_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closes");
        // Zero and an empty field must both keep the dialog open and send nothing; only the valid
        // number closes it.
        QTest::newRow("0") << "0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("12") << "12" << true;
    }
    void addShotDialog() {
        QFETCH(QString, text);
        QFETCH(bool, closes);
        ShotScriptView view(QSize(1100, 1400), true);
        QVERIFY(view.scene.click("workbench-storyboard-episode-12-add"));
        QTRY_VERIFY(view.scene.shown("workbench-storyboard-add-shot-dialog"));
        QQuickItem* field = view.item("workbench-storyboard-add-shot-duration");
        QVERIFY(field);
        // The dialog opens with 5 filled in, so the test has to clear the field before typing its
        // own value.
        QCOMPARE(field->property("text").toString(), QStringLiteral("5"));
        QVERIFY(view.scene.click(field));
        QTest::keyClick(view.scene.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.scene.window(), Qt::Key_Backspace);
        // The field takes digits only: a minus sign does not get in.
        QTest::keyClick(view.scene.window(), '-');
        // Digits go in as key presses so that the field's input filter sees them. The empty row
        // types nothing here, so its text check shows directly that the minus sign was kept out.
        for (const QChar digit : text)
            QTest::keyClick(view.scene.window(), digit.toLatin1());
        view.scene.settle();
        QCOMPARE(field->property("text").toString(), text);
        if (text == "0")
            shotScriptKeep(view.scene, "shots-add-dialog-1100.png");
        QVERIFY(view.scene.click("workbench-storyboard-add-shot-confirm"));
        // `closes` decides both outcomes: a refused value leaves the dialog up with no call, an
        // accepted one closes it with exactly one call.
        QCOMPARE(view.scene.shown("workbench-storyboard-add-shot-dialog"), !closes);
        QCOMPARE(view.fake->calls.size(), closes ? 1 : 0);
        if (closes)
            QCOMPARE(view.fake->calls[0].number, qint64(12));
        if (!closes) {
            // Escape leaves the refused dialog, which clears the episode that the model holds for
            // it.
            view.scene.key(Qt::Key_Escape);
            QTRY_VERIFY(view.model.addShotEpisodeId().isEmpty());
        }
    }

    void readOnlyWhenLocked() {
        ShotScriptView view(QSize(1100, 1400), true, true);
        for (const char* key : {"workbench-storyboard-episode-11-add", "workbench-storyboard-episode-11-delete-batch",
                                "workbench-storyboard-delete-shot-101", "workbench-storyboard-edit-shot-101",
                                "workbench-storyboard-drag-shot-101"})
            QVERIFY2(!view.visible(key), key);
        QVERIFY(view.visible("workbench-storyboard-card-11-101"));
        // The card can still be given focus when locked, so the key press tests the move itself:
        // it must send no command.
        QQuickItem* card = view.item("workbench-storyboard-card-11-101");
        card->forceActiveFocus(Qt::TabFocusReason);
        view.scene.key(Qt::Key_Down, Qt::ControlModifier);
        QVERIFY(view.fake->calls.isEmpty());
        shotScriptKeep(view.scene, "shots-locked-1100.png");
    }
};

MZ_TEST(StoryboardScriptSectionViewTest)
#include "StoryboardScriptSectionViewTest.moc"
