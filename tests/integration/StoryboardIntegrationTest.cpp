// Storyboards through the real client stack against the stand-in: the repository's requests and readers, the list
// loader's latest-wins loads into the projection, the controller's detail cache, and a shot video from its edited
// draft through pricing, submission and supervision to the reloaded list.
#include "IntegrationSupport.h"
#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "StoryboardStack.h"
#include "routes/BalanceRoutes.h"
#include "routes/StoryboardRoutes.h"
#include "support/TestSupport.h"
#include "workbench/core/WorkbenchTestController.h"

#include "core/async/ManualClock.h"
#include "core/async/QtUiDispatcher.h"
#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/operations/scheduler/WorkbenchExecutionGovernor.h"
#include "features/workbench/operations/scheduler/WorkbenchTaskScheduler.h"
#include "features/workbench/operations/tasks/ActiveTaskRegistry.h"
#include "features/workbench/operations/tasks/WorkbenchAiTasksApi.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSignalHub.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"
#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardReader.h"
#include "features/workbench/storyboard/model/StoryboardShotDrafts.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Runs the call and gives the text of the std::exception it throws, or a marker when it returns
// normally. An exception of another type passes through and fails the test.
QString failureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    // Reached only when nothing was thrown. A marker instead of an empty text makes a missing
    // failure readable in the comparison's output.
    return QStringLiteral("<no failure>");
}

} // namespace

// Each test builds its own StoryboardStack, so reply settings, queued faults and request counts
// from one test do not reach the next. Many checks compare how often a path was requested, which
// is how they tell a cached, shared or refused call from one that went out.
class StoryboardIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The list under "list" and under "storyboards", with the assets object; a storyboard keeps the service's hash.
    void listsReadBothShapesWithAssets_data() {
        // The column's name and type must match the QFETCH in the test below, which looks the
        // value up by that name.
        QTest::addColumn<bool>("underStoryboards");
        QTest::newRow("list") << false;
        QTest::newRow("storyboards") << true;
    }
    void listsReadBothShapesWithAssets() {
        QFETCH(bool, underStoryboards);
        StoryboardStack s;
        StandinStoryboardSettings settings;
        settings.listUnderStoryboards = underStoryboards;
        // Set before the fetch, because the setting decides the shape of the reply that the fetch
        // then has to read.
        standinSetStoryboardSettings(s.server, settings);
        const WorkbenchV2StoryboardList list = await(s.repository->fetchStoryboards(s.projectId, s.copyId));
        // A failed QCOMPARE leaves the test function, so this size check also guards the indexing
        // that follows.
        QCOMPARE(list.storyboards.size(), 4);
        QCOMPARE(list.storyboards[0].status, StoryboardStatus::done);
        QCOMPARE(list.storyboards[1].status, StoryboardStatus::pending);
        QCOMPARE(list.storyboards[0].linkedAssetKeys.size(), 1);
        // The expected hash is computed here from the linked keys and the assets of the same
        // reply. A key or asset image misread by the reader would therefore show up as a different
        // hash.
        QCOMPARE(list.storyboards[0].resolvedReferenceImagesHash,
                 localReferenceHash(list.storyboards[0].linkedAssetKeys, list.assets));
        QCOMPARE(list.assets.size(), 3);
        QVERIFY(list.assets[0].mainImageId.has_value());
        QVERIFY(list.assets[0].mainImageUrl.startsWith(QStringLiteral("http://")));
        QCOMPARE(list.assets[0].scriptCopyId, s.copyId);
    }

    // The detail wrapped in "storyboard" and as the data itself; the histories keep the covers that are texts.
    void detailInBothShapesAndHistoryCovers() {
        StoryboardStack s;
        const WorkbenchV2StoryboardList list = await(s.repository->fetchStoryboards(s.projectId, s.copyId));
        // The detail request takes a number while a storyboard's id is a text. The dereference
        // relies on a listed storyboard having a numeric id, which a placeholder such as
        // "storyboard-pending-1" lacks.
        const qint64 id = *list.storyboards[1].numericId();
        const WorkbenchV2Storyboard wrapped = await(s.repository->fetchStoryboardDetail(s.projectId, s.copyId, id));
        StandinStoryboardSettings settings;
        settings.detailUnwrapped = true;
        // Switched only after the wrapped detail was read, so both shapes describe the same
        // storyboard on the same server and can be compared directly.
        standinSetStoryboardSettings(s.server, settings);
        const WorkbenchV2Storyboard plain = await(s.repository->fetchStoryboardDetail(s.projectId, s.copyId, id));
        // Whole storyboards are compared, so a field that the detail reader treats differently
        // from the list reader fails here without being named.
        QCOMPARE(wrapped, list.storyboards[1]);
        QCOMPARE(plain, wrapped);

        // No storyboard is passed, so the gateway has to fetch the detail as well as the
        // histories.
        const StoryboardDetailWithHistory detail =
            await(s.gateway->loadDetailWithHistory(s.projectId, s.copyId, id, std::nullopt));
        QCOMPARE(detail.historyCoverUrls.size(), 2);
        QVERIFY(detail.historyCoverUrls[0].contains(QStringLiteral("-v0.png")));
        QVERIFY(detail.historyCoverUrls[1].contains(QStringLiteral("-v1.png")));
        // Given the storyboard, only the histories are asked for.
        const int details = s.count("GET", s.base() + QLatin1Char('/') + QString::number(id));
        await(s.gateway->loadDetailWithHistory(s.projectId, s.copyId, id, wrapped));
        // Compared with the count taken just before, not with zero, because the earlier fetches in
        // this test already asked for the same path.
        QCOMPARE(s.count("GET", s.base() + QLatin1Char('/') + QString::number(id)), details);
    }

    // A storyboard generation reply without a task id fails with its text instead of being followed as task 0;
    // a shot video reply naming another project fails as a mismatch.
    void generationRepliesAreChecked() {
        StoryboardStack s;
        StandinStoryboardSettings settings;
        settings.generationReplyWithoutTask = true;
        standinSetStoryboardSettings(s.server, settings);
        StoryboardGenerationArgs args;
        args.projectId = s.projectId;
        args.scriptCopyId = s.copyId;
        args.taskMode = QStringLiteral("create");
        args.scriptVersion = 1;
        args.projectContextVersion = 1;
        args.clientMutationId = QStringLiteral("k");
        args.pointQuoteToken = QStringLiteral("t");
        // The await must stay inside the lambda: the failure is thrown there, within reach of the
        // try block in failureText.
        QCOMPARE(failureText([&] { await(s.repository->generateStoryboards(args)); }),
                 QStringLiteral("V2 storyboard generation task is missing"));
        // The request was recorded although its reply was unusable, so the last entry is the one
        // just sent.
        const Json body = standinStoryboardGenerations(s.server).back()["body"];
        QStringList keys;
        for (const auto& [key, value] : body.items())
            keys << QString::fromStdString(key);
        // Json is the ordered variant, so this checks the order of the fields as well as their
        // names, and an extra field fails too. The project and copy ids were set in the args but
        // do not belong in the body.
        QCOMPARE(keys, (QStringList{"taskMode", "scriptVersion", "projectContextVersion", "clientMutationId",
                                    "pointQuoteToken"}));

        // A 63-character hash never leaves the client.
        StoryboardVideoGenerationArgs video;
        video.projectId = s.projectId;
        video.scriptCopyId = s.copyId;
        video.storyboardId = 1;
        video.contentVersion = 1;
        video.promptVersion = 1;
        video.resolvedReferenceImagesHash = QString(63, QLatin1Char('a'));
        // The hash is one character short of the required 64, the closest length that must still
        // be refused.
        QVERIFY(failureText([&] {
                    await(s.repository->generateStoryboardVideo(video));
                }).contains(QStringLiteral("must contain 64 characters")));
    }

    // Two loads of one key, the first answered last: only the second applies; a copy switch during a load gives
    // stale; no copy gives rejected without a request.
    void keyedLoadsAreLatestWins() {
        StoryboardStack s(true);
        // The first list is held for a second and lists nothing: were it applied, the board would be empty.
        StandinFault slow;
        slow.delay = 1s;
        slow.jsonBody = QByteArray::fromStdString(envelopeBody(Json{{"list", Json::array()}}).dump());
        // Queued before either load starts and used up by one request: the first load meets the
        // held, empty reply and the second gets the ordinary list.
        s.server.faults().push("GET", s.base(), slow);
        // Wrapping the task in a SharedFuture lets the test go on without awaiting it, so both
        // loads are under way together.
        auto first = SharedFuture<KeyedLoadOutcome>::fromTask(s.loader->loadStoryboards(s.projectId));
        auto second = SharedFuture<KeyedLoadOutcome>::fromTask(s.loader->loadStoryboards(s.projectId));
        QVERIFY(waitFor([&] { return second.isDone(); }));
        QVERIFY(!first.isDone());
        QCOMPARE(second.peek(), KeyedLoadOutcome::applied);
        // Releases the held reply. Until the server clock reaches the one-second delay the first
        // load stays open, which fixes the order of the answers without real waiting.
        s.serverClock.advance(1s);
        QVERIFY(waitFor([&] { return first.isDone(); }));
        // Two requests show that the second load was not joined to the first; it went out on its
        // own and replaced it.
        QCOMPARE(s.count("GET", s.base()), 2);
        QCOMPARE(first.peek(), KeyedLoadOutcome::stale);
        // Four storyboards remain from the second load. The late reply listed none, so applying it
        // would have left zero.
        QCOMPARE(s.state().storyboards.size(), 4);
        QVERIFY(s.state().completedSteps.contains(WorkbenchStep::storyboard));
        QVERIFY(s.state().scriptLocked);

        auto switched = SharedFuture<KeyedLoadOutcome>::fromTask(s.loader->loadStoryboards(s.projectId));
        WorkbenchState other = s.state();
        // Any id other than the current copy's will do. The state is published before the load
        // gets a chance to finish, so the reply arrives for a copy that is no longer current.
        other.currentScriptCopyId = s.copyId + 1000;
        // Emptied so that a wrongly applied reply would be visible as four storyboards in the
        // check below.
        other.storyboards.clear();
        s.harness.c().publish(other);
        QVERIFY(waitFor([&] { return switched.isDone(); }));
        QCOMPARE(switched.peek(), KeyedLoadOutcome::stale);
        QVERIFY(s.state().storyboards.isEmpty());

        WorkbenchState none = s.state();
        none.currentScriptCopyId.reset();
        s.harness.c().publish(none);
        const int lists = s.count("GET", s.base());
        // Rejected means the load never began, unlike stale, where a request was sent and its
        // reply discarded. The unchanged count below confirms it.
        QCOMPARE(await(s.loader->loadStoryboards(s.projectId)), KeyedLoadOutcome::rejected);
        QCOMPARE(s.count("GET", s.base()), lists);
    }

    // A new session during a load gives stale.
    void aNewSessionDuringALoadIsStale() {
        StoryboardStack s;
        auto load = SharedFuture<KeyedLoadOutcome>::fromTask(s.loader->loadStoryboards(s.projectId));
        // Project and copy stay the same, so the new session generation is the only thing that can
        // make this load stale.
        s.harness.c().beginSessionGeneration();
        QVERIFY(waitFor([&] { return load.isDone(); }));
        QCOMPARE(load.peek(), KeyedLoadOutcome::stale);
    }

    // Two simultaneous detail requests send one; a third after completion comes from the cache while fresh and is
    // requested again once the prompt version or the hash changed.
    void detailRequestsAreSharedAndCached() {
        StoryboardStack s;
        s.loadList();
        const WorkbenchV2Storyboard storyboard = s.storyboardAt(1);
        const QString path = s.storyboardPath(storyboard);
        // Both calls start before either is waited for, so the second finds the first one's
        // request still open and shares it.
        auto one = SharedFuture<std::optional<WorkbenchV2Storyboard>>::fromTask(
            s.controller->cachedStoryboardDetail(storyboard));
        auto two = SharedFuture<std::optional<WorkbenchV2Storyboard>>::fromTask(
            s.controller->cachedStoryboardDetail(storyboard));
        QVERIFY(waitFor([&] { return one.isDone() && two.isDone(); }));
        QVERIFY(!one.hasError() && !two.hasError());
        QVERIFY(one.peek().has_value() && two.peek().has_value());
        QCOMPARE(s.count("GET", path), 1);
        QVERIFY(await(s.controller->cachedStoryboardDetail(storyboard)).has_value());
        QCOMPARE(s.count("GET", path), 1);

        // Only the prompt version differs and the id stays, so the request goes to the same path
        // and the count rises from 1 to 2. A cached detail is thus judged against the storyboard
        // the caller holds, not by id alone.
        WorkbenchV2StoryboardChanges newer;
        newer.promptVersion = 2;
        await(s.controller->cachedStoryboardDetail(storyboard.copyWith(newer)));
        QCOMPARE(s.count("GET", path), 2);
        WorkbenchV2StoryboardChanges rehashed;
        // Full length but a different value, so the hash alone causes the third request.
        rehashed.resolvedReferenceImagesHash = QString(64, QLatin1Char('f'));
        await(s.controller->cachedStoryboardDetail(storyboard.copyWith(rehashed)));
        QCOMPARE(s.count("GET", path), 3);

        // The detail with history of a cached, fresh storyboard asks for the histories only.
        const std::optional<StoryboardDetailWithHistory> detail =
            await(s.controller->loadDetailWithHistory(storyboard));
        QVERIFY(detail.has_value());
        // Still 3: the entry left by the last request counts as fresh for the unaltered
        // storyboard.
        QCOMPARE(s.count("GET", path), 3);
        QCOMPARE(s.count("GET", path + QStringLiteral("/histories")), 1);
        // A placeholder id sends nothing.
        WorkbenchV2Storyboard placeholder = storyboard;
        placeholder.id = QStringLiteral("storyboard-pending-1");
        // An id without a number gives an empty result, not a failure, so callers must handle the
        // missing value.
        QVERIFY(!await(s.controller->cachedStoryboardDetail(placeholder)).has_value());
    }

    // A detail load that ends after the project was reopened gives nothing and caches nothing: the next read asks
    // again.
    void aDetailLoadOfAnEndedSessionIsDropped() {
        StoryboardStack s;
        s.loadList();
        const WorkbenchV2Storyboard storyboard = s.storyboardAt(2);
        const QString path = s.storyboardPath(storyboard);
        auto late = SharedFuture<std::optional<WorkbenchV2Storyboard>>::fromTask(
            s.controller->cachedStoryboardDetail(storyboard));
        // Must come before the wait: the session has to end while the request is still open.
        s.harness.c().beginSessionGeneration();
        QVERIFY(waitFor([&] { return late.isDone(); }));
        QVERIFY(!late.hasError());
        // The dropped load ends normally with no value. A caller cannot tell it from a failure by
        // catching an exception.
        QVERIFY(!late.peek().has_value());
        QVERIFY(await(s.controller->cachedStoryboardDetail(storyboard)).has_value());
        // One request for the dropped load and one for the read after it. A count of 1 would mean
        // the late reply had been cached.
        QCOMPARE(s.count("GET", path), 2);
    }

    // The refusals of a shot video before anything is priced or sent.
    void shotVideoRefusals() {
        StoryboardStack s;
        s.loadList();
        const WorkbenchV2Storyboard storyboard = s.storyboardAt(1);
        WorkbenchV2StoryboardChanges shortHash;
        shortHash.resolvedReferenceImagesHash = QString(63, QLatin1Char('a'));
        const WorkbenchCommandResult<> incomplete =
            await(s.controller->generateShotVideo(storyboard.copyWith(shortHash)));
        QCOMPARE(incomplete.status, WorkbenchCommandStatus::blocked);
        QCOMPARE(incomplete.reason, std::optional(WorkbenchCommandReason::validation));
        QCOMPARE(incomplete.message, std::optional(QStringLiteral("当前分镜报价信息不完整，请刷新后重试")));
        // The refusal comes before pricing, so an incomplete storyboard costs not even a quote
        // request.
        QCOMPARE(s.count("POST", QStringLiteral("/api/mobile/v2/pricing/quote")), 0);

        // Built from the storyboard before its prompt version changes. Passing it together with
        // the newer copy below gives a request and a storyboard that disagree, which is refused as
        // outdated.
        const StoryboardVideoGenerationRequest old = buildStoryboardVideoRequest(std::nullopt, storyboard, s.copyId);
        WorkbenchV2StoryboardChanges newer;
        newer.promptVersion = 2;
        const WorkbenchCommandResult<> outdated =
            await(s.controller->generateShotVideo(storyboard.copyWith(newer), old));
        QCOMPARE(outdated.message, std::optional(QStringLiteral("当前分镜报价已失效，请刷新后重试")));

        // A dialogue regeneration is priced and queued but sends nothing.
        standinSetBalance(s.server, s.userId, 1000);
        const WorkbenchCommandResult<> dialogue =
            await(s.controller->regenerateDialogue(storyboard, QStringLiteral("[{\"line\":\"你好\"}]")));
        QCOMPARE(dialogue.status, WorkbenchCommandStatus::blocked);
        // The balance set above covers the price, so this block does not come from a lack of
        // points; the reason also differs from the validation refusal earlier in the test.
        QCOMPARE(dialogue.reason, std::optional(WorkbenchCommandReason::unknown));
        QCOMPARE(s.state().notice, QStringLiteral("后端尚未提供分镜编辑重生成"));
        QCOMPARE(standinShotVideoRequests(s.server).size(), size_t(0));
    }

    // A storyboard's draft edited, generated: priced, authorized, posted with the hash the stand-in accepts,
    // supervised to success; the reloaded list brings status done and the video into the state. A second quick
    // press is a duplicate.
    void aShotVideoRunsFromDraftToReloadedList() {
        StoryboardStack s;
        fundAndPriceOn(s.server, s.userId, s.clock);
        // Queued before the press, so that the task created by the submission finds its script
        // waiting.
        StandinTaskEngine(s.server).queueScript(StandinTaskScript::success(1));
        s.loadList();
        const WorkbenchV2Storyboard storyboard = s.storyboardAt(1);

        // Gives a changed copy of the state with the storyboard's first draft in it. The
        // controller sees none of this until the copy is published.
        WorkbenchState drafted = buildInitialStoryboardDraft(s.state(), storyboard);
        // value() returns a copy of the draft, so the edit has to be put back into the map with
        // insert below.
        StoryboardShotDraft draft = drafted.storyboardDrafts.value(storyboard.id);
        StoryboardShotDraftChanges edit;
        QList<PromptSegment> segments = draft.promptDocument().segments();
        // A recognisable opening text, looked for again at the start of the posted finalPrompt.
        segments.prepend(TextSegment{QStringLiteral("夜色更深，")});
        edit.promptDocument = StoryboardPromptDocument(segments);
        drafted.storyboardDrafts.insert(storyboard.id, draft.copyWith(edit));
        // Published before generating, because generateShotVideo is given only the storyboard and
        // must find the edited draft in the state.
        s.harness.c().publish(drafted);

        auto run = SharedFuture<WorkbenchCommandResult<>>::fromTask(s.controller->generateShotVideo(storyboard));
        // Started while the first press is unfinished. Had the first already ended, this would be
        // a new purchase and not a duplicate.
        auto again = SharedFuture<WorkbenchCommandResult<>>::fromTask(s.controller->generateShotVideo(storyboard));
        QVERIFY(waitFor([&] { return again.isDone(); }));
        QVERIFY2(!run.hasError() && !again.hasError(), qPrintable(describeException(run.error())));
        // Confirms the first run is still open at the moment the second was refused. The message
        // lists the quotes, videos and lists so far, to show how far a run that ended early had
        // got.
        QVERIFY2(!run.isDone(), qPrintable(QStringLiteral("%1 quotes %2 videos %3 lists %4")
                                               .arg(run.isDone() ? run.peek().toString() : QString())
                                               .arg(s.count("POST", QStringLiteral("/api/mobile/v2/pricing/quote")))
                                               .arg(standinShotVideoRequests(s.server).size())
                                               .arg(s.count("GET", s.base()))));
        QVERIFY2(again.peek().reason == std::optional(WorkbenchCommandReason::duplicate),
                 qPrintable(again.peek().toString()));
        // The submission must be out before the clock is moved, since the steps below are meant
        // for following the task.
        QVERIFY(waitFor([&] { return standinShotVideoRequests(s.server).size() == 1; }));
        // Advances in small steps because a later wait may be set only after the previous reply
        // arrives; one large jump could pass before it exists. At most 20 turns, or 60 seconds of
        // manual time.
        for (int turn = 0; turn < 20 && !run.isDone(); ++turn) {
            s.clock.advance(3s);
            // The result is ignored on purpose: a time-out here just means another turn, and the
            // check after the loop decides.
            waitFor([&] { return run.isDone(); }, 200ms);
        }
        QVERIFY(run.isDone());
        QVERIFY2(run.peek().isApplied(), qPrintable(run.peek().toString()));

        const Json body = standinShotVideoRequests(s.server)[0]["body"];
        QStringList keys;
        for (const auto& [key, value] : body.items())
            keys << QString::fromStdString(key);
        // An exact, ordered list again. The edited draft travels in the body next to its hash.
        QCOMPARE(keys, (QStringList{"contentVersion", "promptVersion", "resolvedReferenceImagesHash", "draftHash",
                                    "videoConfigTouched", "clientMutationId", "pointQuoteToken", "draft"}));
        QVERIFY(QString::fromStdString(body["draft"]["finalPrompt"].get<std::string>())
                    .startsWith(QStringLiteral("夜色更深，")));

        // No list is loaded by the test after the run, so the new values can only have come from
        // the reload that the run itself performs.
        const WorkbenchV2Storyboard reloaded = s.storyboardAt(1);
        QCOMPARE(reloaded.status, StoryboardStatus::done);
        QCOMPARE(reloaded.contentVersion, qint64(2));
        QVERIFY(reloaded.videoUrl.contains(QStringLiteral("-v2.mp4")));
    }
};

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// below, after the class, for the test slots to be known to Qt.
MZ_TEST(StoryboardIntegrationTest)
#include "StoryboardIntegrationTest.moc"
