#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "features/workbench/preview/ui/PreviewClipPlayerModel.h"

#include "core/async/ManualClock.h"
#include "core/async/ManualUiDispatcher.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

PreviewClip clipPlayerTestClip(int index, const QString& url, qint64 durationMs, const QString& caption = {}) {
    PreviewClip clip;
    clip.id = QString::number(100 + index);
    clip.videoUrl = url;
    clip.index = index;
    clip.durationMs = durationMs;
    clip.subtitleText = caption;
    return clip;
}

// Clip 0 with a video of 2 s, clip 1 without video of 3 s, clip 2 with a video.
QList<PreviewClip> clipPlayerTestClips() {
    return {clipPlayerTestClip(0, QStringLiteral("https://cdn.example/a.mp4"), 2000, QStringLiteral("第一句")),
            clipPlayerTestClip(1, QStringLiteral("  "), 3000, QStringLiteral("无画面的一句")),
            clipPlayerTestClip(2, QStringLiteral("https://cdn.example/c.mp4"), 4000)};
}

QCoro::Task<QString> clipPlayerTestResolve(QString url) {
    co_return QStringLiteral("resolved:") + url.trimmed();
}

// The clip player over fake controllers, with the page's side recorded: positions, ends and seeks done.
struct ClipPlayerRig {
    ManualClock clock;
    ManualUiDispatcher dispatcher;
    FakeVideoControllerFactory factory;
    std::unique_ptr<PreviewClipPlayerModel> model;
    QList<QPair<int, qint64>> positions;
    int ended = 0;
    int seeksDone = 0;
    PreviewStageInputs inputs;

    ClipPlayerRig() {
        model = std::make_unique<PreviewClipPlayerModel>([this](const QString& url) { return factory.create(url); },
                                                         &clipPlayerTestResolve, clock, dispatcher);
        QObject::connect(model.get(), &PreviewClipPlayerModel::positionReported, [this](int index, qint64 ms) {
            positions.append({index, ms});
        });
        QObject::connect(model.get(), &PreviewClipPlayerModel::clipEnded, [this]() { ++ended; });
        QObject::connect(model.get(), &PreviewClipPlayerModel::seekDone, [this]() { ++seeksDone; });
        inputs.clips = clipPlayerTestClips();
        inputs.contentVersion = 7;
    }
    ~ClipPlayerRig() {
        model.reset();
        settle();
    }
    // The page's next rebuild.
    void set(std::optional<int> index, bool playing, std::optional<qint64> seek = std::nullopt) {
        inputs.currentIndex = index;
        inputs.isPlaying = playing;
        inputs.pendingSeekMs = seek;
        model->setInputs(inputs);
    }
    void settle() { test::drain(clock, dispatcher); }
    FakeVideoController& made(int i) { return *factory.made.at(std::size_t(i)); }
    QList<qint64> positionsOf(int index) const {
        QList<qint64> found;
        for (const auto& [i, ms] : positions)
            if (i == index)
                found << ms;
        return found;
    }
};

QList<qint64> clipPlayerTestSteps(qint64 from, qint64 to) {
    QList<qint64> steps;
    for (qint64 ms = from; ms <= to; ms += 50)
        steps << ms;
    return steps;
}

} // namespace

class PreviewClipPlayerModelTest : public QObject {
    Q_OBJECT
private slots:
    // A 3000 ms clip without video, selected while playing: position 0 after the frame, then every 50 ms up to
    // 3000 and one end; pausing stops the reports and playing again goes on from there.
    void theClockOfAClipWithoutVideo() {
        ClipPlayerRig rig;
        rig.set(1, true);
        QVERIFY(rig.positions.isEmpty());
        rig.settle();
        QCOMPARE(rig.positions, (QList<QPair<int, qint64>>{{1, 0}}));
        QCOMPARE(rig.model->surfaceCase(), QStringLiteral("noVideo"));
        QVERIFY(rig.model->overlayShown());
        QCOMPARE(rig.model->caption(), QStringLiteral("无画面的一句"));
        QVERIFY(!rig.model->controller());
        QVERIFY(rig.factory.made.empty());

        rig.clock.advance(1000ms);
        rig.settle();
        QCOMPARE(rig.positionsOf(1), clipPlayerTestSteps(0, 1000));
        rig.set(1, false);
        rig.clock.advance(500ms);
        rig.settle();
        QCOMPARE(rig.positionsOf(1).size(), 21);
        QVERIFY(!rig.model->clockRunning());
        rig.set(1, true);
        rig.clock.advance(1950ms);
        rig.settle();
        QCOMPARE(rig.ended, 0);
        rig.clock.advance(50ms);
        rig.settle();
        QCOMPARE(rig.positionsOf(1), clipPlayerTestSteps(0, 3000));
        QCOMPARE(rig.ended, 1);
        rig.clock.advance(1000ms);
        rig.settle();
        QCOMPARE(rig.ended, 1);
        QCOMPARE(rig.positionsOf(1).size(), 61);
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void aSeekOnAClipWithoutVideo_data() {
        QTest::addColumn<qint64>("seekMs");
        QTest::addColumn<qint64>("shownMs");
        QTest::addColumn<int>("endedAtOnce");
        QTest::newRow("beyond its end") << qint64(5000) << qint64(3000) << 1;
        QTest::newRow("inside it") << qint64(1200) << qint64(1200) << 0;
        QTest::newRow("before its start") << qint64(-40) << qint64(0) << 0;
    }
    // While playing: beyond the end reports the end at once, then after the frame the clamped position and the seek.
    void aSeekOnAClipWithoutVideo() {
        QFETCH(qint64, seekMs);
        QFETCH(qint64, shownMs);
        QFETCH(int, endedAtOnce);
        ClipPlayerRig rig;
        rig.set(1, true);
        rig.clock.advance(200ms);
        rig.settle();
        rig.positions.clear();
        rig.set(1, true, seekMs);
        QCOMPARE(rig.ended, endedAtOnce);
        QCOMPARE(rig.seeksDone, 0);
        rig.settle();
        QCOMPARE(rig.positions, (QList<QPair<int, qint64>>{{1, shownMs}}));
        QCOMPARE(rig.seeksDone, 1);
        if (!endedAtOnce) {
            rig.clock.advance(50ms);
            rig.settle();
            QCOMPARE(rig.positions.last(), (QPair<int, qint64>{1, shownMs + 50}));
        }
    }

    // The page rebuilds with equal inputs (a new list of the same clips): nothing is loaded again, the clock runs
    // on without a reset.
    void aRebuildThatChangesNothingReloadsNothing() {
        ClipPlayerRig rig;
        rig.set(0, true);
        rig.settle();
        QCOMPARE(rig.factory.made.size(), std::size_t(1));
        const quint64 generation = rig.model->engine()->generation();
        const QStringList calls = rig.made(0).calls;
        rig.inputs.clips = clipPlayerTestClips();
        rig.set(0, true);
        rig.settle();
        QCOMPARE(rig.factory.made.size(), std::size_t(1));
        QCOMPARE(rig.model->engine()->generation(), generation);
        QCOMPARE(rig.made(0).calls, calls);

        rig.set(1, true);
        rig.settle();
        rig.clock.advance(500ms);
        rig.settle();
        rig.inputs.clips = clipPlayerTestClips();
        rig.set(1, true);
        rig.clock.advance(50ms);
        rig.settle();
        QCOMPARE(rig.positionsOf(1).last(), qint64(550));
        QCOMPARE(rig.positionsOf(1).count(qint64(0)), 1);
    }

    // Clip 0 (video) plays to its end, clip 1 (no video) runs on the clock, clip 2 (video) loads while playing;
    // going back to clip 0 loads it again.
    void movingBetweenClipsWithAndWithoutVideo() {
        ClipPlayerRig rig;
        rig.set(0, false);
        rig.settle();
        QCOMPARE(rig.model->surfaceCase(), QStringLiteral("video"));
        QCOMPARE(rig.model->controller(), static_cast<VideoController*>(&rig.made(0)));
        QCOMPARE(rig.made(0).url(), QStringLiteral("resolved:https://cdn.example/a.mp4"));
        QCOMPARE(rig.model->aspectRatio(), 720.0 / 1280.0);
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "seek 0", "volume 1"}));
        rig.set(0, true);
        rig.settle();
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("play"));
        rig.made(0).advance(700ms);
        rig.settle();
        QCOMPARE(rig.positionsOf(0).last(), qint64(700));
        rig.made(0).finish();
        rig.made(0).finish();
        QCOMPARE(rig.ended, 0);
        rig.settle();
        QCOMPARE(rig.ended, 1);

        rig.set(1, true);
        rig.settle();
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("dispose"));
        QVERIFY(!rig.model->engine()->player());
        QCOMPARE(rig.model->surfaceCase(), QStringLiteral("noVideo"));
        QVERIFY(rig.model->clockRunning());
        rig.clock.advance(3000ms);
        rig.settle();
        QCOMPARE(rig.ended, 2);

        rig.set(2, true);
        QVERIFY(!rig.model->clockRunning());
        rig.settle();
        QCOMPARE(rig.made(1).url(), QStringLiteral("resolved:https://cdn.example/c.mp4"));
        QCOMPARE(rig.made(1).calls.mid(0, 4), QStringList({"initialize", "seek 0", "volume 1", "play"}));
        QVERIFY(rig.made(1).state().playing);
        QCOMPARE(rig.model->caption(), QString());
        QCOMPARE(rig.model->counterText(), QStringLiteral("片段 3 / 3"));

        rig.set(0, true);
        rig.settle();
        QCOMPARE(rig.factory.made.size(), std::size_t(3));
        QCOMPARE(rig.model->controller(), static_cast<VideoController*>(&rig.made(2)));
        QCOMPARE(rig.made(1).calls.mid(rig.made(1).calls.size() - 2), QStringList({"pause", "dispose"}));
    }

    // While a clip plays, the next clip's video opens ahead: at the end the page's move to it installs that player,
    // no other is opened. Paused, or before a clip without video, nothing opens ahead.
    void theNextVideoOpensAheadWhilePlaying_data() {
        QTest::addColumn<bool>("playing");
        QTest::newRow("playing") << true;
        QTest::newRow("paused") << false;
    }
    void theNextVideoOpensAheadWhilePlaying() {
        QFETCH(bool, playing);
        ClipPlayerRig rig;
        rig.inputs.clips = {clipPlayerTestClip(0, QStringLiteral("https://cdn.example/a.mp4"), 2000),
                            clipPlayerTestClip(1, QStringLiteral("https://cdn.example/b.mp4"), 2000),
                            clipPlayerTestClip(2, QStringLiteral(" "), 2000)};
        rig.set(0, playing);
        rig.settle();
        QCOMPARE(rig.model->controller(), static_cast<VideoController*>(&rig.made(0)));
        if (!playing) {
            QCOMPARE(rig.factory.made.size(), std::size_t(1));
            // Played later: the next one opens then.
            rig.set(0, true);
            rig.settle();
        }
        QCOMPARE(rig.factory.made.size(), std::size_t(2));
        QCOMPARE(rig.made(1).url(), QStringLiteral("resolved:https://cdn.example/b.mp4"));
        QCOMPARE(rig.made(1).calls, QStringList({"initialize"}));
        rig.made(0).finish();
        rig.settle();
        QCOMPARE(rig.ended, 1);
        rig.set(1, true);
        rig.settle();
        QCOMPARE(rig.factory.made.size(), std::size_t(2));
        QCOMPARE(rig.model->controller(), static_cast<VideoController*>(&rig.made(1)));
        QCOMPARE(rig.made(1).calls.mid(0, 4), QStringList({"initialize", "seek 0", "volume 1", "play"}));
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("dispose"));
        // The clip after it has no video: nothing opens ahead.
        QVERIFY(!rig.model->engine()->prefetchedSource());
    }

    // The end of a clip with video is reported once per installed source; a seek back clears that.
    void theEndOfAVideoIsReportedOncePerSeek() {
        ClipPlayerRig rig;
        rig.set(0, true);
        rig.settle();
        rig.made(0).finish();
        rig.settle();
        QCOMPARE(rig.ended, 1);
        rig.set(0, true, 500);
        rig.settle();
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("seek 500000"));
        QCOMPARE(rig.seeksDone, 1);
        rig.made(0).finish();
        rig.settle();
        QCOMPARE(rig.ended, 2);
    }

    // A video played to its end, left for a clip without video (which releases the player) and loaded afresh, as a
    // replay from the top does, ends again: the new player's end is reported too.
    void aVideoLoadedAgainReportsItsEndAgain() {
        ClipPlayerRig rig;
        rig.set(0, true);
        rig.settle();
        rig.made(0).finish();
        rig.settle();
        QCOMPARE(rig.ended, 1);
        rig.set(1, false);
        rig.settle();
        // The new player opens after the rebuild, as a real one does.
        rig.factory.autoInitialize = false;
        rig.set(0, true, 0);
        rig.settle();
        QCOMPARE(rig.factory.made.size(), std::size_t(2));
        rig.made(1).settleInitialize();
        rig.settle();
        QCOMPARE(rig.model->controller(), static_cast<VideoController*>(&rig.made(1)));
        rig.made(1).finish();
        rig.settle();
        QCOMPARE(rig.ended, 2);
    }

    // A load uses the seek present when it starts and reports it done; a seek first set while the clip loads is not
    // that load's: it goes to the player once installed, and is reported then.
    void seeksAndLoads() {
        ClipPlayerRig rig;
        rig.factory.autoInitialize = false;
        rig.set(2, false, 1500);
        rig.settle();
        rig.made(0).settleInitialize();
        rig.settle();
        QCOMPARE(rig.made(0).calls.at(1), QStringLiteral("seek 1500000"));
        QCOMPARE(rig.seeksDone, 1);

        rig.set(0, false);
        rig.settle();
        rig.set(0, false, 800);
        rig.settle();
        rig.made(1).settleInitialize();
        rig.settle();
        QCOMPARE(rig.made(1).calls.at(1), QStringLiteral("seek 0"));
        QCOMPARE(rig.made(1).calls.last(), QStringLiteral("seek 800000"));
        QCOMPARE(rig.seeksDone, 2);
        QCOMPARE(rig.positionsOf(0).last(), qint64(800));
    }

    // A failed source is not loaded again while it stays the engine's failed source; a clip without video between
    // (which stops the engine) lets it be tried again.
    void aFailedClipIsNotRetriedByItself() {
        ClipPlayerRig rig;
        rig.inputs.clips[0].videoUrl = QStringLiteral("https://cdn.example/refused.mp4");
        rig.set(0, true);
        rig.settle();
        QVERIFY(rig.model->loadFailed());
        QCOMPARE(rig.model->surfaceCase(), QStringLiteral("failed"));
        QVERIFY(!rig.model->overlayShown());
        const quint64 generation = rig.model->engine()->generation();
        rig.set(0, false);
        rig.set(0, true);
        rig.settle();
        QCOMPARE(rig.model->engine()->generation(), generation);
        rig.set(1, true);
        rig.set(0, true);
        rig.settle();
        QVERIFY(rig.model->engine()->generation() > generation + 1);
        QVERIFY(rig.model->loadFailed());
    }

    void theVolume_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0.0 << "volume_off"
                           << "音量 0%";
        QTest::newRow("0.456") << 0.456 << "volume_down"
                               << "音量 46%";
        QTest::newRow("0.49") << 0.49 << "volume_down"
                              << "音量 49%";
        QTest::newRow("0.5") << 0.5 << "volume_up"
                             << "音量 50%";
        QTest::newRow("1.4 is 1") << 1.4 << "volume_up"
                                  << "音量 100%";
    }
    void theVolume() {
        QFETCH(double, value);
        QFETCH(QString, icon);
        QFETCH(QString, label);
        ClipPlayerRig rig;
        rig.set(0, false);
        rig.settle();
        QSignalSpy changes(rig.model.get(), &PreviewClipPlayerModel::changed);
        rig.model->changeVolume(value);
        rig.settle();
        QCOMPARE(rig.model->volumeIcon(), icon);
        QCOMPARE(rig.model->volumeLabel(), label);
        const int calls = int(rig.made(0).calls.size());
        const int changed = int(changes.count());
        if (value < 1.0)
            QCOMPARE(rig.made(0).calls.last(), QStringLiteral("volume %1").arg(value));
        // The same volume again neither changes the view nor reaches the player.
        rig.model->changeVolume(value);
        rig.settle();
        QCOMPARE(int(changes.count()), changed);
        QCOMPARE(int(rig.made(0).calls.size()), calls);
    }

    // Over a scope: its controller factory, cache, timers and dispatcher, and the timings set on the root scope
    // (here a 1 s opening limit and a 100 ms clock).
    void theScopesTimingsAreUsed() {
        ManualClock clock;
        ManualUiDispatcher dispatcher;
        FakeVideoControllerFactory factory;
        factory.autoInitialize = false;
        PreviewPlayerTimings timings;
        timings.loadTimeout = 1000ms;
        timings.clockTick = 100ms;
        Scope scope({timerSourceProvider.overrideWithValue(&clock),
                     uiDispatcherProvider.overrideWithValue(static_cast<UiDispatcher*>(&dispatcher)),
                     videoControllerFactoryProvider.overrideWithValue(
                         VideoControllerCreate([&factory](const QString& url) { return factory.create(url); })),
                     cachedVideoPathProvider.overrideWithValue(VideoPathResolver(&clipPlayerTestResolve)),
                     previewPlayerTimingsProvider.overrideWithValue(timings)});
        std::unique_ptr<PreviewClipPlayerModel> model(PreviewClipPlayerModel::overScope(scope));
        QList<qint64> positions;
        connect(model.get(), &PreviewClipPlayerModel::positionReported,
                [&positions](int, qint64 ms) { positions << ms; });
        PreviewStageInputs inputs;
        inputs.clips = clipPlayerTestClips();
        inputs.currentIndex = 1;
        inputs.isPlaying = true;
        model->setInputs(inputs);
        test::drain(clock, dispatcher);
        clock.advance(300ms);
        test::drain(clock, dispatcher);
        QCOMPARE(positions, (QList<qint64>{0, 100, 200, 300}));

        inputs.currentIndex = 0;
        model->setInputs(inputs);
        test::drain(clock, dispatcher);
        QCOMPARE(model->surfaceCase(), QStringLiteral("loading"));
        clock.advance(1000ms);
        test::drain(clock, dispatcher);
        QCOMPARE(model->surfaceCase(), QStringLiteral("failed"));
        model.reset();
        test::drain(clock, dispatcher);
    }

    void thePanelAndTheToggle() {
        ClipPlayerRig rig;
        QVERIFY(!rig.model->hasSelection());
        rig.set(0, false);
        QVERIFY(rig.model->hasSelection());
        QVERIFY(!rig.model->volumeSliderShown());
        rig.model->toggleVolumeSlider();
        QVERIFY(rig.model->volumeSliderShown());
        rig.model->closeVolumeSlider();
        QVERIFY(!rig.model->volumeSliderShown());
        QSignalSpy toggles(rig.model.get(), &PreviewClipPlayerModel::toggleRequested);
        rig.model->toggle();
        QCOMPARE(toggles.count(), 1);
        // A hidden stage pauses the player; nothing resumes by itself.
        rig.set(0, true);
        rig.settle();
        QVERIFY(rig.model->engine()->state().playing);
        rig.model->setShown(false);
        rig.settle();
        QVERIFY(!rig.model->engine()->state().playing);
        rig.model->setShown(true);
        rig.settle();
        QVERIFY(!rig.model->engine()->state().playing);
        rig.inputs.clips.clear();
        rig.set(std::nullopt, false);
        QVERIFY(!rig.model->hasSelection());
    }
};

MZ_TEST(PreviewClipPlayerModelTest)
#include "PreviewClipPlayerModelTest.moc"
