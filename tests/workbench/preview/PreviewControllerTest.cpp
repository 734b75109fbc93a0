// The preview controller's newest-load-wins rules and the composition of its state, over loaders the test answers.
#include "support/Running.h"
#include "support/TestSupport.h"

#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"
#include "features/workbench/preview/controller/PreviewStateComposer.h"
#include "features/workbench/preview/controller/WorkbenchPreviewController.h"

using namespace mz;
using namespace mz::test;

// Drives a preview controller through loads whose two halves, a timeline and a context, stay
// pending until the test completes or fails them, and then checks both the returned state and the
// one the controller keeps. Each load that reaches the scripted loaders appends a call record, so
// a test starts a load first and answers it afterwards, in whatever order the case needs. Later
// cases leave the controller out and pass hand-built timelines and contexts straight to the
// composing functions. The two enums are declared as meta types because the failure table carries
// them as data columns.
Q_DECLARE_METATYPE(mz::WorkbenchPreviewLoadStatus)
Q_DECLARE_METATYPE(mz::WorkbenchPreviewFailureKind)

namespace {

// The clip's length is not stored, it follows from the range: 3000 to 5000 is a clip of 2000 ms.
TimelineResource videoResource(qint64 id, qint64 start, qint64 end, const QString& url = QString()) {
    TimelineResource r;
    r.storyboardId = id;
    r.startMs = start;
    r.endMs = end;
    r.url = url;
    return r;
}

// Builds a timeline with one track that keeps its default type; the composing tests rely on clips
// being built from that track. The version comes back as the state's contentVersion, so a test
// that must recognise its own answer passes a value other than 3.
EpisodeTimeline timelineOf(QList<TimelineResource> video, qint64 version = 3) {
    EpisodeTimeline timeline;
    timeline.header.timelineVersion = version;
    TimelineTrack track;
    track.resources = std::move(video);
    timeline.tracks = {track};
    return timeline;
}

TimelineStoryboardClip storyClip(qint64 id, qint64 no, qint64 durationMs, const QString& url) {
    TimelineStoryboardClip clip;
    clip.storyboardId = id;
    clip.storyboardNo = no;
    clip.durationMs = durationMs;
    clip.previewUrl = url;
    return clip;
}

// Wraps the clips in a single episode and selects that same episode, which is why the export
// option built from it is expected to be selected. With an empty list the episode is still there,
// just without clips.
PreviewContext contextOf(QList<TimelineStoryboardClip> clips, qint64 episodeId = 1) {
    PreviewContext context;
    PreviewEpisode episode;
    episode.episodeId = episodeId;
    episode.title = QStringLiteral("第1集");
    episode.clips = std::move(clips);
    context.episodes = {episode};
    context.selectedEpisodeId = episodeId;
    return context;
}

// Loaders whose answers the test gives, one pending load per call, in call order.
struct ScriptedLoaders {
    // The two promises are separate so that one half of a load can fail while the other succeeds.
    // The token is kept so that a test can ask whether the controller cancelled this particular
    // load.
    struct Call {
        std::optional<qint64> episodeId;
        CancelToken token;
        SharedPromise<EpisodeTimeline> timeline;
        SharedPromise<PreviewContext> context;
    };
    // Records are shared so that the suspended coroutine and the test hold the same promises while
    // the vector grows. An index is the number of the load since the loaders were made.
    std::vector<std::shared_ptr<Call>> calls;

    // The lambdas capture this object, so it must outlive the controller's calls to them; each
    // test declares it before the controller and so destroys it after.
    WorkbenchPreviewController::Loaders loaders() {
        WorkbenchPreviewController::Loaders out;
        // A QCoro task runs at once up to its first suspension, so the record is in the list as
        // soon as the loader has been called. Nothing after the co_await uses the capture.
        out.timeline = [this](qint64, qint64, std::optional<qint64> episodeId,
                              CancelToken token) -> QCoro::Task<EpisodeTimeline> {
            auto call = std::make_shared<Call>();
            call->episodeId = episodeId;
            call->token = token;
            calls.push_back(call);
            SharedFuture<EpisodeTimeline> future = call->timeline.future();
            co_return co_await future;
        };
        // Takes the record its load's timeline call has just added. This needs the timeline loader
        // to be called first for each load, with no other load starting in between; on an empty
        // list back() would be undefined.
        out.context = [this](CancelToken, std::optional<qint64>, qint64, qint64) -> QCoro::Task<PreviewContext> {
            SharedFuture<PreviewContext> future = calls.back()->context.future();
            co_return co_await future;
        };
        return out;
    }
};

// Gives a controller that has finished one successful refresh. That refresh uses up calls[0], so
// the caller's next load is calls[1].
std::shared_ptr<WorkbenchPreviewController> refreshed(ScriptedLoaders& scripted) {
    auto controller = std::make_shared<WorkbenchPreviewController>(scripted.loaders());
    auto running = startRunning(controller->refreshForStoryboards(1, 7, 70, {}));
    // Answers can only be given after startRunning, since it is the started load that creates the
    // record.
    scripted.calls.back()->timeline.complete(timelineOf({videoResource(1, 0, 1000, QStringLiteral("u"))}));
    scripted.calls.back()->context.complete(contextOf({storyClip(1, 1, 1000, QStringLiteral("u"))}));
    waitFor([&] { return running->done; });
    return controller;
}

} // namespace

class PreviewControllerTest : public QObject {
    Q_OBJECT

private slots:
    // Two episode loads overlap and the newer is answered first, so the older one finishes last
    // and would overwrite the state if finishing order decided.
    void newestLoadWins() {
        ScriptedLoaders scripted;
        auto controller = refreshed(scripted);
        auto first = startRunning(controller->loadEpisode(1, 7, 70));
        auto second = startRunning(controller->loadEpisode(2, 7, 70));
        // One call from the refresh and two from the episode loads: starting the second load
        // cancels calls[1] and leaves calls[2] running.
        QCOMPARE(scripted.calls.size(), 3u);
        QVERIFY(scripted.calls[1]->token.isCancelled());
        QVERIFY(!scripted.calls[2]->token.isCancelled());
        scripted.calls[2]->timeline.complete(timelineOf({videoResource(5, 0, 2000)}, 9));
        scripted.calls[2]->context.complete(contextOf({storyClip(5, 1, 2000, QStringLiteral("v"))}, 2));
        // The cancelled load is answered with success, so its stale status comes from having been
        // superseded and not from a failure.
        scripted.calls[1]->timeline.complete(timelineOf({videoResource(4, 0, 1000)}));
        scripted.calls[1]->context.complete(contextOf({}));
        QVERIFY(waitFor([&] { return first->done && second->done; }));
        QCOMPARE(first->value->status, WorkbenchPreviewLoadStatus::stale);
        QCOMPARE(second->value->status, WorkbenchPreviewLoadStatus::success);
        QCOMPARE(second->value->contentVersion, std::optional<qint64>(9));
        // The kept state equals the newer load's result even though the older load was answered
        // later; clip id 5 occurs only in the newer answer.
        QCOMPARE(controller->state(), *second->value);
        QCOMPARE(controller->state().clips.first().id, QStringLiteral("5"));
    }

    // A selection before any refresh told the controller its project still loads (and is kept).
    void aFirstSelectionLoadsBeforeTheProjectIsKnown() {
        ScriptedLoaders scripted;
        auto controller = std::make_shared<WorkbenchPreviewController>(scripted.loaders());
        auto running = startRunning(controller->loadEpisode(1, 7, 70));
        scripted.calls[0]->timeline.complete(timelineOf({videoResource(1, 0, 1000)}));
        scripted.calls[0]->context.complete(contextOf({storyClip(1, 1, 1000, QStringLiteral("u"))}));
        QVERIFY(waitFor([&] { return running->done; }));
        QCOMPARE(running->value->status, WorkbenchPreviewLoadStatus::success);
        // The project id can only come from the loadEpisode argument here, as no refresh has run.
        QCOMPARE(controller->state().projectId, 7);
    }

    // The rows with only the context failing differ by entry point: the timeline answers with one
    // clip in both, yet an episode load ends with 0 clips and a refresh with 1. When both halves
    // fail, the timeline's kind is the one reported.
    void failuresBecomeStatesNotErrors_data() {
        QTest::addColumn<bool>("timelineFails");
        QTest::addColumn<bool>("contextFails");
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<WorkbenchPreviewLoadStatus>("status");
        QTest::addColumn<WorkbenchPreviewFailureKind>("kind");
        QTest::addColumn<int>("clips");
        const auto partial = WorkbenchPreviewLoadStatus::partialFailure;
        QTest::newRow("episode: timeline fails")
            << true << false << false << partial << WorkbenchPreviewFailureKind::timelineUnavailable << 1;
        QTest::newRow("episode: context fails")
            << false << true << false << partial << WorkbenchPreviewFailureKind::previewUnavailable << 0;
        QTest::newRow("refresh: both fail") << true << true << true << WorkbenchPreviewLoadStatus::error
                                            << WorkbenchPreviewFailureKind::timelineUnavailable << 0;
        QTest::newRow("refresh: context fails")
            << false << true << true << partial << WorkbenchPreviewFailureKind::previewUnavailable << 1;
    }
    // Starts from a successful refresh, so a row expecting 0 clips also shows that the clip loaded
    // earlier is not carried over into the result.
    void failuresBecomeStatesNotErrors() {
        QFETCH(bool, timelineFails);
        QFETCH(bool, contextFails);
        QFETCH(bool, refresh);
        QFETCH(WorkbenchPreviewLoadStatus, status);
        QFETCH(WorkbenchPreviewFailureKind, kind);
        QFETCH(int, clips);
        ScriptedLoaders scripted;
        auto controller = refreshed(scripted);
        auto running = refresh ? startRunning(controller->refreshForStoryboards(1, 7, 70, {}))
                               : startRunning(controller->loadEpisode(1, 7, 70));
        const auto network = std::make_exception_ptr(NetworkFailure(QStringLiteral("down")));
        // Both promises are settled in every row, so no half of the load is left pending.
        if (timelineFails)
            scripted.calls.back()->timeline.fail(network);
        else
            scripted.calls.back()->timeline.complete(timelineOf({videoResource(1, 0, 1500)}));
        if (contextFails)
            scripted.calls.back()->context.fail(network);
        else
            scripted.calls.back()->context.complete(contextOf({storyClip(1, 1, 1500, QStringLiteral("u"))}));
        QVERIFY(waitFor([&] { return running->done; }));
        // The failure must arrive inside the state; an exception leaving the task would be
        // recorded here instead.
        QVERIFY(!running->error);
        QCOMPARE(running->value->status, status);
        QCOMPARE(running->value->failureKind, kind);
        QCOMPARE(running->value->clips.size(), clips);
        // Both halves fail with the same exception, so the expected message is the same whichever
        // half the controller takes it from.
        QCOMPARE(running->value->message,
                 std::optional<QString>(NetworkFailure(QStringLiteral("down")).userFacing().message));
    }

    // Cancelling does not bring back the state from before the load: the load's own result is
    // stale, while the controller stays at loading.
    void cancellingMakesTheRunningLoadStale() {
        ScriptedLoaders scripted;
        auto controller = refreshed(scripted);
        const WorkbenchPreviewState before = controller->state();
        auto running = startRunning(controller->loadEpisode(1, 7, 70));
        controller->cancelPendingLoad();
        QVERIFY(scripted.calls.back()->token.isCancelled());
        // The scripted loaders only store the token and do not react to it, so their coroutines
        // end only once they are answered.
        scripted.calls.back()->timeline.complete(timelineOf({}));
        scripted.calls.back()->context.complete(contextOf({}));
        QVERIFY(waitFor([&] { return running->done; }));
        QCOMPARE(running->value->status, WorkbenchPreviewLoadStatus::stale);
        QCOMPARE(controller->state().status, WorkbenchPreviewLoadStatus::loading);
        Q_UNUSED(before);
    }

    // The context loader is left unset and no failure carries a text of its own, so the state is
    // expected to hold a general message.
    void aMissingContextLoaderIsReported() {
        WorkbenchPreviewController::Loaders loaders;
        loaders.timeline = [](qint64, qint64, std::optional<qint64>, CancelToken) -> QCoro::Task<EpisodeTimeline> {
            co_return timelineOf({});
        };
        auto controller = std::make_shared<WorkbenchPreviewController>(loaders);
        const WorkbenchPreviewState state = await(controller->loadEpisode(1, 7, 70));
        QCOMPARE(state.failureKind, WorkbenchPreviewFailureKind::previewUnavailable);
        QCOMPARE(state.message, std::optional<QString>(QStringLiteral("预览加载失败，请稍后重试")));
    }

    // Context clips without URLs: the timeline still gives their clips, with its durations.
    void timelineClipsComeWithEmptyUrls() {
        const PreviewContext context = contextOf({storyClip(1, 1, 1000, QString()), storyClip(2, 2, 1000, QString())});
        const QList<PreviewClip> clips =
            composePreviewClips(timelineOf({videoResource(1, 0, 3000), videoResource(2, 3000, 5000)}), context, {});
        QCOMPARE(clips.size(), 2);
        QCOMPARE(clips[0].videoUrl, QString());
        // 5000 - 3000 = 2000 from the timeline range, against the 1000 in the context clip.
        QCOMPARE(clips[1].durationMs, 2000);
    }

    // Timeline ids 8 and 9 do not occur in the context, so the first range pairs with the first
    // context clip and the second with the second. Id and URL then come from the context, and the
    // duration from the timeline: 4000 - 0 instead of 1000.
    void clipsMatchByPositionWhenIdsDiffer() {
        const PreviewContext context =
            contextOf({storyClip(1, 1, 1000, QStringLiteral("a")), storyClip(2, 2, 1000, QStringLiteral("b"))});
        const QList<PreviewClip> clips =
            composePreviewClips(timelineOf({videoResource(8, 0, 4000), videoResource(9, 4000, 5000)}), context, {});
        QCOMPARE(clips[0].id, QStringLiteral("1"));
        QCOMPARE(clips[0].videoUrl, QStringLiteral("a"));
        QCOMPARE(clips[0].durationMs, 4000);
        QCOMPARE(clips[1].id, QStringLiteral("2"));
    }

    void dialogueEntriesOverrideTimelineTexts() {
        EpisodeTimeline timeline = timelineOf({videoResource(1, 0, 1000)});
        TimelineTrack dubbing;
        dubbing.type = TimelineTrackType::dubbing;
        // Has the same storyboard id and time range as the video resource, so the line belongs to
        // that clip.
        TimelineResource line = videoResource(1, 0, 1000);
        line.text = QStringLiteral("时间线台词");
        dubbing.resources = {line};
        timeline.tracks.append(dubbing);
        PreviewDialogueEntries entries;
        // Entries are keyed by the storyboard id as text. This one holds lines and an error
        // together: the lines are joined with a space to "a b" and replace the track's text, and
        // the error is still passed on to the clip.
        entries.insert(QStringLiteral("1"),
                       PreviewDialogueEntry{StoryboardDialogue{{QStringLiteral("a"), QStringLiteral("b")}},
                                            std::make_exception_ptr(std::runtime_error("x"))});
        const QList<PreviewClip> withEntry = composePreviewClips(timeline, std::nullopt, entries);
        QCOMPARE(withEntry[0].dubbingText, QStringLiteral("a b"));
        QVERIFY(withEntry[0].dialogueError);
        // The same timeline without entries falls back to the dubbing track's text and has no
        // error.
        const QList<PreviewClip> plain = composePreviewClips(timeline, std::nullopt, {});
        QCOMPARE(plain[0].dubbingText, QStringLiteral("时间线台词"));
        QVERIFY(!plain[0].dialogueError);
    }

    void exportSecondsRoundHalfAwayFromZero_data() {
        QTest::addColumn<qint64>("sumMs");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("1499") << qint64(1499) << qint64(1);
        QTest::newRow("1500") << qint64(1500) << qint64(2);
        QTest::newRow("none") << qint64(0) << qint64(0);
    }
    void exportSecondsRoundHalfAwayFromZero() {
        QFETCH(qint64, sumMs);
        QFETCH(qint64, seconds);
        QList<TimelineStoryboardClip> clips;
        // Splitting the sum over two clips shows that rounding comes after adding: 1499 + 1 = 1500
        // gives 2 s, while rounding each clip first would give 1 + 0 = 1. A sum of 0 leaves the
        // episode without clips, and it still gets an option, of 0 s.
        if (sumMs > 0)
            clips = {storyClip(1, 1, sumMs - 1, QString()), storyClip(2, 2, 1, QString())};
        const PreviewEpisodeLanes lanes = buildEpisodeLanes(contextOf(clips), {});
        QCOMPARE(lanes.options.size(), 1);
        QCOMPARE(lanes.options[0].durationSeconds, seconds);
        QVERIFY(lanes.options[0].selected);
        QCOMPARE(lanes.options[0].title, QStringLiteral("第1集"));
    }
};

MZ_TEST(PreviewControllerTest)
#include "PreviewControllerTest.moc"
