// The timeline's pointer gestures over real items (a viewport 400 wide at x 100 holding a Flickable over the content
// box): press and drag seeking, the edge scroll step, the wheel's pan and its Ctrl/Meta zoom with the remainder
// kept, the pinch threshold, and the anchor that keeps the time under the pointer after a zoom.
#include "support/TestSupport.h"

#include "features/workbench/preview/ui/PreviewTimelineGestures.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <memory>

using namespace mz;

class PreviewTimelineGesturesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickItem> m_root;
    QQuickItem* m_viewport = nullptr;
    QQuickItem* m_scroller = nullptr;
    QQuickItem* m_content = nullptr;
    std::unique_ptr<PreviewTimelineGestures> m_gestures;
    PreviewTimelineLayout m_layout;
    QList<qint64> m_seeks;
    int m_zoomIns = 0;
    int m_zoomOuts = 0;
    QList<std::function<void()>> m_frames;

    // A point on the lanes at viewport x `x` (the viewport starts at scene x 100).
    static QPointF at(double x, double y = 60) { return {100 + x, y}; }
    double offset() const { return m_scroller->property("contentX").toDouble(); }
    void setOffset(double x) { m_scroller->setProperty("contentX", x); }
    // The page's answer to a zoom step: the new zoom within 10..200, and the content box as wide as its clips.
    void zoomBy(double step) {
        m_layout.pxPerSecond = std::clamp(m_layout.pxPerSecond + step, 10.0, 200.0);
        m_content->setWidth(std::max(400.0, m_layout.totalWidth()));
    }
    void runFrame() {
        const auto frames = std::exchange(m_frames, {});
        for (const auto& frame : frames)
            frame();
    }
    // Twenty clips of 2 s: 2019 px at 50 px/s.
    void useClips(int count = 20, qint64 durationMs = 2000) {
        m_layout.durations = QList<qint64>(count, durationMs);
        m_content->setWidth(std::max(400.0, m_layout.totalWidth()));
    }

private slots:
    void init() {
        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\n"
                          "Item { width: 500; height: 200\n"
                          "  Item { objectName: \"viewport\"; x: 100; width: 400; height: 124\n"
                          "    Flickable { objectName: \"scroller\"; anchors.fill: parent; interactive: false\n"
                          "      contentWidth: content ? content.width : 400; contentHeight: 124\n"
                          "      Item { id: content; objectName: \"content\"; width: 400; height: 124 } } } }\n",
                          QUrl(QStringLiteral("qrc:/tests/preview/Gestures.qml")));
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_viewport = m_root->findChild<QQuickItem*>(QStringLiteral("viewport"));
        m_scroller = m_root->findChild<QQuickItem*>(QStringLiteral("scroller"));
        m_content = m_root->findChild<QQuickItem*>(QStringLiteral("content"));
        QVERIFY(m_viewport && m_scroller && m_content);
        m_layout = PreviewTimelineLayout{};
        m_layout.pxPerSecond = 50;
        m_seeks.clear();
        m_zoomIns = 0;
        m_zoomOuts = 0;
        m_frames.clear();
        PreviewTimelineGestures::Readers readers;
        readers.layout = [this] { return m_layout; };
        readers.seek = [this](qint64 ms) { m_seeks.append(ms); };
        readers.zoomIn = [this] {
            ++m_zoomIns;
            zoomBy(10);
        };
        readers.zoomOut = [this] {
            ++m_zoomOuts;
            zoomBy(-10);
        };
        m_gestures = std::make_unique<PreviewTimelineGestures>(std::move(readers));
        m_gestures->setFrameScheduler([this](std::function<void()> callback) { m_frames.append(std::move(callback)); });
        m_gestures->attach(m_content, m_viewport, m_scroller);
        useClips();
    }
    void cleanup() {
        m_gestures.reset();
        m_root.reset();
        m_engine.reset();
    }

    // A press seeks to the time under it (content coordinates, so the scroll offset counts); each move seeks again.
    void pressAndDragSeek() {
        setOffset(300);
        m_gestures->onPointerDown(1, at(100));
        QCOMPARE(m_seeks, QList<qint64>{m_layout.timeMsAtX(400)});
        m_gestures->onPointerMove(1, at(150));
        QCOMPARE(m_seeks.last(), m_layout.timeMsAtX(450));
        QCOMPARE(m_seeks.size(), 2);
        m_gestures->onPointerUp(1);
        m_gestures->onPointerMove(1, at(200));
        QCOMPARE(m_seeks.size(), 2);
    }

    void noSeekWithoutTime() {
        useClips(0);
        m_gestures->onPointerDown(1, at(100));
        m_gestures->onPointerMove(1, at(120));
        QVERIFY(m_seeks.isEmpty());
    }

    // Dragging near an edge scrolls by 0.3 of the way into the 50 px zone, clamped to the scroll extent.
    void edgeScrollStep_data() {
        QTest::addColumn<double>("startOffset");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("endOffset");
        QTest::newRow("20 px beyond the right edge: 21") << 0.0 << 420.0 << 21.0;
        QTest::newRow("inside the right zone") << 0.0 << 360.0 << 3.0;
        QTest::newRow("away from the edges") << 100.0 << 200.0 << 100.0;
        QTest::newRow("a step under 0.5 px does not move") << 100.0 << 49.0 << 100.0;
        QTest::newRow("left of the viewport") << 100.0 << -10.0 << 82.0;
        QTest::newRow("left zone at the start") << 0.0 << 10.0 << 0.0;
        QTest::newRow("clamped to the extent") << 1610.0 << 420.0 << 1619.0;
    }
    void edgeScrollStep() {
        QFETCH(double, startOffset);
        QFETCH(double, x);
        QFETCH(double, endOffset);
        setOffset(startOffset);
        m_gestures->onPointerDown(1, at(200));
        m_gestures->onPointerMove(1, at(x));
        QCOMPARE(offset(), endOffset);
        m_gestures->onPointerMove(1, at(x));
        if (endOffset != startOffset && endOffset < 1619.0 && endOffset > 0.0)
            QCOMPARE(offset(), endOffset + (endOffset - startOffset));
    }

    // With Ctrl or Meta the wheel zooms: every 30 px of upward wheel one step in, of downward one out; the rest is
    // kept for the next event. The pan does not happen.
    void wheelZoomAccumulates_data() {
        QTest::addColumn<QList<double>>("deltas");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<int>>("zoomInsAfterEach");
        QTest::addColumn<int>("zoomOuts");
        QTest::addColumn<double>("remainder");
        QTest::newRow("three of -10 with Ctrl")
            << QList<double>{-10, -10, -10} << int(Qt::ControlModifier) << QList<int>{0, 0, 1} << 0 << 0.0;
        QTest::newRow("one of 70 with Ctrl")
            << QList<double>{70} << int(Qt::ControlModifier) << QList<int>{0} << 2 << -10.0;
        QTest::newRow("Meta") << QList<double>{-30} << int(Qt::MetaModifier) << QList<int>{1} << 0 << 0.0;
        QTest::newRow("a notch up then down")
            << QList<double>{-60, 60} << int(Qt::ControlModifier) << QList<int>{2, 2} << 2 << 0.0;
        QTest::newRow("the rest carries over")
            << QList<double>{-20, -20, -20} << int(Qt::ControlModifier) << QList<int>{0, 1, 2} << 0 << 0.0;
    }
    void wheelZoomAccumulates() {
        QFETCH(QList<double>, deltas);
        QFETCH(int, modifiers);
        QFETCH(QList<int>, zoomInsAfterEach);
        QFETCH(int, zoomOuts);
        QFETCH(double, remainder);
        for (int i = 0; i < deltas.size(); ++i) {
            QVERIFY(m_gestures->onPointerSignal(at(200), QPointF(0, deltas[i]), Qt::KeyboardModifiers(modifiers)));
            QCOMPARE(m_zoomIns, zoomInsAfterEach[i]);
        }
        QCOMPARE(m_zoomOuts, zoomOuts);
        QCOMPARE(m_gestures->wheelZoomAccumulator(), remainder);
        QCOMPARE(offset(), 0.0);
    }

    // Without Ctrl or Meta the wheel pans: the horizontal delta, or with Shift the vertical one; the event is taken
    // only when the view moved.
    void wheelPans_data() {
        QTest::addColumn<double>("startOffset");
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<double>("endOffset");
        QTest::addColumn<bool>("taken");
        QTest::newRow("vertical alone: the page's") << 100.0 << QPointF(0, 60) << 0 << 100.0 << false;
        QTest::newRow("vertical with Shift") << 100.0 << QPointF(0, 60) << int(Qt::ShiftModifier) << 160.0 << true;
        QTest::newRow("horizontal") << 100.0 << QPointF(-40, 0) << 0 << 60.0 << true;
        QTest::newRow("horizontal wins over Shift")
            << 100.0 << QPointF(25, 60) << int(Qt::ShiftModifier) << 125.0 << true;
        QTest::newRow("left end, backwards: not moved") << 0.0 << QPointF(-40, 0) << 0 << 0.0 << false;
        QTest::newRow("clamped at the right end") << 1600.0 << QPointF(60, 0) << 0 << 1619.0 << true;
        QTest::newRow("at the right end") << 1619.0 << QPointF(60, 0) << 0 << 1619.0 << false;
    }
    void wheelPans() {
        QFETCH(double, startOffset);
        QFETCH(QPointF, delta);
        QFETCH(int, modifiers);
        QFETCH(double, endOffset);
        QFETCH(bool, taken);
        setOffset(startOffset);
        QCOMPARE(m_gestures->onPointerSignal(at(200), delta, Qt::KeyboardModifiers(modifiers)), taken);
        QCOMPARE(offset(), endOffset);
        QCOMPARE(m_zoomIns + m_zoomOuts, 0);
    }

    // Two pointers 200 apart: a change of at most 5 % does nothing, beyond it one zoom step and a new reference.
    void pinchThreshold_data() {
        QTest::addColumn<double>("distance");
        QTest::addColumn<int>("zoomIns");
        QTest::addColumn<int>("zoomOuts");
        QTest::addColumn<double>("reference");
        QTest::newRow("apart by 4 %") << 208.0 << 0 << 0 << 200.0;
        QTest::newRow("apart by 6 %") << 212.0 << 1 << 0 << 212.0;
        QTest::newRow("together by 4 %") << 192.0 << 0 << 0 << 200.0;
        QTest::newRow("together by 6 %") << 188.0 << 0 << 1 << 188.0;
    }
    void pinchThreshold() {
        QFETCH(double, distance);
        QFETCH(int, zoomIns);
        QFETCH(int, zoomOuts);
        QFETCH(double, reference);
        m_gestures->onPointerDown(1, at(100));
        m_gestures->onPointerDown(2, at(300));
        QVERIFY(!m_gestures->scrubbing());
        QCOMPARE(m_gestures->pinchReferenceDistance().value_or(-1), 200.0);
        const qsizetype seeks = m_seeks.size();
        m_gestures->onPointerMove(2, at(100 + distance));
        QCOMPARE(m_zoomIns, zoomIns);
        QCOMPARE(m_zoomOuts, zoomOuts);
        QCOMPARE(m_gestures->pinchReferenceDistance().value_or(-1), reference);
        QCOMPARE(m_seeks.size(), seeks);
        m_gestures->onPointerUp(2);
        QVERIFY(!m_gestures->pinchReferenceDistance());
    }

    // A second finger stops the scrub; once it is lifted the first finger's moves do not seek until a new press.
    void secondPointerStopsScrubbing() {
        m_gestures->onPointerDown(1, at(100));
        QVERIFY(m_gestures->scrubbing());
        QCOMPARE(m_seeks.size(), 1);
        m_gestures->onPointerDown(2, at(300));
        QVERIFY(!m_gestures->scrubbing());
        m_gestures->onPointerUp(2);
        m_gestures->onPointerMove(1, at(150));
        QCOMPARE(m_seeks.size(), 1);
        m_gestures->onPointerUp(1);
        m_gestures->onPointerDown(1, at(120));
        QCOMPARE(m_seeks.size(), 2);
    }

    // After a zoom the time that was under the pointer is under it again, once the frame has come; several steps
    // before it share the first step's anchor.
    void zoomKeepsTheTimeUnderThePointer_data() {
        QTest::addColumn<double>("startOffset");
        QTest::addColumn<double>("pointer");
        QTest::addColumn<double>("wheel");
        QTest::newRow("in once") << 300.0 << 120.0 << -30.0;
        QTest::newRow("in three times before the frame") << 300.0 << 250.0 << -90.0;
        QTest::newRow("out once") << 900.0 << 200.0 << 30.0;
        QTest::newRow("pointer beyond the viewport: its edge") << 300.0 << 480.0 << -30.0;
    }
    void zoomKeepsTheTimeUnderThePointer() {
        QFETCH(double, startOffset);
        QFETCH(double, pointer);
        QFETCH(double, wheel);
        setOffset(startOffset);
        const double anchor = std::clamp(pointer, 0.0, 400.0);
        const qint64 anchored = m_layout.timeMsAtX(startOffset + anchor);
        const double zoomBefore = m_layout.pxPerSecond;
        m_gestures->onPointerSignal(at(pointer), QPointF(0, wheel), Qt::ControlModifier);
        QVERIFY(m_layout.pxPerSecond != zoomBefore);
        QVERIFY(m_gestures->anchorCorrectionPending());
        QCOMPARE(m_frames.size(), 1);
        QCOMPARE(offset(), startOffset);
        runFrame();
        QVERIFY(!m_gestures->anchorCorrectionPending());
        QVERIFY(qAbs(m_layout.timeMsAtX(offset() + anchor) - anchored) <= 1);
    }

    // Zoomed out, the anchored place would lie beyond the new scroll extent: the offset stops at it.
    void zoomAnchorIsClamped() {
        useClips(6);
        setOffset(205);
        m_gestures->onPointerSignal(at(300), QPointF(0, 30), Qt::ControlModifier);
        runFrame();
        // Six clips of 80 px and five gaps less the viewport's 400.
        QCOMPARE(offset(), 85.0);
    }

    // A correction that comes after the timeline's view went away does nothing.
    void correctionAfterTheViewWentAway() {
        setOffset(300);
        m_gestures->onPointerSignal(at(120), QPointF(0, -30), Qt::ControlModifier);
        delete m_content;
        m_content = nullptr;
        // The scroller may settle on its own once its content is gone; the correction adds nothing to that.
        const double settled = offset();
        runFrame();
        QVERIFY(!m_gestures->anchorCorrectionPending());
        QCOMPARE(offset(), settled);
    }
};

MZ_TEST(PreviewTimelineGesturesTest)
#include "PreviewTimelineGesturesTest.moc"
