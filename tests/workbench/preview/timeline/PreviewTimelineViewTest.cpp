// The timeline card as the page shows it (the real QML over the real model, offscreen), wide (toolbar, 56 px lane
// names) and narrow (no toolbar, 38 px): taps on items give the two selections and a seek, items of a storyboard
// under regeneration are dimmed and only seek, a drag seeks all the way and scrolls at the edge and taps nothing, the
// wheel pans and zooms, the keyboard moves the playhead and zooms, and a change of inputs rebuilds no item.
#include "support/TestSupport.h"

#include "account/ViewTestSupport.h"
#include "design/KeyedListModel.h"
#include "features/workbench/preview/ui/PreviewTimelineModel.h"

#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace mz;

namespace {

// Depth-first search through the visual children, returning the first item whose objectName
// matches, or null. It tests the item itself before its children and looks at hidden items too, so
// an invisible toolbar is still found.
QQuickItem* timelineViewFind(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = timelineViewFind(child, name))
            return found;
    return nullptr;
}

// Six clips of 3 s with ids 101 to 106, each with a storyboard of the same id and no picture. At
// 50 px/s an item is 150 px wide with 1 px between items, so the clips start at x 0, 151, 302,
// 453, 604 and 755. The positions expected in the tests below rest on these numbers.
PreviewTimelineInputs timelineViewInputs() {
    PreviewTimelineInputs inputs;
    // The texts mix the cases a lane has to show: ordinary lines, an empty one, a long one for a
    // 150 px item, and one of spaces only. There must be one for each clip, because the loop
    // indexes this list.
    const QStringList lines{QStringLiteral("雨夜，码头的灯一盏盏亮起来。"),
                            QString(),
                            QStringLiteral("你终于来了。"),
                            QStringLiteral("我一直在等这封回信，等了整整三年，从春天等到冬天。"),
                            QStringLiteral("  "),
                            QStringLiteral("走吧。")};
    for (int i = 0; i < 6; ++i) {
        PreviewClip clip;
        clip.id = QString::number(101 + i);
        clip.index = i;
        clip.durationMs = 3000;
        clip.dubbingText = lines[i];
        clip.subtitleText = lines[i];
        // The failure is set on the clip whose text is only spaces (id 105), since a real text
        // would be shown in place of the failure message.
        clip.dialogueError = i == 4;
        inputs.clips.append(clip);
        WorkbenchV2Storyboard storyboard;
        storyboard.id = clip.id;
        inputs.storyboards.append(storyboard);
    }
    inputs.currentIndex = 0;
    inputs.zoomPxPerSecond = 50;
    return inputs;
}

} // namespace

// The fixture plays the part of the page around the timeline. The model only asks, through its
// signals, for a seek or a zoom step; applySeek() and zoomBy() change m_inputs and hand it back
// with setInputs(), which moves the playhead and the items. init() builds a fresh engine, model
// and window for each test row, but the QML appears only once the test calls open(), so the
// lookups by name work only after that.
class PreviewTimelineViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::WarningCatcher> m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<PreviewTimelineModel> m_model;
    // Owned by the fixture: the visual parent set in open() does not delete it, so cleanup() does.
    // It stays null if open() was not reached or failed early, and deleting null does nothing.
    QQuickItem* m_root = nullptr;
    // The page's state as the test holds it. A change here reaches the timeline only with the next
    // setInputs().
    PreviewTimelineInputs m_inputs;
    // The requested times in order, in ms from the start of the episode, including those that
    // repeat an earlier one. Tests check the count as well as the values.
    QList<qint64> m_seeks;

    // Searches from the window's root at each call, so the result is the item that exists now;
    // inputsRebuildNoItem() depends on that.
    QQuickItem* item(const QString& name) const { return timelineViewFind(m_window->contentItem(), name); }
    QQuickItem* scroller() const { return item(QStringLiteral("preview-timeline-scroll-view")); }
    // Several rounds, because handling one batch of events can post more, which a single pass
    // might leave waiting.
    void settle() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // Gives the centre in scene coordinates, which are the window coordinates that the QTest mouse
    // calls take. Any scrolling is included, so a point has to be fetched again after the lanes
    // scroll. An unknown name gives (0, 0).
    QPoint centreOf(const QString& name) const {
        QQuickItem* found = item(name);
        return found ? found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint() : QPoint();
    }
    // Where the page would put playback for a seek: the first clip that ends at or after the time.
    void applySeek(qint64 ms) {
        m_seeks.append(ms);
        qint64 start = 0;
        for (int i = 0; i < m_inputs.clips.size(); ++i) {
            const qint64 end = start + m_inputs.clips[i].durationMs;
            // The comparison includes the end, so a seek to 3000 stays in the first clip at
            // position 3000, while 3001 passes it and becomes the second clip at position 1. The
            // second condition sends a time beyond the episode to the last clip.
            if (end >= ms || i + 1 == m_inputs.clips.size()) {
                m_inputs.currentIndex = i;
                // Keeps the position inside the clip: a negative time becomes 0, and 20000 with
                // these six clips becomes 3000 in the last one.
                m_inputs.positionMs = std::clamp<qint64>(ms - start, 0, m_inputs.clips[i].durationMs);
                break;
            }
            start = end;
        }
        // This runs inside the model's signal, so the new position is in place before the next key
        // or move arrives. Two presses of Right therefore give 1000 and then 2000.
        m_model->setInputs(m_inputs);
    }
    // The page owns the zoom limits here: 10 to 200 px/s, and a step beyond them leaves the value
    // at the limit.
    void zoomBy(double step) {
        m_inputs.zoomPxPerSecond = std::clamp(m_inputs.zoomPxPerSecond + step, 10.0, 200.0);
        m_model->setInputs(m_inputs);
    }
    // Builds the card in the window at one of the two sizes. The checks in here return from this
    // method only, so each caller must look at currentTestFailed() before it touches an item.
    void open(bool wide) {
        // Resized before the component is created, because the root item takes its size from the
        // window below.
        m_window->resize(wide ? QSize(1280, 190) : QSize(390, 218));
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport Mozhou.Workbench.Preview\n"
                          "Item { id: root; required property PreviewTimelineModel timeline; required property bool "
                          "wide\n"
                          "  PreviewTimeline { width: root.width; height: implicitHeight; model: root.timeline\n"
                          "    showToolbar: root.wide; labelWidth: root.wide ? 56 : 38 } }\n",
                          QUrl(QStringLiteral("qrc:/tests/preview/Timeline.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // Both properties are required in the QML, so they have to be given at creation; setting
        // them afterwards would be too late and creation would fail.
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("timeline"), QVariant::fromValue(static_cast<QObject*>(m_model.get()))},
             {QStringLiteral("wide"), wide}});
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root = qobject_cast<QQuickItem*>(object);
        // Without a visual parent in the window the item would be neither drawn nor found by
        // item().
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(QSizeF(m_window->size()));
        settle();
        // Confirms that the lanes have made their items, not merely that the component loaded.
        QVERIFY(item(QStringLiteral("preview-timeline-video-101")));
    }
    // Saves a picture for a person to look at. The test checks only that the grab and the save
    // worked; nothing is compared with a stored image.
    void shoot(const QString& name) {
        settle();
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(test::outputDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // Sends one wheel event straight to the window. The pixel delta is left empty, so the handlers
    // have only the angle to go by; 120 is one notch of an ordinary wheel.
    void wheel(QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, m_window->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(m_window.get(), &event);
        settle();
    }

private slots:
    void init() {
        // Made first, so that messages from creating the engine and loading the QML are caught as
        // well.
        m_warnings = std::make_unique<test::WarningCatcher>();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_model = std::make_unique<PreviewTimelineModel>();
        m_inputs = timelineViewInputs();
        m_model->setInputs(m_inputs);
        m_seeks.clear();
        // The connections end with the model, which is new for every row, so they do not pile up
        // from one test to the next.
        connect(m_model.get(), &PreviewTimelineModel::seekRequested, this, [this](qint64 ms) { applySeek(ms); });
        connect(m_model.get(), &PreviewTimelineModel::zoomInRequested, this, [this] { zoomBy(10); });
        connect(m_model.get(), &PreviewTimelineModel::zoomOutRequested, this, [this] { zoomBy(-10); });
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(QColor(QStringLiteral("#171512")));
        m_window->resize(1280, 190);
        m_window->show();
        // The tests send mouse and key events and grab pictures, which need a window that is
        // really on show.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // The order matters: the items go first, then the window and the engine, and the model last,
    // so that no binding is left to read a model that is gone.
    void cleanup() {
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
        m_model.reset();
        settle();
        // Taken after the teardown has settled, so a warning raised while things are destroyed
        // fails the test too.
        const QStringList warnings = m_warnings->take();
        m_warnings.reset();
        QCOMPARE(warnings, QStringList());
    }

    void layouts_data() {
        QTest::addColumn<bool>("wide");
        QTest::newRow("wide") << true;
        QTest::newRow("narrow") << false;
    }
    // Wide: the toolbar with the zoom, lane names 56 wide, a 190 high card. Narrow: no toolbar, 38, 218.
    void layouts() {
        QFETCH(bool, wide);
        open(wide);
        // A failed QVERIFY inside open() leaves only open(), so without this the test would go on
        // and dereference items that were not found.
        if (QTest::currentTestFailed())
            return;
        QQuickItem* card = item(QStringLiteral("preview-timeline"));
        QCOMPARE(card->implicitHeight(), wide ? 190.0 : 218.0);
        // The toolbar exists in both layouts and is merely hidden in the narrow one, so the lookup
        // succeeds either way.
        QCOMPARE(item(QStringLiteral("preview-timeline-toolbar"))->isVisible(), wide);
        QCOMPARE(item(QStringLiteral("preview-timeline-viewport"))->x(), wide ? 56.0 : 38.0);
        // What the lane names leave of the window: 1280 - 56 = 1224 and 390 - 38 = 352.
        QCOMPARE(item(QStringLiteral("preview-timeline-viewport"))->width(), wide ? 1224.0 : 352.0);
        // Six clips of 3 s at 50 px/s: 905 px, so the content box fills the wide viewport and scrolls in the narrow.
        QCOMPARE(item(QStringLiteral("preview-timeline-content"))->width(), wide ? 1224.0 : 905.0);
        QCOMPARE(item(QStringLiteral("preview-timeline-video-102"))->x(), 151.0);
        QCOMPARE(item(QStringLiteral("preview-timeline-video-102"))->width(), 150.0);
        QCOMPARE(item(QStringLiteral("preview-timeline-ruler-label-6"))->property("text").toString(),
                 QStringLiteral("00:06"));
        // Second 6 is where the second clip ends, 151 + 150 = 301, and not where the third begins,
        // 302: a time on a boundary belongs to the earlier clip. The label sits inside its tick,
        // so the place is read from the parent.
        QCOMPARE(item(QStringLiteral("preview-timeline-ruler-label-6"))->parentItem()->x(), 301.0);
        // The playhead item begins 9 px left of the time it marks, so time 0 puts it at -9.
        QCOMPARE(item(QStringLiteral("preview-timeline-playhead"))->x(), -9.0);
        if (wide)
            QCOMPARE(item(QStringLiteral("preview-timeline-zoom-label"))->property("text").toString(),
                     QStringLiteral("50 px/s"));
        m_inputs.currentIndex = 1;
        m_inputs.positionMs = 1000;
        m_inputs.regeneratingStoryboardIds = {QStringLiteral("104")};
        m_model->setInputs(m_inputs);
        settle();
        // The second clip starts at 151 and 1000 ms adds 50 px, which gives 201 before the 9 px
        // offset.
        QCOMPARE(item(QStringLiteral("preview-timeline-playhead"))->x(), 201.0 - 9.0);
        shoot(QStringLiteral("preview-timeline-") + (wide ? QStringLiteral("wide") : QStringLiteral("narrow")));
    }

    // A tap on an item seeks to the time under it and, released, gives its storyboard: video items the one
    // selection, dubbing and subtitle items the other.
    void tapsGiveSelections_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        QTest::newRow("video") << QStringLiteral("preview-timeline-video-102") << true;
        QTest::newRow("voice") << QStringLiteral("preview-timeline-voice-103") << false;
        QTest::newRow("subtitle") << QStringLiteral("preview-timeline-subtitle-101") << false;
    }
    void tapsGiveSelections() {
        QFETCH(QString, name);
        QFETCH(bool, video);
        open(true);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy videoTaps(m_model.get(), &PreviewTimelineModel::videoItemSelected);
        QSignalSpy dialogueTaps(m_model.get(), &PreviewTimelineModel::dialogueItemSelected);
        const QPoint at = centreOf(name);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
        // The part after the last dash is the storyboard's id, such as "102" from
        // "preview-timeline-video-102".
        const QString id = name.section(QLatin1Char('-'), -1);
        QCOMPARE(videoTaps.size(), video ? 1 : 0);
        QCOMPARE(dialogueTaps.size(), video ? 0 : 1);
        QCOMPARE((video ? videoTaps : dialogueTaps).first().first().toString(), id);
        // One seek for the whole click: the release must not add a second.
        QCOMPARE(m_seeks.size(), 1);
        // Mapped back from the rounded point that was clicked, not from the item's exact centre,
        // so that rounding cannot make the two times differ.
        const double contentX = item(QStringLiteral("preview-timeline-content"))->mapFromScene(QPointF(at)).x();
        QCOMPARE(m_seeks.first(), m_model->layout().timeMsAtX(contentX));
        // The click focused the timeline, with its ring.
        QVERIFY(item(QStringLiteral("preview-timeline-body"))->hasActiveFocus());
        QVERIFY(test::showsFocusRing(item(QStringLiteral("preview-timeline-body"))));
    }

    // An item whose storyboard regenerates is dimmed; a tap on it only seeks.
    void regeneratingItemsOnlySeek() {
        // Set before open(), so the items are dimmed from the moment they are made;
        // inputsRebuildNoItem() covers the change on items already shown.
        m_inputs.regeneratingStoryboardIds = {QStringLiteral("102")};
        m_model->setInputs(m_inputs);
        open(true);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy videoTaps(m_model.get(), &PreviewTimelineModel::videoItemSelected);
        QSignalSpy dialogueTaps(m_model.get(), &PreviewTimelineModel::dialogueItemSelected);
        for (const QString& word : {QStringLiteral("video"), QStringLiteral("voice"), QStringLiteral("subtitle")}) {
            QQuickItem* dimmed = item(QStringLiteral("preview-timeline-") + word + QStringLiteral("-102"));
            QCOMPARE(dimmed->opacity(), 0.48);
            QCOMPARE(item(QStringLiteral("preview-timeline-") + word + QStringLiteral("-103"))->opacity(), 1.0);
            QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier,
                              centreOf(QStringLiteral("preview-timeline-") + word + QStringLiteral("-102")));
            settle();
        }
        QCOMPARE(videoTaps.size() + dialogueTaps.size(), 0);
        QCOMPARE(m_seeks.size(), 3);
        // The centre of item 102 is at x 151 + 75 = 226. The first clip gives 3000 ms and 75 px at
        // 50 px/s gives 1500 more.
        QCOMPARE(m_seeks.first(), 4500);
    }

    // A press and a drag across the lanes seek at every move and leave the playhead under the pointer; released
    // over another item, nothing is selected. In the narrow card a drag past the right edge scrolls the lanes.
    void dragSeeks() {
        open(false);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy videoTaps(m_model.get(), &PreviewTimelineModel::videoItemSelected);
        QQuickItem* content = item(QStringLiteral("preview-timeline-content"));
        // Starts at x 15 of the content, well left of the centre, to leave room for the drag. The
        // last move, 240 px on, reaches x 255 in the second clip and is still short of the right
        // edge.
        const QPoint start = centreOf(QStringLiteral("preview-timeline-voice-101")) - QPoint(60, 0);
        QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, start);
        for (int dx = 20; dx <= 240; dx += 20)
            QTest::mouseMove(m_window.get(), start + QPoint(dx, 0));
        settle();
        // One seek for the press and one for each of the 12 moves.
        QCOMPARE(m_seeks.size(), 13);
        for (int i = 1; i < m_seeks.size(); ++i)
            QVERIFY(m_seeks[i] > m_seeks[i - 1]);
        const double underPointer = content->mapFromScene(QPointF(start + QPoint(240, 0))).x();
        QCOMPARE(m_seeks.last(), m_model->layout().timeMsAtX(underPointer));
        QCOMPARE(scroller()->property("contentX").toDouble(), 0.0);
        // Past the right edge (the card is 390 wide): the lanes scroll at each move.
        QTest::mouseMove(m_window.get(), QPoint(385, start.y()));
        // Both moves stay inside the 390 px window, so the scrolling zone starts before the edge
        // itself.
        QTest::mouseMove(m_window.get(), QPoint(386, start.y()));
        settle();
        QVERIFY(scroller()->property("contentX").toDouble() > 20);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(386, start.y()));
        settle();
        QCOMPARE(videoTaps.size(), 0);
        // Adding the 9 px offset back gives the model's x, which shows that item and model still
        // agree after the lanes scrolled.
        QCOMPARE(item(QStringLiteral("preview-timeline-playhead"))->x() + 9, m_model->playheadX());
        shoot(QStringLiteral("preview-timeline-narrow-dragged"));
        // A drag that ends on the item it began on scrubs and taps nothing.
        const QPoint inside = centreOf(QStringLiteral("preview-timeline-video-102")) - QPoint(30, 0);
        QTest::mousePress(m_window.get(), Qt::LeftButton, Qt::NoModifier, inside);
        // Worked out before the move, while the lanes stand where they did when the start point
        // was taken.
        const double under =
            item(QStringLiteral("preview-timeline-content"))->mapFromScene(QPointF(inside + QPoint(40, 0))).x();
        QTest::mouseMove(m_window.get(), inside + QPoint(40, 0));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, Qt::NoModifier, inside + QPoint(40, 0));
        settle();
        QCOMPARE(videoTaps.size(), 0);
        QCOMPARE(m_seeks.last(), m_model->layout().timeMsAtX(under));
    }

    // The wheel pans sideways (Shift with a vertical wheel); with Ctrl it zooms.
    void wheelPansAndZooms() {
        // The narrow card is needed here: 905 px of content in a 352 px viewport can scroll, while
        // in the wide card it all fits.
        open(false);
        if (QTest::currentTestFailed())
            return;
        const QPoint at = centreOf(QStringLiteral("preview-timeline-video-102"));
        // A plain vertical wheel must leave the lanes where they are.
        wheel(at, QPoint(0, -120), Qt::NoModifier);
        QCOMPARE(scroller()->property("contentX").toDouble(), 0.0);
        // One notch pans 60 px, and a negative angle goes to the right. The sideways notch below
        // adds another 60.
        wheel(at, QPoint(0, -120), Qt::ShiftModifier);
        QCOMPARE(scroller()->property("contentX").toDouble(), 60.0);
        wheel(at, QPoint(-120, 0), Qt::NoModifier);
        QCOMPARE(scroller()->property("contentX").toDouble(), 120.0);
        wheel(at, QPoint(0, 120), Qt::ControlModifier);
        // One notch with Ctrl took the zoom from 50 to 70, which is two requests of 10 px/s each.
        QCOMPARE(m_inputs.zoomPxPerSecond, 70.0);
        // A zoom can leave a scroll correction to be made later, so the test waits until none is
        // pending before its last check.
        QVERIFY(test::waitFor([&] { return !m_model->gestures()->anchorCorrectionPending(); }));
        QVERIFY(m_seeks.isEmpty());
    }

    // Tab reaches the zoom buttons, then the lanes with a ring; the arrows move the playhead, Shift with them by
    // clips, "+" and "-" zoom; the toolbar's buttons zoom too.
    void keyboard() {
        open(true);
        if (QTest::currentTestFailed())
            return;
        QStringList order = test::tabOrder(*m_window, 3);
        QCOMPARE(order,
                 (QStringList{QStringLiteral("preview-timeline-zoom-out"), QStringLiteral("preview-timeline-zoom-in"),
                              QStringLiteral("preview-timeline-body")}));
        // The Tab walk ends on the lanes, so they hold the focus for the keys that follow.
        QVERIFY(test::showsFocusRing(item(QStringLiteral("preview-timeline-body"))));
        QTest::keyClick(m_window.get(), Qt::Key_Right);
        QTest::keyClick(m_window.get(), Qt::Key_Right);
        QTest::keyClick(m_window.get(), Qt::Key_Left);
        QCOMPARE(m_seeks, (QList<qint64>{1000, 2000, 1000}));
        QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::ShiftModifier);
        // The 1 ms past the start is what makes the second clip current: applySeek() would leave
        // 3000 in the first.
        QCOMPARE(m_seeks.last(), 3001);
        QCOMPARE(m_inputs.currentIndex, std::optional<int>(1));
        QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(m_seeks.last(), 6001);
        // From 1 ms inside the third clip this goes to the second clip's start, not back to 6001,
        // so repeated presses keep moving.
        QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(m_seeks.last(), 3001);
        // Sent with Shift because many keyboards need it to type "+"; the zoom must not depend on
        // Shift being up.
        QTest::keyClick(m_window.get(), Qt::Key_Plus, Qt::ShiftModifier);
        QCOMPARE(m_inputs.zoomPxPerSecond, 60.0);
        QTest::keyClick(m_window.get(), Qt::Key_Minus);
        QTest::keyClick(m_window.get(), Qt::Key_Minus);
        QCOMPARE(m_inputs.zoomPxPerSecond, 40.0);
        settle();
        QCOMPARE(item(QStringLiteral("preview-timeline-zoom-label"))->property("text").toString(),
                 QStringLiteral("40 px/s"));
        shoot(QStringLiteral("preview-timeline-wide-focused"));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier,
                          centreOf(QStringLiteral("preview-timeline-zoom-in")));
        QCOMPARE(m_inputs.zoomPxPerSecond, 50.0);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier,
                          centreOf(QStringLiteral("preview-timeline-zoom-out")));
        QCOMPARE(m_inputs.zoomPxPerSecond, 40.0);
    }

    // New inputs (a storyboard starts regenerating, playback moves, the zoom changes) change the shown items in
    // place: no item is made again.
    void inputsRebuildNoItem() {
        open(true);
        if (QTest::currentTestFailed())
            return;
        // A QPointer becomes null when its item is destroyed. A plain pointer could not show that,
        // and a new item might even sit at the old address.
        QList<QPointer<QQuickItem>> items;
        for (const QString& word : {QStringLiteral("video"), QStringLiteral("voice"), QStringLiteral("subtitle")})
            for (int id = 101; id <= 106; ++id)
                items.append(item(QStringLiteral("preview-timeline-%1-%2").arg(word).arg(id)));
        m_inputs.regeneratingStoryboardIds = {QStringLiteral("103")};
        m_inputs.currentIndex = 4;
        // At 80 px/s the six clips take 6 × 240 + 5 = 1445 px, still near enough to the 1224 px
        // viewport for every row to stay in the lanes.
        m_inputs.zoomPxPerSecond = 80;
        m_model->setInputs(m_inputs);
        settle();
        int index = 0;
        for (const QString& word : {QStringLiteral("video"), QStringLiteral("voice"), QStringLiteral("subtitle")})
            for (int id = 101; id <= 106; ++id) {
                QQuickItem* now = item(QStringLiteral("preview-timeline-%1-%2").arg(word).arg(id));
                // The first check fails if the old item was destroyed, the second if another item
                // now answers to its name. The loops must run in the same order as those that
                // filled the list.
                QVERIFY(items[index]);
                QCOMPARE(now, items[index].data());
                ++index;
            }
        QCOMPARE(item(QStringLiteral("preview-timeline-video-102"))->width(), 240.0);
        QCOMPARE(item(QStringLiteral("preview-timeline-voice-103"))->opacity(), 0.48);
    }
};

MZ_TEST(PreviewTimelineViewTest)
#include "PreviewTimelineViewTest.moc"
