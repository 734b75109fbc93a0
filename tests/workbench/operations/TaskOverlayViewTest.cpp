/*
 * Shows the task overlay and the card scrims in a real window and checks their texts, colours,
 * sizes, blocking of clicks and brand animation. init() builds a new engine, window and scene for
 * each case and cleanup() takes them down, while one animation driver stays installed for the
 * whole class. Animations move only through frames(), so a case can name the exact time that has
 * passed. Reduce motion is a shared setting, reset on both sides of a case so that it cannot carry
 * over.
 */
#include "support/TestSupport.h"

#include "features/workbench/operations/ui/AccessibilitySettings.h"
#include "features/workbench/operations/ui/BrandLoadingAnimationModel.h"
#include "features/workbench/operations/ui/WorkbenchTaskOverlay.h"

#include <QAnimationDriver>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>

using namespace mz;

namespace {

// Drives Qt Quick animations by hand: time moves only when the test says so.
class ManualAnimationDriver final : public QAnimationDriver {
public:
    void advanceBy(qint64 ms) {
        // Time is raised before advance(), because the animations read elapsed() while they are
        // being advanced.
        m_elapsed += ms;
        advance();
    }
    qint64 elapsed() const override { return m_elapsed; }
    // As Qt's own driver: time counts from the start.
    void start() override {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};

// Searches depth first through the visual children, which also reaches delegates made by a
// Repeater. The first match wins and a missing item gives null, which may be passed in again as
// the starting item.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The page counts the clicks that get through to it. The overlay covers the left 600 of the
// window's 900 pixels, and the two scrims fill a card of 240 by 160 and one of 80 by 56. Both
// scrims use the same object names inside, so their parts have to be looked up through the name of
// the scrim.
const QByteArray kScene = R"(
import QtQuick
import Mozhou.Workbench.Operations

Rectangle {
    id: page
    property int beneathClicks: 0
    color: "#1E1B17"

    MouseArea {
        anchors.fill: parent
        onClicked: page.beneathClicks++
    }
    Text {
        x: 24; y: 24
        text: "分镜 1  ·  港口黄昏，远景"
        color: "#F4F0E6"
        font.pixelSize: 18
    }
    WorkbenchTaskOverlay {
        objectName: "overlay"
        x: 0; y: 0; width: 600; height: parent.height
        task: 6
    }
    Rectangle {
        x: 640; y: 80; width: 240; height: 160
        radius: 8
        color: "#3A342C"
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            text: "场景：港口"
            color: "#F4F0E6"
            font.pixelSize: 12
        }
        ProcessingScrim {
            objectName: "card-scrim"
            anchors.fill: parent
            caption: "正在生成素材图片"
            subtitle: "场景：港口"
        }
    }
    Rectangle {
        x: 640; y: 300; width: 80; height: 56
        color: "#3A342C"
        ProcessingScrim {
            objectName: "small-scrim"
            anchors.fill: parent
            caption: "正在生成素材图片"
        }
    }
}
)";

} // namespace

class TaskOverlayViewTest : public QObject {
    Q_OBJECT

    ManualAnimationDriver* m_driver = nullptr;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_root = nullptr;

    QQuickItem* item(const QString& name) const { return findItem(m_root, name); }
    QQuickItem* within(const QString& parent, const QString& name) const { return findItem(item(parent), name); }
    // Events are processed after each step so that changes caused by one frame take effect before
    // the next. The time passed is count times step: frames(25, 20) makes 500 ms.
    void frames(int count, qint64 step = 16) {
        for (int i = 0; i < count; ++i) {
            m_driver->advanceBy(step);
            QCoreApplication::processEvents();
        }
    }
    // A failed QVERIFY in here marks the test as failed but returns only from this helper, so the
    // calling case goes on.
    void save(const QString& name) {
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        const QString folder = qEnvironmentVariable("MZ_TEST_OUTPUT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        QVERIFY(image.save(folder + QLatin1Char('/') + name));
    }

private slots:
    void initTestCase() {
        m_driver = new ManualAnimationDriver;
        // Installed before the first window exists, so that no animation starts on Qt's own
        // timing.
        m_driver->install();
    }
    void init() {
        AccessibilitySettings::instance()->setReduceMotion(false);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(900, 520);
        m_window->show();
        // Clicks and grabbed images need a window that is really on screen, so the case waits for
        // that first.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QQmlComponent component(m_engine.get());
        // The scene is compiled from memory; the URL serves as its base address and appears in
        // error messages.
        component.setData(kScene, QUrl(QStringLiteral("qrc:/tests/operations/Scene.qml")));
        QObject* object = component.create();
        QVERIFY2(object, qPrintable(component.errorString()));
        m_root = qobject_cast<QQuickItem*>(object);
        // This sets the visual parent only. The test still owns the item, which is why cleanup()
        // deletes it.
        m_root->setParentItem(m_window->contentItem());
        // The overlay takes its height from the page, so this makes it 520 pixels high.
        m_root->setSize(m_window->size());
        frames(2);
    }
    void cleanup() {
        // The item goes before its window, and the engine last, since the QML objects depend on it
        // until they are gone.
        delete m_root;
        m_root = nullptr;
        m_window.reset();
        m_engine.reset();
        AccessibilitySettings::instance()->setReduceMotion(false);
    }
    void cleanupTestCase() {
        // Qt must let go of the driver before it is deleted.
        m_driver->uninstall();
        delete m_driver;
    }

    void overlayTexts_data() {
        QTest::addColumn<int>("task");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("notice");
        const QString usual = QStringLiteral("AI 任务处理中，请勿关闭页面");
        // The numbers are cast to WorkbenchBlockingTask, so these rows depend on the order of its
        // values. Reordering them would pair the tasks with the wrong texts.
        QTest::newRow("script") << 0 << "正在生成剧本" << usual;
        QTest::newRow("polishing") << 1 << "正在润色剧本" << usual;
        QTest::newRow("import") << 2 << "正在导入并解析剧本" << usual;
        QTest::newRow("extraction") << 3 << "正在解析场景、角色和道具" << usual;
        // The only row with a notice of its own; the rest share the usual one.
        QTest::newRow("regeneration") << 4 << "正在重新生成素材"
                                      << "任务完成后将自动刷新素材";
        QTest::newRow("storyboard") << 5 << "正在生成分镜" << usual;
        QTest::newRow("export") << 6 << "正在导出视频" << usual;
    }
    void overlayTexts() {
        QFETCH(int, task);
        QFETCH(QString, title);
        QFETCH(QString, notice);
        // The texts are checked twice, in the C++ specification and in the QML item, so a mistake
        // in the binding between them shows up as well.
        const ProgressOverlaySpec spec = workbenchTaskOverlay(static_cast<WorkbenchBlockingTask>(task));
        QCOMPARE(spec.title, title);
        QCOMPARE(spec.notice, notice);
        QCOMPARE(spec.accessibleLabel(), title + QStringLiteral("，处理中"));
        // The scene starts with task 6. Setting the property updates the bound texts at once, so
        // no frame is needed before reading them.
        item("overlay")->setProperty("task", task);
        QCOMPARE(within("overlay", "workbench-brand-caption")->property("text").toString(), title);
        QCOMPARE(within("overlay", "workbench-brand-task-overlay-notice")->property("text").toString(), notice);
        QCOMPARE(item("overlay")->property("accessibleLabel").toString(), title + QStringLiteral("，处理中"));
    }

    void theBarrierAndTheScrimBlockWhatIsBeneath() {
        QQuickItem* overlay = item("overlay");
        QCOMPARE(overlay->property("accessibleLabel").toString(), QStringLiteral("正在导出视频，处理中"));
        const QColor barrier =
            within("overlay", "workbench-brand-task-overlay-barrier")->property("color").value<QColor>();
        // 0xDB is 219 of 255, about 86 percent opaque.
        QCOMPARE(barrier.alpha(), 0xDB);
        // rgb() carries a full alpha byte on top; the mask removes it, leaving zero for black.
        QCOMPARE(barrier.rgb() & 0xFFFFFF, 0u);
        QQuickItem* notice = within("overlay", "workbench-brand-task-overlay-notice");
        QCOMPARE(notice->property("color").value<QColor>(), QColor(QStringLiteral("#5F646D")));
        QCOMPARE(notice->property("font").value<QFont>().pixelSize(), 11);
        // The notice ends 24 pixels above the lower edge of the overlay, whatever its own height
        // is.
        QCOMPARE(notice->height() + notice->y() + 24, overlay->height());
        QCOMPARE(notice->x(), 24.0);
        const QColor scrim =
            within("small-scrim", "workbench-processing-scrim-barrier")->property("color").value<QColor>();
        // The scrim is lighter than the overlay's barrier: 0xC7 is 199 of 255, about 78 percent.
        QCOMPARE(scrim.alpha(), 0xC7);

        // The first point lies in the middle of the overlay and the second inside the larger card,
        // so both would raise the count if the click went through.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(300, 260));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(700, 120));
        QCOMPARE(m_root->property("beneathClicks").toInt(), 0);
        // This point is covered by neither. The count of 1 proves that the page does receive
        // clicks, so the zero above comes from the blocking.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(850, 480));
        QCOMPARE(m_root->property("beneathClicks").toInt(), 1);

        // The compact animation is scaled down to fit a small card, never up.
        QQuickItem* small = within("small-scrim", "workbench-processing-scrim-animation");
        QVERIFY(small->scale() < 1.0);
        // The card is 56 high and 8 are kept free, which leaves 48 for the scaled animation; 0.01
        // allows for rounding.
        QVERIFY(small->implicitHeight() * small->scale() <= 56 - 8 + 0.01);
        QCOMPARE(within("overlay", "workbench-brand-task-overlay-animation")->scale(), 1.0);
    }

    // The card's subtitle gets a row of its own below the animation (never under the shimmer line, never scaled)
    // and reads bright over the barrier.
    void theSubtitleHasItsOwnReadableRow() {
        QQuickItem* subtitle = within("card-scrim", "workbench-processing-scrim-subtitle");
        QVERIFY(subtitle);
        QCOMPARE(subtitle->property("text").toString(), QStringLiteral("场景：港口"));
        QVERIFY(subtitle->isVisible());
        QCOMPARE(subtitle->scale(), 1.0);
        QCOMPARE(subtitle->property("font").value<QFont>().pixelSize(), 12);
        // Subtitle and animation sit under different parents, so both are mapped to scene
        // coordinates before they are compared. The mapping also applies any scale, so the areas
        // are those really drawn.
        const QRectF row = subtitle->mapRectToScene(QRectF(0, 0, subtitle->width(), subtitle->height()));
        QQuickItem* animation = within("card-scrim", "workbench-processing-scrim-animation");
        const QRectF drawn = animation->mapRectToScene(QRectF(0, 0, animation->width(), animation->height()));
        QVERIFY2(drawn.bottom() <= row.top() + 0.01,
                 qPrintable(
                     QStringLiteral("animation ends at %1, subtitle starts at %2").arg(drawn.bottom()).arg(row.top())));
        QQuickItem* line = within("card-scrim", "workbench-brand-shimmer-line");
        const QRectF shimmer = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
        QVERIFY(!shimmer.intersects(row));
        // No subtitle, no row: the small card's animation keeps the whole area.
        QVERIFY(!within("small-scrim", "workbench-processing-scrim-subtitle")->isVisible());

        // Pixels: the brightest point of the row against the barrier beside it, as a contrast ratio.
        AccessibilitySettings::instance()->setReduceMotion(true);
        // With the animation at rest, the grabbed pixels do not depend on the moment of the grab.
        frames(2);
        const QImage image = m_window->grabWindow();
        // The image is measured in device pixels: at a ratio of 2, scene position 10 is pixel 20.
        const qreal ratio = image.devicePixelRatio();
        // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted
        // by how bright the eye sees it.
        const auto luminance = [](QColor colour) {
            const auto channel = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
                   0.0722 * channel(colour.blueF());
        };
        // Smoothed glyph edges mix text and background, so the brightest pixel comes closest to
        // the real text colour.
        qreal brightest = 0;
        // Rounds outwards to whole pixels. The edges of a QRect are inclusive, hence the <= in
        // both loops.
        const QRect pixels = QRectF(row.topLeft() * ratio, row.bottomRight() * ratio).toAlignedRect();
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                brightest = std::max(brightest, luminance(image.pixelColor(x, y)));
        // Two pixels above the row and two in from its left end, the sample lies clear of the
        // subtitle's text.
        const QPoint besideRow = (QPointF(row.left() + 2, row.top() - 2) * ratio).toPoint();
        const qreal barrier = luminance(image.pixelColor(besideRow));
        const qreal contrast = (brightest + 0.05) / (barrier + 0.05);
        // White on black would give 1.05 / 0.05 = 21; 7 is the WCAG enhanced level for normal
        // text.
        QVERIFY2(contrast >= 7, qPrintable(QString::number(contrast)));
        save(QStringLiteral("processing-scrim-subtitle.png"));
    }

    void theSizesFollowTheForm() {
        QQuickItem* regular = within("overlay", "workbench-brand-word");
        QCOMPARE(regular->property("text").toString(), QStringLiteral("墨舟"));
        QCOMPARE(regular->property("font").value<QFont>().pixelSize(), 36);
        QCOMPARE(regular->property("font").value<QFont>().letterSpacing(), 4.0);
        QCOMPARE(within("overlay", "workbench-brand-shimmer-line")->width(), 60.0);
        QCOMPARE(within("overlay", "workbench-brand-shimmer-line")->height(), 3.0);
        QCOMPARE(within("overlay", "workbench-brand-dot-2")->width(), 6.0);
        // Scaling changes neither font nor width, so these are the compact form's own sizes
        // although the small card draws it smaller.
        QQuickItem* compact = within("small-scrim", "workbench-brand-word");
        QCOMPARE(compact->property("font").value<QFont>().pixelSize(), 22);
        QCOMPARE(within("small-scrim", "workbench-brand-shimmer-line")->width(), 44.0);
        QCOMPARE(within("small-scrim", "workbench-brand-dot-0")->width(), 5.0);
        QCOMPARE(within("small-scrim", "workbench-brand-caption")->property("font").value<QFont>().pixelSize(), 11);
    }

    // Running: the band sweeps and the dots pulse one after another as time moves; with reduce motion asked for,
    // everything stands still, the dots at full size and the band in the middle; switching it off starts again.
    void theAnimationRunsAndStandsStillWithReduceMotion() {
        // The conversion gives null if the property holds another type, which the next check
        // catches before the model is used.
        auto* brand = within("overlay", "workbench-brand-task-overlay-animation")
                          ->property("model")
                          .value<BrandLoadingAnimationModel*>();
        QVERIFY(brand);
        QVERIFY(brand->running());
        QQuickItem* line = within("overlay", "workbench-brand-shimmer-line");
        QVERIFY(line->inherits("mz::BrandShimmerPainter"));
        QQuickItem* dot0 = within("overlay", "workbench-brand-dot-0");
        QQuickItem* dot1 = within("overlay", "workbench-brand-dot-1");
        const qreal before = brand->shimmerValue();
        frames(25, 20); // 500 ms
        QVERIFY(brand->shimmerValue() > before);
        // Both values come from the same elapsed time, over 2000 ms for the band and 1400 ms for
        // the dots. After 500 ms that is 0.25 and about 0.357, and 0.25 * 2000 / 1400 gives the
        // same 0.357. The relation holds only until the dots begin their second cycle.
        QVERIFY(qAbs(brand->dotsValue() - brand->shimmerValue() * 2000 / 1400) < 0.05);
        // The dot value runs from 0 to 1, which takes the scale from 0.6 to 1 and the opacity from
        // 0.4 to 1.
        QCOMPARE(dot0->scale(), 0.6 + 0.4 * brandDotValue(0, brand->dotsValue()));
        QCOMPARE(dot1->opacity(), 0.4 + 0.6 * brandDotValue(1, brand->dotsValue()));
        QVERIFY(dot0->scale() != dot1->scale());
        QCOMPARE(line->property("progress").toReal(), brand->shimmerProgress());
        save(QStringLiteral("task-overlay-running.png"));

        AccessibilitySettings::instance()->setReduceMotion(true);
        frames(1);
        QVERIFY(!brand->running());
        QCOMPARE(brand->shimmerValue(), 0.5);
        QCOMPARE(brand->dotsValue(), 0.25);
        // Another 400 ms pass, to show that the band is really at rest and was not just caught at
        // its middle.
        frames(20, 20);
        QCOMPARE(brand->shimmerValue(), 0.5);
        for (const char* name : {"workbench-brand-dot-0", "workbench-brand-dot-1", "workbench-brand-dot-2"}) {
            // On the running curve, dot 0 at 0.25 would still be rising, between 0.5 at 0.2 and 1
            // at 0.4. Full size therefore has to come from the reduce motion state itself.
            QCOMPARE(within("overlay", name)->scale(), 1.0);
            QCOMPARE(within("overlay", name)->opacity(), 1.0);
        }
        QCOMPARE(line->property("progress").toReal(), 0.5); // the band centred on the line
        save(QStringLiteral("task-overlay-reduced-motion.png"));

        AccessibilitySettings::instance()->setReduceMotion(false);
        frames(10, 20);
        QVERIFY(brand->running());
        // After 200 ms a fresh start stands near 200 / 2000 = 0.1. Going on from the resting value
        // 0.5 would give about 0.6, so the upper bound proves the restart.
        QVERIFY2(brand->shimmerValue() > 0 && brand->shimmerValue() < 0.5,
                 qPrintable(QString::number(brand->shimmerValue())));
    }

    void theCurvesMaths_data() {
        QTest::addColumn<int>("dot");
        QTest::addColumn<qreal>("dots");
        QTest::addColumn<qreal>("value");
        // The dots column is a fraction of the 1400 ms cycle. The first dot rises until 0.4, falls
        // again and then rests, so 0.2 is half way up.
        QTest::newRow("rising midway") << 0 << 0.2 << 0.5;
        QTest::newRow("top") << 0 << 0.4 << 1.0;
        QTest::newRow("falling midway") << 0 << 0.6 << 0.5;
        QTest::newRow("resting") << 0 << 0.9 << 0.0;
        QTest::newRow("second dot not yet") << 1 << 0.0 << 0.0;
        // The second dot lags by 200 / 1400, about 0.143, so at 0.343 it stands where the first
        // dot stood at 0.2.
        QTest::newRow("second dot 200 ms later") << 1 << 0.2 + 200.0 / 1400 << 0.5;
        // With twice that lag, about 0.286, the third dot at 0.1 falls below zero and wraps to
        // about 0.814 of the cycle before, where it rests.
        QTest::newRow("third dot wraps") << 2 << 0.1 << 0.0;
    }
    void theCurvesMaths() {
        QFETCH(int, dot);
        QFETCH(qreal, dots);
        QFETCH(qreal, value);
        QVERIFY(qAbs(brandDotValue(dot, dots) - value) < 1e-6);
        // The ends are compared as exact values so that a pulse starts and finishes without a
        // jump; the middle is allowed a small rounding error.
        QCOMPARE(brandEaseInOut(0), 0.0);
        QCOMPARE(brandEaseInOut(1), 1.0);
        QVERIFY(qAbs(brandEaseInOut(0.5) - 0.5) < 1e-6);
        QVERIFY(brandEaseInOut(0.25) < 0.25); // slow start
    }
};

MZ_TEST(TaskOverlayViewTest)
#include "TaskOverlayViewTest.moc"
