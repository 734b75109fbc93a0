// Step 4 of a generated project in the shipped app against the stand-in: the preview page with the copy's episode
// list, an episode chosen from it loaded, and "重试" after a load that failed outright loading the preview again.
#include "StandinFaults.h"
#include "StandinWorkbench.h"
#include "StoryboardBoardApp.h"
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "features/workbench/preview/controller/PreviewPlaybackController.h"
#include "features/workbench/preview/ui/PreviewClipPlayerModel.h"
#include "features/workbench/preview/ui/PreviewPageModel.h"
#include "features/workbench/preview/ui/PreviewTimelineModel.h"
#include "features/workbench/storyboard/ui/StoryboardBoardModel.h"
#include "features/workbench/storyboard/ui/StoryboardCardVideo.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"

#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "features/workbench/widgets/video/VideoPlayback.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

QCoro::Task<QString> previewPageSamePath(QString url) {
    co_return url;
}

// Every player the app makes, as media-less fakes opened at once (or, while `hold` is set, still opening until
// disposed); live ones are those not yet disposed.
struct PreviewPagePlayers {
    std::vector<std::weak_ptr<VideoController>> made;
    bool hold = false;

    int live() const {
        return int(std::count_if(made.begin(), made.end(), [](const std::weak_ptr<VideoController>& weak) {
            const auto player = weak.lock();
            return player && !player->isDisposed();
        }));
    }
    // The newest player still opening, null when none is.
    FakeVideoController* opening() const {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            const auto player = it->lock();
            if (player && !player->isDisposed() && !player->state().initialized)
                return static_cast<FakeVideoController*>(player.get());
        }
        return nullptr;
    }
    std::vector<Override> overrides(const std::shared_ptr<PreviewPagePlayers>& self) {
        return {videoControllerFactoryProvider.overrideWithValue(VideoControllerCreate([self](const QString& url) {
                    auto* fake = new FakeVideoController(url);
                    fake->autoInitialize = !self->hold;
                    VideoControllerPtr player = adoptVideoController(fake);
                    self->made.push_back(player);
                    return player;
                })),
                cachedVideoPathProvider.overrideWithValue(VideoPathResolver(previewPageSamePath))};
    }
};

struct PreviewPageApp : StoryboardBoardApp {
    qint64 firstEpisode = 0;
    qint64 secondEpisode = 0;

    explicit PreviewPageApp(QSize size = QSize(1280, 800), const QString& cacheFolder = {},
                            std::vector<Override> extra = {})
        : StoryboardBoardApp(options(size, cacheFolder, std::move(extra))) {
        StandinWorkbench workbench(server.store());
        const Json& copy = *workbench.copiesOf(projectId).at(0);
        firstEpisode = copy["scriptData"]["episodes"][0]["episodeId"].get<qint64>();
        secondEpisode = copy["scriptData"]["episodes"][1]["episodeId"].get<qint64>();
    }

    // With a cache folder the videos are fetched into it and played by libmpv without sound output.
    static Options options(QSize size, const QString& cacheFolder, std::vector<Override> extra) {
        Options options = demoOptions(size);
        if (!cacheFolder.isEmpty())
            useRealPlayer(options, cacheFolder);
        for (Override& added : extra)
            options.overrides.push_back(std::move(added));
        return options;
    }
    PreviewPageModel* preview() {
        QQuickItem* step = item(QStringLiteral("workbench-preview-step"));
        return step ? qobject_cast<PreviewPageModel*>(step->property("preview").value<QObject*>()) : nullptr;
    }
    QString timelinePath(qint64 episodeId) const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2/episodes/%3/timeline")
            .arg(projectId)
            .arg(copyId)
            .arg(episodeId);
    }
    // The project on its board, then on step 4 with the page shown.
    bool openPreview() { return openOnBoard() && showPreviewStep(); }
    // From the board to step 4, the page shown.
    bool showPreviewStep() {
        const WorkbenchStepSwitch moved = await(page()->switchStep(WorkbenchStep::preview));
        return moved.moved && drive([&] {
                   return preview() && item(QStringLiteral("workbench-preview-") + QString::number(projectId));
               });
    }
    // The second entry of the wide episode column, pressed once the column has laid it out.
    void clickSecondEntry() {
        const QString name = QStringLiteral("preview-episode-") + QString::number(secondEpisode);
        QVERIFY(drive([&] { return item(name) != nullptr; }));
        click(item(name));
    }
};

} // namespace

class PreviewPageIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The page lists the copy's episodes, the first selected, with its clips; choosing the second loads it.
    void theEpisodeListAndAChoice() {
        PreviewPageApp app;
        QVERIFY(app.openPreview());
        PreviewPageModel* model = app.preview();
        QVERIFY(app.drive([&] { return model->episodeEntries().size() == 2 && !model->clips().isEmpty(); }));
        QCOMPARE(model->episodeEntries()[0].episodeId, app.firstEpisode);
        QCOMPARE(model->episodeEntries()[1].episodeId, app.secondEpisode);
        QCOMPARE(model->selectedEpisodeId(), std::optional<qint64>(app.firstEpisode));
        QVERIFY(!model->narrow());
        QVERIFY(app.item(QStringLiteral("preview-stage-slot")));
        QVERIFY(app.item(QStringLiteral("workbench-download-export")));
        // The first clip is chosen, paused at 0, once the page has drawn.
        QVERIFY(app.drive([&] { return model->playbackState().currentIndex == 0; }));
        QVERIFY(!model->playbackState().isPlaying);
        app.shot(QStringLiteral("preview-page-app-1280.png"));

        const int before = app.count("GET", app.timelinePath(app.secondEpisode));
        app.clickSecondEntry();
        // The selector marks the episode at once; its load follows.
        QVERIFY(app.drive([&] { return model->selectedEpisodeId() == app.secondEpisode; }));
        QVERIFY(app.drive([&] { return app.count("GET", app.timelinePath(app.secondEpisode)) == before + 1; }));
        QVERIFY(app.drive([&] { return model->data().previewState.status == WorkbenchPreviewLoadStatus::success; }));
        QCOMPARE(model->playbackState().currentIndex, std::optional<int>(0));
    }

    // The stage and the timeline sit on the page and follow one playback state: the stage shows clip 1 of n; the
    // timeline's keys seek (Right by 1 s, Shift+Right to the next clip's start) and so does a drag on its lanes, the
    // stage's counter follows; a tap on the stage plays and pauses; "+" zooms as the toolbar does.
    void theStageAndTheTimelineFollowOnePlayback() {
        PreviewPageApp app;
        QVERIFY(app.openPreview());
        PreviewPageModel* model = app.preview();
        QVERIFY(app.drive([&] { return model->clips().size() >= 2 && model->playbackState().currentIndex == 0; }));
        QVERIFY(model->stage() && model->timeline());
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("preview-player-stage")) != nullptr; }));
        QQuickItem* timeline = app.item(QStringLiteral("preview-timeline"));
        QVERIFY(timeline);
        QCOMPARE(model->stage()->counterText(), QStringLiteral("片段 1 / %1").arg(model->clips().size()));

        QQuickItem* keys = app.item(QStringLiteral("preview-timeline-body"));
        QVERIFY(keys);
        keys->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(keys->hasActiveFocus());
        QTest::keyClick(app.window(), Qt::Key_Right);
        QVERIFY(app.drive([&] { return model->playbackState().positionMs == 1000; }));
        QCOMPARE(model->playbackState().currentIndex, std::optional<int>(0));
        QTest::keyClick(app.window(), Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY(app.drive([&] { return model->playbackState().currentIndex == 1; }));
        QVERIFY(app.drive([&] { return model->stage()->index() == 1; }));
        QCOMPARE(model->stage()->counterText(), QStringLiteral("片段 2 / %1").arg(model->clips().size()));

        // A drag on the lanes from clip 1 into clip 2 seeks all the way, the stage following.
        QQuickItem* first = app.item(QStringLiteral("preview-timeline-voice-") + model->clips().at(0).id);
        QQuickItem* second = app.item(QStringLiteral("preview-timeline-voice-") + model->clips().at(1).id);
        QVERIFY(first && second);
        const QPoint from = first->mapToScene(QPointF(10, 16)).toPoint();
        const QPoint to = second->mapToScene(QPointF(second->width() / 2, 16)).toPoint();
        QTest::mousePress(app.window(), Qt::LeftButton, Qt::NoModifier, from);
        QVERIFY(app.drive([&] { return model->playbackState().currentIndex == 0; }));
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(app.window(), from + (to - from) * step / 4);
        QTest::mouseRelease(app.window(), Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(app.drive([&] { return model->stage()->index() == 1; }));
        QCOMPARE(model->playbackState().positionMs, model->clips().at(1).durationMs / 2);
        QQuickItem* content = app.item(QStringLiteral("preview-timeline-content"));
        QCOMPARE(model->timeline()->playheadX(), content->mapFromScene(QPointF(to)).x());

        const double zoom = model->zoomPxPerSecond();
        QTest::keyClick(app.window(), Qt::Key_Plus);
        QVERIFY(app.drive([&] { return model->zoomPxPerSecond() == zoom + 10; }));

        app.click(app.item(QStringLiteral("preview-player-hit-layer")));
        QVERIFY(app.drive([&] { return model->playbackState().isPlaying; }));
        app.click(app.item(QStringLiteral("preview-player-hit-layer")));
        QVERIFY(app.drive([&] { return !model->playbackState().isPlaying; }));
        app.shot(QStringLiteral("preview-page-joined-1280.png"));
    }

    // Space plays the episode through, libmpv playing its video clip (the stand-in's 5 s sample, in real time) and
    // the root clock running the clips without one (shortened to a second in the stand-in): the clips follow one
    // another to the last, the playhead follows them and stops at the timeline's end, paused; Space then plays it
    // through again from clip 1.
    void spacePlaysThroughEveryClip() {
        QTemporaryDir folder;
        PreviewPageApp app(QSize(1280, 800), folder.filePath(QStringLiteral("moxel-videos")));
        // The board seeds the storyboards; the preview's timeline is read after.
        QVERIFY(app.openOnBoard());
        for (Json& record : app.server.store().table("workbench_storyboards"))
            if (record["_projectId"] == app.projectId && record["videoUrl"].get<std::string>().empty())
                record["durationMs"] = 1000;
        QVERIFY(app.showPreviewStep());
        PreviewPageModel* model = app.preview();
        QVERIFY(app.drive([&] { return model->clips().size() >= 2 && model->playbackState().currentIndex == 0; }));
        const QList<PreviewClip> clips = model->clips();
        QVERIFY(!clips.first().videoUrl.isEmpty());
        QVERIFY(std::any_of(clips.begin(), clips.end(), [](const PreviewClip& c) { return c.videoUrl.isEmpty(); }));
        // Clip 1 on the stage, paused at 0.
        QVERIFY(app.drive([&] { return model->stage()->surfaceCase() == QLatin1String("video"); }, 20ms, 150));
        QCOMPARE(model->playbackState().positionMs, qint64(0));
        QVERIFY(!model->playbackState().isPlaying);

        // A click beside the stage, then Space.
        app.click(app.item(QStringLiteral("preview-action-bar")));
        QTest::keyClick(app.window(), Qt::Key_Space);
        QVERIFY(model->playbackState().isPlaying);
        QList<int> order{0};
        double playhead = 0;
        bool forward = true;
        // Playhead places seen inside the video clip: libmpv's positions, not one jump to its end.
        QSet<double> inVideo;
        const auto follow = [&] {
            const PreviewPlaybackState state = model->playbackState();
            const int index = state.currentIndex.value_or(-1);
            if (index != order.last())
                order.append(index);
            const double x = model->timeline()->playheadX();
            forward = forward && x >= playhead;
            playhead = x;
            if (index == 0)
                inVideo.insert(x);
            return state.isEnded;
        };
        QVERIFY2(app.drive(follow, 20ms, 400), qPrintable(QString::number(model->playbackState().positionMs)));
        QList<int> every;
        for (int i = 0; i < clips.size(); ++i)
            every.append(i);
        QCOMPARE(order, every);
        QVERIFY(forward);
        QVERIFY2(inVideo.size() >= 5, qPrintable(QString::number(inVideo.size())));
        const PreviewPlaybackState ended = model->playbackState();
        QVERIFY(!ended.isPlaying);
        QCOMPARE(ended.currentIndex, std::optional<int>(clips.size() - 1));
        QCOMPARE(ended.positionMs, clips.last().durationMs);
        QCOMPARE(model->timeline()->playheadX(), model->timeline()->layout().totalWidth());
        QCOMPARE(model->stage()->counterText(), QStringLiteral("片段 %1 / %1").arg(clips.size()));
        app.shot(QStringLiteral("preview-page-played-through.png"));

        // Space again plays it through once more from the top, the video opened afresh.
        QTest::keyClick(app.window(), Qt::Key_Space);
        QCOMPARE(model->playbackState().currentIndex, std::optional<int>(0));
        QVERIFY(model->playbackState().isPlaying);
        order = {0};
        playhead = 0;
        QVERIFY(app.drive([&] { return !model->playbackState().isEnded; }, 20ms, 10));
        QVERIFY2(app.drive(follow, 20ms, 400), qPrintable(QString::number(model->playbackState().positionMs)));
        QCOMPARE(order, every);
        QVERIFY(forward);
        QCOMPARE(model->timeline()->playheadX(), model->timeline()->layout().totalWidth());
    }

    // Step 4 playing holds the clip's player and the next clip's, opened ahead; going to step 3 lets both go (and
    // pauses); back on step 4 the clip opens again where it was left, paused, and the app holds that one player. So
    // too when step 3 is chosen while the clip's player is still opening, after a seek to where it should open.
    void leavingThePreviewStepLetsItsPlayersGo_data() {
        QTest::addColumn<bool>("stillOpening");
        QTest::newRow("playing") << false;
        QTest::newRow("still opening") << true;
    }
    void leavingThePreviewStepLetsItsPlayersGo() {
        QFETCH(bool, stillOpening);
        auto players = std::make_shared<PreviewPagePlayers>();
        PreviewPageApp app(QSize(1280, 800), QString(), players->overrides(players));
        QVERIFY(app.openOnBoard());
        // On step 3 the pointer still rests where it clicked the stage, and the card under it may play its own muted
        // video: that decoder is the board's.
        const QPointer<StoryboardCardVideo> boardVideo = app.model()->board()->cardVideo();
        QVERIFY(boardVideo);
        const auto previewLive = [&] { return players->live() - boardVideo->liveControllers(); };
        // Every clip with a video, so that the next one opens ahead.
        for (Json& record : app.server.store().table("workbench_storyboards"))
            if (record["_projectId"] == app.projectId && record["videoUrl"].get<std::string>().empty())
                record["videoUrl"] = app.server.baseUrl().toStdString() + "/standin/videos/storyboard-41-v1.mp4";
        players->hold = stillOpening;
        QVERIFY(app.showPreviewStep());
        PreviewPageModel* model = app.preview();
        QVERIFY(app.drive([&] { return model->clips().size() >= 2 && model->playbackState().currentIndex == 0; }));
        PreviewClipPlayerModel* stage = model->stage();
        if (stillOpening)
            QVERIFY(app.drive([&] { return stage->engine()->state().loadingSource && players->live() == 1; }));
        else
            QVERIFY(app.drive([&] { return stage->surfaceCase() == QLatin1String("video"); }));
        QCOMPARE(players->live(), 1);

        QQuickItem* keys = app.item(QStringLiteral("preview-timeline-body"));
        QVERIFY(keys);
        keys->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), Qt::Key_Right);
        QTest::keyClick(app.window(), Qt::Key_Right);
        if (stillOpening) {
            QVERIFY(app.drive([&] { return model->playbackState().positionMs == 2000; }));
            QCOMPARE(stage->surfaceCase(), QStringLiteral("loading"));
        } else {
            QVERIFY(app.drive([&] {
                return !model->playbackState().pendingSeekMs && stage->controller() &&
                       stage->controller()->state().position == std::chrono::seconds(2);
            }));
            app.click(app.item(QStringLiteral("preview-player-hit-layer")));
            QVERIFY(app.drive([&] {
                return model->playbackState().isPlaying && stage->engine()->state().playing &&
                       stage->engine()->prefetchedSource() && players->live() == 2;
            }));
        }

        const WorkbenchStepSwitch back = await(app.page()->switchStep(WorkbenchStep::storyboard));
        QVERIFY(back.moved);
        QVERIFY(app.drive([&] { return previewLive() == 0; }));
        // Nothing opens ahead once the stage is hidden.
        app.settle([] { return false; });
        QCOMPARE(previewLive(), 0);
        QVERIFY(!stage->engine()->player());
        QVERIFY(!stage->engine()->prefetchedSource());
        QVERIFY(!model->playbackState().isPlaying);

        players->hold = false;
        QVERIFY(app.showPreviewStep());
        // The board, hidden, lets its card's video go too.
        QVERIFY(app.drive(
            [&] { return stage->surfaceCase() == QLatin1String("video") && boardVideo->liveControllers() == 0; }));
        QCOMPARE(stage->index(), 0);
        QCOMPARE(stage->controller()->state().position, std::chrono::microseconds(std::chrono::seconds(2)));
        QVERIFY(!stage->controller()->state().playing);
        QCOMPARE(model->playbackState().positionMs, qint64(2000));
        QVERIFY(app.drive([&] { return players->live() == 1; }));
        app.settle([] { return false; });
        QCOMPARE(players->live(), 1);
        QCOMPARE(stage->controller()->state().position, std::chrono::microseconds(std::chrono::seconds(2)));
        QVERIFY(!model->playbackState().pendingSeekMs);
    }

    // A seek made while the clip's player is still opening is where that player opens: a key on the first clip, a
    // second click on the lanes while the clip of the first one opens, a key on the next clip while the player
    // opened ahead for it is still opening. The playhead stays there and the seek counts as done.
    void aSeekWhileTheClipOpensIsWhereItOpens_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("key on the first clip") << QStringLiteral("key");
        QTest::newRow("second click on the lanes") << QStringLiteral("click");
        QTest::newRow("key on the clip opened ahead") << QStringLiteral("ahead");
    }
    void aSeekWhileTheClipOpensIsWhereItOpens() {
        QFETCH(QString, route);
        auto players = std::make_shared<PreviewPagePlayers>();
        PreviewPageApp app(QSize(1280, 800), QString(), players->overrides(players));
        QVERIFY(app.openOnBoard());
        for (Json& record : app.server.store().table("workbench_storyboards"))
            if (record["_projectId"] == app.projectId && record["videoUrl"].get<std::string>().empty())
                record["videoUrl"] = app.server.baseUrl().toStdString() + "/standin/videos/storyboard-41-v1.mp4";
        players->hold = route != QLatin1String("ahead");
        QVERIFY(app.showPreviewStep());
        PreviewPageModel* model = app.preview();
        QVERIFY(app.drive([&] { return model->clips().size() >= 2 && model->playbackState().currentIndex == 0; }));
        PreviewClipPlayerModel* stage = model->stage();
        QQuickItem* keys = app.item(QStringLiteral("preview-timeline-body"));
        QVERIFY(keys);
        const auto loading = [&](int index) {
            const std::optional<PreviewClipSource> source = stage->engine()->state().loadingSource;
            return source && source->storyboardId == model->clips().at(index).id && players->opening();
        };
        int index = 0;
        if (route == QLatin1String("key")) {
            QVERIFY(app.drive([&] { return loading(0); }));
            keys->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(app.window(), Qt::Key_Right);
            QTest::keyClick(app.window(), Qt::Key_Right);
            QVERIFY(app.drive([&] { return model->playbackState().positionMs == 2000; }));
        } else if (route == QLatin1String("click")) {
            QVERIFY(app.drive([&] { return loading(0); }));
            index = 1;
            QQuickItem* lane = app.item(QStringLiteral("preview-timeline-voice-") + model->clips().at(1).id);
            QVERIFY(lane);
            const auto at = [&](double share) {
                return lane->mapToScene(QPointF(lane->width() * share, 16)).toPoint();
            };
            QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, at(0.25));
            QVERIFY(app.drive([&] { return model->playbackState().currentIndex == 1 && loading(1); }));
            const qint64 first = model->playbackState().positionMs;
            QTest::mouseClick(app.window(), Qt::LeftButton, Qt::NoModifier, at(0.75));
            QVERIFY(app.drive([&] { return model->playbackState().positionMs > first; }));
        } else {
            QVERIFY(app.drive([&] { return stage->surfaceCase() == QLatin1String("video"); }));
            players->hold = true;
            app.click(app.item(QStringLiteral("preview-player-hit-layer")));
            QVERIFY(app.drive([&] { return stage->engine()->prefetchedSource() && players->opening(); }));
            auto* first = static_cast<FakeVideoController*>(stage->controller());
            QVERIFY(first);
            first->finish();
            index = 1;
            QVERIFY(app.drive([&] { return model->playbackState().currentIndex == 1 && loading(1); }));
            QVERIFY(model->playbackState().isPlaying);
            keys->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(app.window(), Qt::Key_Right);
            QVERIFY(app.drive([&] { return model->playbackState().positionMs == 1000; }));
        }
        const qint64 target = model->playbackState().positionMs;
        QCOMPARE(model->playbackState().pendingSeekMs, std::optional<qint64>(target));
        QCOMPARE(model->playbackState().currentIndex, std::optional<int>(index));
        QCOMPARE(stage->surfaceCase(),
                 route == QLatin1String("ahead") ? QStringLiteral("video") : QStringLiteral("loading"));

        FakeVideoController* opened = players->opening();
        opened->settleInitialize();
        const auto there = [&] {
            return stage->controller() == opened && opened->state().position == std::chrono::milliseconds(target) &&
                   model->playbackState().positionMs == target && !model->playbackState().pendingSeekMs;
        };
        QVERIFY2(
            app.drive(there, std::chrono::seconds(1), 10),
            qPrintable(opened->calls.join(QLatin1Char(',')) + QLatin1Char(' ') + model->playbackState().toString()));
        app.settle([] { return false; });
        QVERIFY(there());
        QCOMPARE(model->playbackState().currentIndex, std::optional<int>(index));
        QCOMPARE(stage->surfaceCase(), QStringLiteral("video"));
    }

    // A load that fails outright shows "时间轴加载失败"; "重试" loads the preview again and the page comes back.
    void retryAfterAFailedLoad() {
        PreviewPageApp app;
        QVERIFY(app.openPreview());
        PreviewPageModel* model = app.preview();
        QVERIFY(app.drive([&] { return model->episodeEntries().size() == 2 && !model->clips().isEmpty(); }));
        QVERIFY(app.drive([&] { return model->playbackState().currentIndex == 0; }));
        StandinFault down;
        down.status = 503;
        for (qint64 episode : {app.firstEpisode, app.secondEpisode})
            app.server.faults().push("GET", app.timelinePath(episode), down, 20);
        app.clickSecondEntry();
        QVERIFY(app.drive([&] { return model->showsFailure(); }));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("preview-load-retry")) != nullptr; }));
        QCOMPARE(app.item(QStringLiteral("preview-stage-slot")), nullptr);
        app.shot(QStringLiteral("preview-page-app-failure.png"));

        app.server.faults().clear();
        const int before = app.count("GET", app.timelinePath(app.firstEpisode));
        app.click(app.item(QStringLiteral("preview-load-retry")));
        QVERIFY(app.drive([&] { return !model->showsFailure() && !model->clips().isEmpty(); }));
        QVERIFY(app.count("GET", app.timelinePath(app.firstEpisode)) > before);
        QVERIFY(app.item(QStringLiteral("preview-stage-slot")));
        // The preview reloads the copy's default episode.
        QCOMPARE(model->selectedEpisodeId(), std::optional<qint64>(app.firstEpisode));
    }

    // An episode's load fails while the service is out of reach: the page shows its failure, and once a request is
    // answered again it loads the preview by itself, no retry pressed.
    void aLoadErrorReloadsOnceTheServiceAnswers() {
        PreviewPageApp app;
        QVERIFY(app.openPreview());
        PreviewPageModel* model = app.preview();
        QVERIFY(app.drive([&] { return model->episodeEntries().size() == 2 && !model->clips().isEmpty(); }));
        StandinFault unreachable;
        unreachable.dropConnection = true;
        app.server.faults().setEveryRequest(unreachable);
        app.clickSecondEntry();
        QVERIFY(app.drive([&] { return model->showsFailure() && app.idle(); }));
        QVERIFY(app.item(QStringLiteral("preview-load-retry")));
        app.server.faults().setEveryRequest(std::nullopt);
        const int before = app.count("GET", app.timelinePath(app.firstEpisode));
        const HttpResponse answered =
            await(app.scope().read(apiClientProvider)->get(QStringLiteral("/api/mobile/user/balance")));
        QVERIFY(answered.statusCode > 0);
        QVERIFY(app.drive([&] { return !model->showsFailure() && !model->clips().isEmpty(); }));
        QVERIFY(app.count("GET", app.timelinePath(app.firstEpisode)) > before);
        QVERIFY(app.item(QStringLiteral("preview-stage-slot")));
        QVERIFY(!app.item(QStringLiteral("preview-load-retry")));
    }

    // Narrow, the strip's entries carry their keys and choose as the column does.
    void theNarrowStrip() {
        PreviewPageApp app(QSize(390, 844));
        QVERIFY(app.openPreview());
        PreviewPageModel* model = app.preview();
        QVERIFY(app.drive([&] { return model->episodeEntries().size() == 2 && model->narrow(); }));
        const QString second = QStringLiteral("preview-mobile-episode-") + QString::number(app.secondEpisode);
        QVERIFY(app.drive([&] { return app.item(second) != nullptr; }));
        app.shot(QStringLiteral("preview-page-app-390.png"));
        app.click(app.item(second));
        QVERIFY(app.drive([&] { return model->selectedEpisodeId() == app.secondEpisode; }));
    }
};

MZ_TEST(PreviewPageIntegrationTest)
#include "PreviewPageIntegrationTest.moc"
