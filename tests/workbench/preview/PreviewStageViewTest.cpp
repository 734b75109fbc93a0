// The preview's stage card over the real clip player model and fake controllers: the surface cases (loading,
// video, no video, load failure, nothing selected) with caption, play indicator and counter; the tap layer, the
// volume button, panel and slider; the keyboard; and the previous clip's picture kept while the next one opens.
#include "support/QuickScene.h"
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "features/workbench/preview/ui/PreviewClipPlayerModel.h"

#include "core/async/ManualClock.h"
#include "core/async/ManualUiDispatcher.h"

#include <QPainter>
#include <QSignalSpy>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// A fake whose picture is a colour band, so that screenshots show where the video is.
class StageTestController : public FakeVideoController {
public:
    StageTestController(QString url, QColor colour) : FakeVideoController(std::move(url)), m_colour(colour) {}
    QImage frame() const override {
        // Until the fake counts as initialized it returns a null image, so a controller can exist
        // while there is still nothing to draw.
        if (!state().initialized)
            return {};
        // QImage leaves its pixels uninitialized here, so the fill below has to cover the whole
        // rectangle. The picture is upright, 72 by 128.
        QImage image(72, 128, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 0, 128);
        gradient.setColorAt(0, m_colour);
        // darker(300) gives a third of the brightness, so the top and bottom of the picture can be
        // told apart in a screenshot.
        gradient.setColorAt(1, m_colour.darker(300));
        painter.fillRect(image.rect(), gradient);
        return image;
    }

private:
    QColor m_colour;
};

// The id is 10 + index, so clip 2 has the id "12" and an id cannot be mistaken for an index. An
// empty url makes the clip without a video, and an empty caption the one without a caption.
PreviewClip stageTestClip(int index, const QString& url, const QString& caption) {
    PreviewClip clip;
    clip.id = QString::number(10 + index);
    clip.videoUrl = url;
    clip.index = index;
    clip.durationMs = 3000;
    clip.subtitleText = caption;
    return clip;
}

// The url is taken by value because a coroutine keeps its by-value parameters in its own frame,
// where a reference could outlive the caller's string. The body awaits nothing.
QCoro::Task<QString> stageTestResolve(QString url) {
    co_return url.trimmed();
}

// Member order matters, since members are destroyed in reverse. The scene goes first, while the
// model its QML points to still exists, and the model goes before the clock and dispatcher it was
// given.
struct StageRig {
    ManualClock clock;
    ManualUiDispatcher dispatcher;
    // Copied into each controller when it is made, so a change affects only controllers made
    // afterwards.
    bool autoInitialize = true;
    // Controllers in the order of their making, which is not the clip index. The shared pointers
    // keep them alive after the model has let go of them, so a test can still ask whether one was
    // disposed.
    std::vector<std::shared_ptr<StageTestController>> made;
    std::unique_ptr<PreviewClipPlayerModel> model;
    // Kept between calls: a test edits one field and sends the whole set again.
    PreviewStageInputs inputs;
    QuickScene scene;

    StageRig() {
        const QList<QColor> colours{QColor(0x3a7bd5), QColor(0xd5833a), QColor(0x3ad58a)};
        // The factory holds the address of this rig, so the rig must stay where it was built; the
        // tests all make it as a local. The colours are copied in because the local list ends with
        // the constructor.
        model = std::make_unique<PreviewClipPlayerModel>(
            [this, colours](const QString& url) -> VideoControllerPtr {
                // Throwing before anything is stored leaves no entry in made, and gives the load
                // failure case its error.
                if (url.contains(QLatin1String("refused")))
                    throw ArgumentError(QStringLiteral("This video cannot be played"));
                // The colour follows the number of controllers made so far: the first is blue, the
                // second orange, the third green, and a fourth would be blue again.
                auto controller = std::make_shared<StageTestController>(url, colours.at(int(made.size()) % 3));
                controller->autoInitialize = autoInitialize;
                made.push_back(controller);
                return controller;
            },
            &stageTestResolve, clock, dispatcher);
        // One clip for each outcome: a video with a caption, no video but a caption, and a video
        // that the factory refuses. Their number is the 3 in the counter's "片段 1 / 3".
        inputs.clips = {stageTestClip(0, QStringLiteral("https://cdn.example/a.mp4"), QStringLiteral("清晨的旧城巷口")),
                        stageTestClip(1, QString(), QStringLiteral("她推开了花店的门")),
                        stageTestClip(2, QStringLiteral("https://cdn.example/refused.mp4"), QString())};
        inputs.contentVersion = 3;
    }
    // Dispose comes first, so that the drain after it can run work still queued while the model
    // and the scene exist. The members are destroyed only after this body.
    ~StageRig() {
        model->dispose();
        settle();
    }
    // The player is a required property, so the root item cannot be created without it. The QML
    // gets a plain pointer and the rig keeps ownership. The frames run even after a failed load,
    // and the result goes to the caller to check.
    bool load(QSize size = QSize(640, 360)) {
        const bool loaded =
            scene.load(QByteArrayLiteral("import QtQuick\n"
                                         "import Mozhou.Workbench.Preview\n"
                                         "Item {\n"
                                         "    required property PreviewClipPlayerModel player\n"
                                         "    PreviewStageCard { anchors.fill: parent; model: player }\n"
                                         "}\n"),
                       size, {{QStringLiteral("player"), QVariant::fromValue(model.get())}});
        scene.frames();
        return loaded;
    }
    // An empty index means that no clip is selected. On return the model's pending work and the
    // scene have been settled, so a test can read the items directly.
    void set(std::optional<int> index, bool playing) {
        inputs.currentIndex = index;
        inputs.isPlaying = playing;
        model->setInputs(inputs);
        settle();
    }
    // Drained on both sides of the scene's pass: the first drain lets the model's work reach the
    // scene, and the second takes up what the scene's pass may have queued in turn.
    void settle() {
        test::drain(clock, dispatcher);
        scene.settle();
        test::drain(clock, dispatcher);
    }
    // A missing item counts as not shown. isVisible() includes the visibility of the parents but
    // not opacity, so a fully faded item still counts as shown.
    bool shown(const QString& name) const {
        QQuickItem* found = scene.item(name);
        return found && found->isVisible() && found->width() > 0;
    }
    // The result keeps the order of the names passed in, and the tests compare whole lists, so
    // expected parts must be written in the order of kStageParts.
    QStringList shownOf(const QStringList& names) const {
        QStringList visible;
        for (const QString& name : names)
            if (shown(name))
                visible << name;
        return visible;
    }
};

const QStringList kStageParts{"preview-player-placeholder",    "preview-player-loading",     "preview-player-video",
                              "preview-player-no-video",       "preview-player-load-failed", "preview-player-caption",
                              "preview-player-play-indicator", "preview-player-counter"};

} // namespace

// Each test builds its own StageRig, loads the card, and only then sends inputs, so no state
// passes from one test to the next. Where a screenshot is saved, an empty result from save() fails
// the test.
class PreviewStageViewTest : public QObject {
    Q_OBJECT
private slots:
    // Index -1 stands for no selection, as the column is a plain int. With opened false the
    // controller is made but stays uninitialized. An empty counter means that its text is not
    // looked at.
    void theSurfaceCases_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("counter");
        QTest::newRow("nothing selected") << -1 << true << QStringList{"preview-player-placeholder"} << QString();
        // Clip 0 has a caption, yet neither the caption nor the play indicator is expected while
        // its video is still opening.
        QTest::newRow("loading") << 0 << false << QStringList{"preview-player-loading", "preview-player-counter"}
                                 << "片段 1 / 3";
        QTest::newRow("video") << 0 << true
                               << QStringList{"preview-player-video", "preview-player-caption",
                                              "preview-player-play-indicator", "preview-player-counter"}
                               << "片段 1 / 3";
        QTest::newRow("no video") << 1 << true
                                  << QStringList{"preview-player-no-video", "preview-player-caption",
                                                 "preview-player-play-indicator", "preview-player-counter"}
                                  << "片段 2 / 3";
        // Clip 2 has no caption of its own, so this row does not tell whether a failed clip would
        // show one.
        QTest::newRow("load failed") << 2 << true << QStringList{"preview-player-load-failed", "preview-player-counter"}
                                     << "片段 3 / 3";
    }
    void theSurfaceCases() {
        QFETCH(int, index);
        QFETCH(bool, opened);
        QFETCH(QStringList, parts);
        QFETCH(QString, counter);
        StageRig rig;
        // Must be set before the inputs are sent, because the factory reads it while making the
        // controller.
        rig.autoInitialize = opened;
        QVERIFY2(rig.load(), qPrintable(rig.scene.warnings().join('\n')));
        rig.set(index >= 0 ? std::optional<int>(index) : std::nullopt, false);
        // Comparing the whole list also checks that no other stage part is visible.
        QCOMPARE(rig.shownOf(kStageParts), parts);
        // The text sits on the counter's first child. It is read only when a counter is expected,
        // since the item may be missing otherwise.
        if (!counter.isEmpty())
            QCOMPARE(rig.scene.item(QStringLiteral("preview-player-counter"))->childItems().at(0)->property("text"),
                     QVariant(counter));
        if (parts.contains(QStringLiteral("preview-player-video"))) {
            // Both sides are brought to QObject pointers, so this compares identity: the item must
            // show the very controller the factory made.
            QCOMPARE(rig.scene.item(QStringLiteral("preview-player-video"))->property("controller").value<QObject*>(),
                     static_cast<QObject*>(rig.made.at(0).get()));
            QVERIFY(rig.scene.item(QStringLiteral("preview-player-video"))->property("hasFrame").toBool());
        }
        // Checked again after the inputs, because a binding can fail when values change as well as
        // on loading.
        QVERIFY2(rig.scene.warnings().isEmpty(), qPrintable(rig.scene.warnings().join('\n')));
        // The row's tag becomes the file name, so "no video" is saved as
        // preview-stage-no-video.png.
        QString name = QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        QVERIFY(!rig.scene.save(QStringLiteral("preview-stage-%1.png").arg(name)).isEmpty());
    }

    // Fully transparent while playing, 60 % while paused, fading over 200 ms.
    void thePlayIndicatorFades() {
        StageRig rig;
        QVERIFY(rig.load());
        rig.set(0, false);
        QQuickItem* indicator = rig.scene.item(QStringLiteral("preview-player-play-indicator"));
        QCOMPARE(indicator->opacity(), 0.6);
        // Sent without set(), whose settling could let the fade run on before the next check. That
        // check asks for more than 0.3, half of the starting 0.6.
        rig.inputs.isPlaying = true;
        rig.model->setInputs(rig.inputs);
        // Not at once: it fades.
        QVERIFY(indicator->opacity() > 0.3);
        // 14 frames of 16 ms make 224 ms, just past the 200 ms of the fade.
        rig.scene.frames(14, 16);
        QCOMPARE(indicator->opacity(), 0.0);
        // Only the opacity hides the indicator, so shownOf() still lists it while a clip plays.
        QVERIFY(indicator->isVisible());
        QCOMPARE(indicator->childItems().at(0)->property("name").toString(), QStringLiteral("pause"));
    }

    // A tap on the picture toggles playback; the volume button and the slider change the volume without toggling;
    // Escape closes the panel.
    void theHitLayerAndTheVolumeControls() {
        StageRig rig;
        QVERIFY(rig.load());
        rig.set(0, false);
        // The model only asks for a toggle. Nothing here answers the signal, so isPlaying stays
        // false and each tap adds one to the count.
        QSignalSpy toggles(rig.model.get(), &PreviewClipPlayerModel::toggleRequested);
        QVERIFY(rig.scene.click(QStringLiteral("preview-player-hit-layer")));
        QCOMPARE(toggles.count(), 1);
        // Exactly one more: a tap on the indicator must not be counted both there and on the
        // layer.
        QVERIFY(rig.scene.click(QStringLiteral("preview-player-play-indicator")));
        QCOMPARE(toggles.count(), 2);

        QQuickItem* button = rig.scene.item(QStringLiteral("preview-player-volume-button"));
        QCOMPARE(button->property("iconName").toString(), QStringLiteral("volume_up"));
        QCOMPARE(button->property("tooltip").toString(), QStringLiteral("调节音量"));
        QVERIFY(!rig.shown(QStringLiteral("preview-player-volume-panel")));
        QVERIFY(rig.scene.click(button));
        QVERIFY(rig.shown(QStringLiteral("preview-player-volume-panel")));
        QCOMPARE(rig.scene.item(QStringLiteral("preview-player-volume-panel"))->width(), 132.0);
        QQuickItem* slider = rig.scene.item(QStringLiteral("preview-player-volume-slider"));
        QCOMPARE(slider->property("value").toDouble(), 1.0);
        // A click a quarter of the way along the slider.
        const QPointF at = slider->mapToScene(QPointF(slider->width() * 0.25, slider->height() / 2));
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {}, at.toPoint());
        rig.settle();
        // A range and not 0.25, as the point is rounded to whole pixels and the slider's handle
        // may shift the mapping.
        QVERIFY2(rig.model->volume() > 0.1 && rig.model->volume() < 0.4,
                 qPrintable(QString::number(rig.model->volume())));
        QCOMPARE(button->property("iconName").toString(), QStringLiteral("volume_down"));
        // The new volume must have reached the controller, and as its latest call.
        QCOMPARE(rig.made.at(0)->calls.last(), QStringLiteral("volume %1").arg(rig.model->volume()));
        QCOMPARE(toggles.count(), 2);
        QVERIFY(!rig.scene.save(QStringLiteral("preview-stage-volume-panel.png")).isEmpty());

        rig.scene.key(Qt::Key_Escape);
        QVERIFY(!rig.shown(QStringLiteral("preview-player-volume-panel")));
        // The first click opens the panel again and the second closes it.
        QVERIFY(rig.scene.click(button));
        QVERIFY(rig.scene.click(button));
        QVERIFY(!rig.shown(QStringLiteral("preview-player-volume-panel")));
        QCOMPARE(toggles.count(), 2);
    }

    // Tab reaches the stage (its ring shows; Enter toggles), then the volume button, then the open panel's slider,
    // whose arrows change the volume.
    void theKeyboard() {
        StageRig rig;
        QVERIFY(rig.load());
        rig.set(0, false);
        QSignalSpy toggles(rig.model.get(), &PreviewClipPlayerModel::toggleRequested);
        rig.scene.key(Qt::Key_Tab);
        QQuickItem* stage = rig.scene.item(QStringLiteral("preview-player-stage"));
        QVERIFY(stage->hasActiveFocus());
        QVERIFY(rig.shown(QStringLiteral("preview-player-stage-focus-ring")));
        QVERIFY(!rig.scene.save(QStringLiteral("preview-stage-focus.png")).isEmpty());
        rig.scene.key(Qt::Key_Return);
        QCOMPARE(toggles.count(), 1);
        rig.scene.key(Qt::Key_Tab);
        QQuickItem* button = rig.scene.item(QStringLiteral("preview-player-volume-button"));
        QVERIFY(button->hasActiveFocus());
        QVERIFY(!rig.shown(QStringLiteral("preview-player-stage-focus-ring")));
        rig.scene.key(Qt::Key_Space);
        QVERIFY(rig.model->volumeSliderShown());
        // Backwards, because the slider comes before the button in the focus order.
        rig.scene.key(Qt::Key_Backtab);
        QQuickItem* slider = rig.scene.item(QStringLiteral("preview-player-volume-slider"));
        QVERIFY(slider->hasActiveFocus());
        // One arrow press is a step of 0.1, from 1.0 to 0.9.
        rig.scene.key(Qt::Key_Left);
        QCOMPARE(rig.model->volume(), 0.9);
        rig.scene.key(Qt::Key_Escape);
        QVERIFY(!rig.model->volumeSliderShown());
        // Still only the Return from before: Space, the arrow and Escape must not reach the stage
        // as toggles.
        QCOMPARE(toggles.count(), 1);
    }

    // While the next clip opens, the previous clip's picture stays on the stage; it is replaced once the next is
    // ready.
    void thePreviousPictureIsKeptUntilTheNextIsReady() {
        StageRig rig;
        // The url from the rig would be refused, and this test needs a second clip that can open.
        rig.inputs.clips[2].videoUrl = QStringLiteral("https://cdn.example/c.mp4");
        QVERIFY(rig.load());
        rig.set(0, true);
        QQuickItem* video = rig.scene.item(QStringLiteral("preview-player-video"));
        QCOMPARE(video->property("controller").value<QObject*>(), static_cast<QObject*>(rig.made.at(0).get()));
        // Clip 0 has its picture already; this holds back only the controller made next.
        rig.autoInitialize = false;
        rig.set(2, true);
        // Only the picture is held over. The caption of clip 0 is gone, clip 2 has none, and the
        // loading part stays hidden.
        QCOMPARE(rig.shownOf(kStageParts),
                 (QStringList{"preview-player-video", "preview-player-play-indicator", "preview-player-counter"}));
        QCOMPARE(video->property("controller").value<QObject*>(), static_cast<QObject*>(rig.made.at(0).get()));
        QVERIFY(video->property("hasFrame").toBool());
        QVERIFY(!rig.scene.save(QStringLiteral("preview-stage-kept-picture.png")).isEmpty());
        // Ends the held-back opening by hand, so the change of picture happens at a known point.
        rig.made.at(1)->settleInitialize();
        rig.settle();
        QCOMPARE(video->property("controller").value<QObject*>(), static_cast<QObject*>(rig.made.at(1).get()));
        QVERIFY(rig.made.at(0)->isDisposed());
        QVERIFY(!rig.scene.save(QStringLiteral("preview-stage-next-picture.png")).isEmpty());
    }

    void narrowAndWide_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow") << QSize(358, 240);
        QTest::newRow("wide") << QSize(900, 506);
    }
    void narrowAndWide() {
        QFETCH(QSize, size);
        StageRig rig;
        QVERIFY(rig.load(size));
        // Clip 1 has a caption but no video, so the layout is measured without a controller's
        // picture. The volume panel is opened too, and must not move the caption or the button.
        rig.set(1, false);
        rig.model->toggleVolumeSlider();
        rig.settle();
        QQuickItem* caption = rig.scene.item(QStringLiteral("preview-player-caption"));
        const QRectF box = caption->mapRectToScene(QRectF(0, 0, caption->width(), caption->height()));
        QVERIFY(box.left() >= 16 && box.right() <= size.width() - 16);
        // For the narrow size the caption ends at 240 - 1 - 60 = 179, for the wide one at 445.
        QCOMPARE(box.bottom(), size.height() - 1.0 - 60);
        QQuickItem* button = rig.scene.item(QStringLiteral("preview-player-volume-button"));
        const QRectF place = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        // In the narrow case the button's right edge is at 358 - 1 - 10 = 347 and its bottom at
        // 229.
        QCOMPARE(place.right(), size.width() - 1.0 - 10);
        QCOMPARE(place.bottom(), size.height() - 1.0 - 10);
        QVERIFY(!rig.scene.save(QStringLiteral("preview-stage-%1.png").arg(QString::fromUtf8(QTest::currentDataTag())))
                     .isEmpty());
    }
};

MZ_TEST(PreviewStageViewTest)
#include "PreviewStageViewTest.moc"
