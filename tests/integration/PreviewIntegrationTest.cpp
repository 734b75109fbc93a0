// The preview's data path through the real client stack against the stand-in: the episode timeline request and
// reply, the context service's shared loads and seed rules counted in requests, and the preview commands'
// newest-wins loads into the published projection.
#include "IntegrationSupport.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "support/Running.h"
#include "support/TestSupport.h"
#include "workbench/core/WorkbenchTestController.h"

#include "core/async/CancelToken.h"
#include "core/network/HttpClient.h"
#include "core/result/Exceptions.h"
#include "core/result/HttpError.h"
#include "features/workbench/core/api/WorkbenchPreviewContext.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/preview/api/WorkbenchPreviewApi.h"
#include "features/workbench/preview/controller/WorkbenchPreviewCommands.h"
#include "features/workbench/preview/controller/WorkbenchPreviewController.h"
#include "features/workbench/preview/data/PreviewContextService.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;
using Json = nlohmann::ordered_json;

namespace {

struct PreviewStack : SignedInStandin {
    std::unique_ptr<Scope> scope;
    qint64 projectId = 0;
    qint64 copyId = 0;
    qint64 firstEpisode = 0;
    qint64 secondEpisode = 0;
    ControllerHarness harness{0, true};

    // Static because its result is handed to the base class constructor, which runs before any
    // member of this struct exists.
    static Options quiet() {
        Options options;
        options.quietDiagnostics = true;
        return options;
    }

    PreviewStack() : SignedInStandin(quiet()) {
        scope = std::make_unique<Scope>(clientOverrides());
        signInDirectly(StandinWorkbench::demoMobile(), QStringLiteral("demo"));
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId, StandinWorkbench::demoMobile());
        // Looks the project up by its title, as its id is not fixed here. With no such title
        // projectId stays 0, and the copy lookup below has nothing to work on.
        for (const Json& project : workbench.projects())
            if (project["title"] == "旧城花事")
                projectId = project["projectId"].get<qint64>();
        // The tests rely on a copy with at least two episodes: both ids are read here without a
        // check, and the first is also the one expected as the copy's default.
        const Json& copy = *workbench.copiesOf(projectId).at(0);
        copyId = copy["scriptCopyId"].get<qint64>();
        firstEpisode = copy["scriptData"]["episodes"][0]["episodeId"].get<qint64>();
        secondEpisode = copy["scriptData"]["episodes"][1]["episodeId"].get<qint64>();
        harness.identity = SessionIdentity{QString::number(userId), 1};
        // The preview commands are given only an episode id; the project and copy come from this
        // published state. Without a current copy a selection is blocked, as
        // aSelectionWithoutACopyPublishesNothing shows.
        WorkbenchState state = WorkbenchState::initial();
        state.projectId = projectId;
        state.currentScriptCopyId = copyId;
        harness.c().publish(state);
    }

    // Request counts compare whole paths: a timeline path begins with this one, yet a timeline
    // request does not add to the copy's count.
    QString copyPath() const {
        return QStringLiteral("/api/mobile/v2/workbench/projects/%1/script-copies/%2").arg(projectId).arg(copyId);
    }
    QString timelinePath(qint64 episodeId) const {
        return copyPath() + QStringLiteral("/episodes/%1/timeline").arg(episodeId);
    }
    QString projectPath() const { return QStringLiteral("/api/mobile/v2/workbench/projects/%1").arg(projectId); }
    std::shared_ptr<PreviewContextService> service() { return scope->read(previewContextServiceProvider); }
};

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Turns the service's shared future into a task, the form that await and startRunning are given
// here. The future is taken by value, so the coroutine keeps its own handle while it is suspended.
QCoro::Task<PreviewLoad> awaitLoad(SharedFuture<PreviewLoad> future) {
    co_return co_await future;
}

} // namespace

// Each test builds its own PreviewStack, so request counts start from nothing and no load or seed
// kept by the service carries over to the next test.
class PreviewIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The copy's storyboards of the episode as clips, the shots' dialogue as lanes.
    void timelineOfAnEpisode() {
        PreviewStack s;
        const auto api = s.scope->read(workbenchPreviewApiProvider);
        const Json data = await(api->fetchEpisodeTimeline(s.firstEpisode, s.projectId, s.copyId));
        // Counted before the service's load below, which requests the same path again for itself;
        // afterwards the count would no longer speak for the direct call alone.
        QCOMPARE(s.count("GET", s.timelinePath(s.firstEpisode)), 1);
        const PreviewLoad load = await(awaitLoad(s.service()->load({}, s.firstEpisode, s.projectId, s.copyId)));
        QCOMPARE(load.timeline.header.timelineVersion, data["timelineVersion"].get<qint64>());
        const QList<TimelineResource>& video = load.timeline.tracks[0].resources;
        // A storyboard without a video still gets its place on the first track: the second one
        // here has an empty url but is counted and laid out like the others.
        QCOMPARE(video.size(), qsizetype(data["storyboards"].size()));
        QVERIFY(video.size() >= 2);
        QVERIFY(!video[0].url.isEmpty());
        QVERIFY(video[1].url.isEmpty());
        // Clips follow one another without a gap, each start being the end before it, even where
        // the next clip has no video.
        QCOMPARE(video[1].startMs, video[0].endMs);
        QCOMPARE(load.timeline.tracks.size(), 3);
        QCOMPARE(load.context.selectedEpisodeId, s.firstEpisode);
        QCOMPARE(load.context.episodes.size(), 2);
    }

    void badIdsFailBeforeAnyRequest() {
        PreviewStack s;
        const auto api = s.scope->read(workbenchPreviewApiProvider);
        try {
            await(api->fetchEpisodeTimeline(0, s.projectId, s.copyId));
            QFAIL("episode 0 must fail");
        } catch (const Exception& error) {
            // The message carries both the failed operation as its prefix and the name of the bad
            // argument, so the two are checked apart and the wording between them may change.
            QVERIFY(error.message().startsWith(QStringLiteral("Failed to V2 episode timeline: ")));
            QVERIFY(error.message().contains(QStringLiteral("episodeId")));
        }
        QCOMPARE(s.count("GET", s.timelinePath(0)), 0);
    }

    void aCancelledTokenSendsNothing() {
        PreviewStack s;
        const auto api = s.scope->read(workbenchPreviewApiProvider);
        const CancelToken token = CancelToken::create();
        // Cancelled before the call, so the refusal has to come ahead of sending; the count of 0
        // at the end proves that no request left and was merely dropped later.
        token.cancel();
        // Set only in the catch, so a call that returns normally fails the test too. An exception
        // of another type is not caught and fails it as well.
        bool cancelled = false;
        try {
            await(api->fetchEpisodeTimeline(s.firstEpisode, s.projectId, s.copyId, token));
        } catch (const HttpError&) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QCOMPARE(s.count("GET", s.timelinePath(s.firstEpisode)), 0);
    }

    // Equal keys share one request; another key is another request; the resolved copy is kept until a new seed.
    void loadsAreSharedByKey() {
        PreviewStack s;
        const auto service = s.service();
        // Both loads are started before waitFor lets events run, so the second call meets the
        // first one still under way.
        auto first = startRunning(awaitLoad(service->load({}, s.firstEpisode, s.projectId, s.copyId)));
        auto second = startRunning(awaitLoad(service->load({}, s.firstEpisode, s.projectId, s.copyId)));
        QVERIFY(waitFor([&] { return first->done && second->done; }));
        QCOMPARE(first->value->timeline, second->value->timeline);
        QCOMPARE(s.count("GET", s.timelinePath(s.firstEpisode)), 1);
        QCOMPARE(s.count("GET", s.copyPath()), 1);
        // The default episode is another key, though it ends on the same episode; the copy is not read again.
        await(awaitLoad(service->load({}, std::nullopt, s.projectId, s.copyId)));
        QCOMPARE(s.count("GET", s.timelinePath(s.firstEpisode)), 2);
        QCOMPARE(s.count("GET", s.copyPath()), 1);
        // Another episode would need a new timeline request in any case, so only the copy's count,
        // going from 1 to 2, shows that clearing dropped the resolved copy.
        service->clearCaches();
        await(awaitLoad(service->load({}, s.secondEpisode, s.projectId, s.copyId)));
        QCOMPARE(s.count("GET", s.copyPath()), 2);
    }

    // A load whose first caller's token is cancelled is not joined: the newer caller gets its own request.
    void aCancelledLoadIsNotJoined() {
        PreviewStack s;
        const auto service = s.service();
        const CancelToken token = CancelToken::create();
        auto first = startRunning(awaitLoad(service->load(token, s.firstEpisode, s.projectId, s.copyId)));
        // Cancelled between the two calls with no events run in between, so the second call finds
        // the cancelled load under its own key. The number of requests is left unchecked; only the
        // two outcomes matter.
        token.cancel();
        auto second = startRunning(awaitLoad(service->load({}, s.firstEpisode, s.projectId, s.copyId)));
        QVERIFY(waitFor([&] { return first->done && second->done; }));
        QVERIFY(first->error);
        QVERIFY(second->value);
    }

    // Without a copy id the seed of this project saves the project read; a seed of another project is ignored.
    void seedRules_data() {
        QTest::addColumn<bool>("ownSeed");
        QTest::addColumn<int>("projectReads");
        QTest::newRow("seed of this project") << true << 0;
        QTest::newRow("seed of another project") << false << 1;
    }
    void seedRules() {
        QFETCH(bool, ownSeed);
        QFETCH(int, projectReads);
        PreviewStack s;
        WorkbenchPreviewContext seed;
        // The seed must be in place before the load, and the copy id 0 passed to that load stands
        // for none given. Adding 100 yields an id that differs from the loaded project's.
        seed.projectId = ownSeed ? s.projectId : s.projectId + 100;
        seed.scriptCopyId = s.copyId;
        seed.aspectRatio = QStringLiteral("16:9");
        s.scope->read(primedPreviewContextProvider)->replace(seed);
        const PreviewLoad load = await(awaitLoad(s.service()->load({}, std::nullopt, s.projectId, 0)));
        QCOMPARE(s.count("GET", s.projectPath()), projectReads);
        QCOMPARE(load.context.header.aspectRatio, ownSeed ? QStringLiteral("16:9") : QStringLiteral("9:16"));
    }

    // Two selections in a row: the first answers stale, the projection shows the second's episode only.
    void theNewestSelectionWins() {
        PreviewStack s;
        // The lambda holds the stack by reference; commands is declared after it and so is
        // destroyed before it.
        WorkbenchPreviewCommands commands(s.harness.c(), [&s] { return WorkbenchPreviewController::create(*s.scope); });
        auto first = startRunning(commands.selectEpisode(s.firstEpisode));
        auto second = startRunning(commands.selectEpisode(s.secondEpisode));
        QVERIFY(waitFor([&] { return first->done && second->done; }));
        // Being overtaken is an outcome of its own, not an error: the first task still completes
        // with a value, whose status is stale.
        QCOMPARE(first->value->status, WorkbenchCommandStatus::stale);
        QCOMPARE(second->value->status, WorkbenchCommandStatus::applied);
        const WorkbenchPreviewState shown = s.harness.c().publishedProjection()->previewState;
        QCOMPARE(shown.status, WorkbenchPreviewLoadStatus::success);
        QCOMPARE(shown.selectedEpisodeId, std::optional<qint64>(s.secondEpisode));
        QCOMPARE(s.harness.c().state().previewEpisodes.size(), 2);
    }

    // The same episode twice quickly: the second does not join the first's cancelled request and succeeds.
    void theSameEpisodeTwiceEndsInSuccess() {
        PreviewStack s;
        WorkbenchPreviewCommands commands(s.harness.c(), [&s] { return WorkbenchPreviewController::create(*s.scope); });
        auto first = startRunning(commands.selectEpisode(s.firstEpisode));
        auto second = startRunning(commands.selectEpisode(s.firstEpisode));
        QVERIFY(waitFor([&] { return first->done && second->done; }));
        QCOMPARE(second->value->status, WorkbenchCommandStatus::applied);
        const WorkbenchPreviewState shown = s.harness.c().publishedProjection()->previewState;
        QCOMPARE(shown.status, WorkbenchPreviewLoadStatus::success);
        QVERIFY(!shown.clips.isEmpty());
        // An empty message shows that the first selection's cancellation left no error text in the
        // projection.
        QCOMPARE(shown.message, std::optional<QString>());
    }

    void aSelectionWithoutACopyPublishesNothing() {
        PreviewStack s;
        WorkbenchState withoutCopy = s.harness.c().state();
        withoutCopy.currentScriptCopyId.reset();
        s.harness.c().publish(withoutCopy);
        WorkbenchPreviewCommands commands(s.harness.c(), [&s] { return WorkbenchPreviewController::create(*s.scope); });
        // Taken after the state without a copy is published, so any difference found later can
        // only come from the command.
        const WorkbenchPreviewState before = s.harness.c().publishedProjection()->previewState;
        const WorkbenchCommandResult<> result = await(commands.selectEpisode(s.firstEpisode));
        QCOMPARE(result, WorkbenchCommandResult<>::blocked(WorkbenchCommandReason::validation));
        QCOMPARE(s.harness.c().publishedProjection()->previewState, before);
        QCOMPARE(s.count("GET", s.timelinePath(s.firstEpisode)), 0);
    }

    // The reload shows the copy's default episode for the storyboards, message cleared.
    void reloadShowsTheDefaultEpisode() {
        PreviewStack s;
        WorkbenchPreviewCommands commands(s.harness.c(), [&s] { return WorkbenchPreviewController::create(*s.scope); });
        const WorkbenchCommandResult<> result = await(commands.reloadCurrentEpisode({}));
        QCOMPARE(result.status, WorkbenchCommandStatus::applied);
        const WorkbenchPreviewState shown = s.harness.c().publishedProjection()->previewState;
        // No episode is named in the reload, so the selected id comes from the load itself: the
        // copy's default, here its first episode.
        QCOMPARE(shown.selectedEpisodeId, std::optional<qint64>(s.firstEpisode));
        QCOMPARE(shown.projectId, s.projectId);
        QVERIFY(shown.contentVersion.has_value());
        Q_UNUSED(errorText);
    }
};

MZ_TEST(PreviewIntegrationTest)
#include "PreviewIntegrationTest.moc"
