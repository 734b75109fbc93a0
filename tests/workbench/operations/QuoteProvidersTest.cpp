/*
 * Tests how workbench price quotes are keyed, fetched, cached, joined, dropped and turned into
 * badge texts. Fixture puts a fake quote API, a manual clock and scripted ids into one scope; a
 * test reads or listens to a provider there, settles the pending work, then counts and inspects
 * the request bodies the fake recorded. A count taken before settling can miss a request that is
 * still on its way. Other cases call the key, scope and reader functions directly, or go through
 * the quote runner, which combines a request with the controller's state.
 */
#include "support/TestSupport.h"
#include "workbench/core/WorkbenchTestController.h"
#include "workbench/operations/FakeQuoteApi.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"

#include "features/workbench/operations/pricing/BalanceRepo.h"

#include "features/account/api/AuthSessionView.h"

#include "core/async/Detached.h"
#include "core/async/IdSource.h"
#include "core/async/ManualClock.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace std::chrono_literals;
using mz::test::CountingBalanceRepo;
using mz::test::FakeQuoteApi;

namespace {

// The order of the fields matters: scope holds raw pointers to clock and ids, so it is declared
// last and destroyed first. The fake API is given the same clock, which puts the life of a quote
// and the providers' timers on one time line.
struct Fixture {
    ManualClock clock;
    ScriptedIdSource ids;
    std::shared_ptr<FakeQuoteApi> api = std::make_shared<FakeQuoteApi>(clock);
    std::shared_ptr<CountingBalanceRepo> balance = std::make_shared<CountingBalanceRepo>();
    Scope scope{{clockProvider.overrideWithValue(&clock), timerSourceProvider.overrideWithValue(&clock),
                 balanceRepoProvider.overrideWithValue(std::shared_ptr<BalanceRepo>(balance)),
                 authSessionViewProvider.overrideWithValue(AuthSessionView()), idSourceProvider.overrideWithValue(&ids),
                 workbenchV2QuoteApiProvider.overrideWithValue(std::shared_ptr<WorkbenchV2QuoteApi>(api))}};

    // Runs three rounds because one kind of work can release the other: a drained timer may post a
    // Qt event, and handling that event may queue new work on the clock. A single round could
    // leave such work pending when the test counts requests.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            test::drain(clock);
            test::processEvents();
        }
    }
};

// Turns a shared future into a task, the form in which these tests hand it to test::await. The
// future is taken by value, so the coroutine frame keeps its own copy after the caller's temporary
// is gone.
template <class T> QCoro::Task<T> valueOf(SharedFuture<T> future) {
    co_return co_await future;
}

// Builds a complete script key whose numbers reappear in the expected scope: context version 3 as
// projectContextVersion, asset 4 as sourceAssetId. Two keys from here differ just in the idea and
// the upload until a test changes more.
ScriptGenerationQuoteKey scriptKey(const QString& idea, std::optional<qint64> upload = std::nullopt) {
    ScriptGenerationQuoteKey key;
    key.projectId = 7;
    key.contextVersion = 3;
    key.inputVersion = 2;
    key.ideaText = idea;
    key.uploadFileId = upload;
    key.referencedAssets = Json::array({Json{{"assetId", 4}, {"kind", "scene"}}});
    return key;
}

} // namespace

class QuoteProvidersTest : public QObject {
    Q_OBJECT

private slots:
    void theScriptKeyIgnoresTheIdeaText() {
        QCOMPARE(scriptKey(QStringLiteral("a")) == scriptKey(QStringLiteral("a long idea")), true);
        QCOMPARE(scriptKey(QStringLiteral("a")) == scriptKey(QStringLiteral("a"), 5), false);
        QCOMPARE(scriptKey(QStringLiteral("a"), 5) == scriptKey(QStringLiteral("  "), 5), false);
        // The referenced assets count in their creation form: an item that form drops changes nothing.
        ScriptGenerationQuoteKey more = scriptKey(QStringLiteral("a"));
        // The creation form takes no id from copyAssetId, so this item vanishes and the keys stay
        // equal. The item added next names its asset by sourceAssetId, survives the conversion and
        // makes them differ.
        more.referencedAssets.push_back(Json{{"copyAssetId", 6}, {"kind", "prop"}});
        QCOMPARE(scriptKey(QStringLiteral("a")) == more, true);
        more.referencedAssets.push_back(Json{{"sourceAssetId", 6}, {"kind", "prop"}});
        QCOMPARE(scriptKey(QStringLiteral("a")) == more, false);
        ScriptGenerationQuoteKey newer = scriptKey(QStringLiteral("a"));
        newer.contextVersion = 4;
        QCOMPARE(scriptKey(QStringLiteral("a")) == newer, false);
        // The dumped text is compared, so the order of the members is fixed as well as their
        // values. Asset 4 goes in as assetId and comes out as sourceAssetId; the idea itself is
        // not part of the scope and shows through sourceType.
        QCOMPARE(QString::fromStdString(scriptGenerationScope(scriptKey(QStringLiteral("x"), 5)).dump()),
                 QStringLiteral(R"({"type":"script_create","projectContextVersion":3,"sourceType":"idea_upload",)"
                                R"("uploadFileId":5,"referencedAssets":[{"sourceAssetId":4,"kind":"scene"}]})"));
    }

    // Typing the idea reads the same cached quote; an upload changes the source type and fetches anew.
    void typingTheIdeaDoesNotRefetch() {
        Fixture f;
        // The subscription has to stay in a local, because it keeps the provider in use until the
        // test ends. Its callback is empty since the test watches the number of requests and not
        // the values.
        Subscription watching = f.scope.listen<AsyncValue<PricingOperationSession>>(
            scriptGenerationQuoteProvider(scriptKey(QStringLiteral("a"))),
            [](const AsyncValue<PricingOperationSession>&, const AsyncValue<PricingOperationSession>&) {});
        f.settle();
        QCOMPARE(f.api->bodies.size(), 1);
        // There is no settle before these reads: ab and abc equal the key that is already loaded,
        // so the data must be there at once. If the text counted in the key, the member would
        // still be loading here.
        QVERIFY(f.scope.read(scriptGenerationQuoteProvider(scriptKey(QStringLiteral("ab")))).hasData());
        QVERIFY(f.scope.read(scriptGenerationQuoteProvider(scriptKey(QStringLiteral("abc")))).hasData());
        f.settle();
        QCOMPARE(f.api->bodies.size(), 1);
        f.scope.read(scriptGenerationQuoteProvider(scriptKey(QStringLiteral("abc"), 9)));
        f.settle();
        QCOMPARE(f.api->bodies.size(), 2);
        QVERIFY(f.api->bodies[1]["scope"]["sourceType"] == "idea_upload");
    }

    // Nothing listens: the quote stays until 30 s before its expiry, then goes, and the next read fetches anew.
    void theKeepAliveEndsThirtySecondsBeforeExpiry() {
        Fixture f;
        const auto member = scriptGenerationQuoteProvider(scriptKey(QStringLiteral("idea")));
        f.scope.read(member);
        f.settle();
        QVERIFY(f.scope.read(member).hasData());
        QCOMPARE(f.api->bodies.size(), 1);
        // The quote goes 70 s after its fetch; with the 30 s margin that means a life of 100 s.
        // Advancing 69.999 s stops 1 ms short of it, so the member still exists, and the next 1 ms
        // reaches the limit. exists is asked because a read would create the member again.
        f.clock.advance(69'999ms);
        f.settle();
        QVERIFY(f.scope.exists(member));
        f.clock.advance(1ms);
        f.settle();
        QVERIFY(!f.scope.exists(member));
        f.scope.read(member);
        f.settle();
        QCOMPARE(f.api->bodies.size(), 2);
        QVERIFY(f.api->bodies[0]["idempotencyKey"] != f.api->bodies[1]["idempotencyKey"]);
    }

    // Disposing a loading script quote cancels its request; a second read joins nothing and fetches anew.
    void aDisposedScriptQuoteCancelsItsRequest() {
        Fixture f;
        // While hang is set the fake records the body but gives no answer, which holds the member
        // in loading. The cancelled request therefore still counts among the 2 bodies at the end.
        f.api->hang = true;
        const auto member = scriptGenerationQuoteProvider(scriptKey(QStringLiteral("idea")));
        f.scope.read(member);
        f.settle();
        QVERIFY(f.scope.read(member).isLoading());
        f.scope.invalidate(member);
        f.settle();
        QCOMPARE(f.api->cancelReason, QStringLiteral("Script quote is no longer current"));
        // Has to be cleared before the next read, or the new request would hang too and the await
        // would not end.
        f.api->hang = false;
        QVERIFY(test::await(valueOf(f.scope.read(member).future)).quote().enough);
        QCOMPARE(f.api->bodies.size(), 2);
    }

    // While a script quote loads, the runner's fetch joins it instead of starting another.
    void fetchJoinsALoadingScriptQuote() {
        Fixture f;
        f.api->hang = true;
        test::ControllerHarness h;
        // A script key is put together from two places: the input version and the idea come from
        // this published state, the project and the context version from the request. If either
        // half were missing, quoteFor would not reach the script provider and there would be
        // nothing to join.
        WorkbenchState state = h.c().state();
        state.inputVersion = 2;
        state.ideaText = QStringLiteral("idea");
        h.c().publish(state);
        WorkbenchQuoteRunner runner(&h.c(), f.scope, f.clock);
        PricingOperationRequest::Options options;
        options.type = QStringLiteral("script_gen");
        options.payload = Json{{"projectContextVersion", 3}};
        const PricingOperationRequest request(PricingTask::scriptGeneration, 7, options);
        QVERIFY(runner.quoteFor(request).loading);
        bool done = false;
        // The lambda captures nothing and gets the runner, the request and the flag as arguments.
        // Parameters are kept in the coroutine frame, while captures would live in a temporary
        // closure that is destroyed at the end of this statement, with the coroutine still
        // suspended.
        runDetached(QStringLiteral("test.fetch"),
                    [](WorkbenchQuoteRunner r, PricingOperationRequest q, bool* flag) -> QCoro::Task<> {
                        co_await r.fetch(q);
                        *flag = true;
                    }(runner, request, &done));
        f.settle();
        QCOMPARE(f.api->bodies.size(), 1);
        QVERIFY(!done);
    }

    void aQuoteExpiringWithinTheMarginIsNotKept() {
        Fixture f;
        // A life of 20 s is shorter than the 30 s margin, so the keep-alive would have to end 10 s
        // before the fetch. The member goes as soon as the work settles, and the next read sends a
        // second request.
        f.api->expiresIn = 20s;
        const auto member = scriptGenerationQuoteProvider(scriptKey(QStringLiteral("idea")));
        f.scope.read(member);
        f.settle();
        QVERIFY(!f.scope.exists(member));
        f.scope.read(member);
        f.settle();
        QCOMPARE(f.api->bodies.size(), 2);
    }

    void raisingThePricingRevisionRefetches() {
        Fixture f;
        StoryboardGenerationQuoteKey key{7, 3, 4, QStringLiteral("storyboard_create")};
        Subscription watching = f.scope.listen<AsyncValue<PricingOperationSession>>(
            storyboardGenerationQuoteProvider(key),
            [](const AsyncValue<PricingOperationSession>&, const AsyncValue<PricingOperationSession>&) {});
        f.settle();
        // The listener keeps the member in use, so raising the revision makes it load again
        // without a further read.
        f.scope.read(pricingRevisionCounterProvider)->raise();
        f.settle();
        QCOMPARE(f.api->bodies.size(), 2);
        QCOMPARE(QString::fromStdString(f.api->bodies[1].dump()),
                 QStringLiteral(R"({"projectId":7,"pricingTaskKey":"storyboard_gen","scope":{"type":)"
                                R"("storyboard_create","scriptCopyId":3,"scriptVersion":4},"idempotencyKey":"id-2"})"));
    }

    // The rows cover how a scope is chosen: an asset id gives a single image, the batch flag a
    // batch, and with neither the scope falls back to storyboard_video. The pricing key follows
    // the same choice: a character gives role_gen in the first two rows and storyboard_video in
    // the last.
    void assetScopes_data() {
        QTest::addColumn<bool>("withAsset");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("key");
        // The key sets no slot and no asset version. The slot then defaults to main, while the
        // missing version is written as null and not left out. Script version 4 has no place in
        // the scope of a single image.
        QTest::newRow("single")
            << true << false
            << R"({"type":"asset_image_single","scriptCopyId":3,"assetId":8,"slotType":"main","assetVersion":null})"
            << "role_gen";
        QTest::newRow("batch of characters")
            << false << true << R"({"type":"asset_image_batch","scriptCopyId":3,"kind":"person","scriptVersion":4})"
            << "role_gen";
        QTest::newRow("neither") << false << false
                                 << R"({"type":"storyboard_video","scriptCopyId":3,"scriptVersion":4})"
                                 << "storyboard_video";
    }
    void assetScopes() {
        QFETCH(bool, withAsset);
        QFETCH(bool, batch);
        QFETCH(QString, scope);
        QFETCH(QString, key);
        AssetImageQuoteKey k;
        k.kind = WorkbenchAssetKind::character;
        k.projectId = 7;
        if (withAsset)
            k.assetId = 8;
        k.batch = batch;
        QCOMPARE(QString::fromStdString(assetImageScope(k, ResolvedScriptCopy{3, 4}).dump()), scope);
        QCOMPARE(wireKey(assetImagePricingKey(k)), key);
    }

    // Content version 0: the storyboard detail is loaded once per fetch and its versions and hash are priced.
    void aShotVideoQuoteFillsItsSnapshotFromTheStoryboard() {
        auto sources = std::make_shared<WorkbenchQuoteSources>();
        int loads = 0;
        const QString hash(64, QLatin1Char('a'));
        // The coroutine reads loads and hash through this closure, so the closure has to outlive
        // it. sources holds the closure and is declared before the scope that uses it, which makes
        // it go later.
        sources->shotVersions = [&loads, hash](qint64, qint64,
                                               qint64) -> QCoro::Task<WorkbenchQuoteSources::ShotVersions> {
            ++loads;
            co_return WorkbenchQuoteSources::ShotVersions{5, 6, hash};
        };
        Fixture f;
        // The fixture's scope does not override the quote sources, so the test builds its own from
        // the same clock, ids and API. It points into f and has to be declared after it, so that
        // it is destroyed first.
        Scope scope{
            {clockProvider.overrideWithValue(&f.clock), timerSourceProvider.overrideWithValue(&f.clock),
             idSourceProvider.overrideWithValue(&f.ids),
             workbenchV2QuoteApiProvider.overrideWithValue(std::shared_ptr<WorkbenchV2QuoteApi>(f.api)),
             workbenchQuoteSourcesProvider.overrideWithValue(std::shared_ptr<const WorkbenchQuoteSources>(sources))}};
        // The content version is left unset, so the fetch asks shotVersions, and 5, 6 and the hash
        // in the expected scope come from there. The draft has no duration and the scope omits it,
        // while the empty reference list is still written as an empty array.
        ShotVideoQuoteKey key;
        key.projectId = 7;
        key.scriptCopyId = 3;
        key.storyboardId = 9;
        key.draft = StoryboardVideoDraft{QStringLiteral("p"), false, 2, std::nullopt, {}};
        QVERIFY(test::await(valueOf(scope.read(storyboardVideoQuoteProvider(key)).future)).quote().enough);
        QCOMPARE(loads, 1);
        QCOMPARE(QString::fromStdString(f.api->bodies[0]["scope"].dump()),
                 QStringLiteral(R"({"type":"storyboard_video","scriptCopyId":3,"storyboardId":9,"contentVersion":5,)"
                                R"("promptVersion":6,"resolvedReferenceImagesHash":")") +
                     hash +
                     QStringLiteral(R"(","videoConfigTouched":false,"draft":{"finalPrompt":"p","useAutoPrompt":false,)"
                                    R"("videoModelId":2,"promptAssetRefs":[]}})"));
    }

    void aProjectWithoutAScriptCopyCannotBeQuoted() {
        auto sources = std::make_shared<WorkbenchQuoteSources>();
        // The key names no script copy, so the provider has to ask for the project's current one.
        // The empty answer must end in an error before a request is sent, which the empty list of
        // bodies confirms.
        sources->currentScriptCopyId = [](qint64) -> QCoro::Task<std::optional<qint64>> { co_return std::nullopt; };
        Fixture f;
        Scope scope{
            {workbenchV2QuoteApiProvider.overrideWithValue(std::shared_ptr<WorkbenchV2QuoteApi>(f.api)),
             idSourceProvider.overrideWithValue(&f.ids),
             workbenchQuoteSourcesProvider.overrideWithValue(std::shared_ptr<const WorkbenchQuoteSources>(sources))}};
        AssetImageQuoteKey key;
        key.projectId = 7;
        key.assetId = 4;
        try {
            test::await(valueOf(scope.read(assetGenerationQuoteProvider(key)).future));
            QFAIL("expected a refusal");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), QStringLiteral("当前项目没有可报价的剧本副本"));
        }
        QVERIFY(f.api->bodies.isEmpty());
    }

    // The asset's own quote is invalidated (a non-decimal id leaves the asset id out); other keys stay.
    void invalidatingAnAssetQuote() {
        Fixture f;
        test::ControllerHarness h;
        WorkbenchQuoteRunner runner(&h.c(), f.scope, f.clock);
        // This key has to equal the one the runner derives from the asset below. It therefore
        // repeats that asset's kind, script copy and script version, and carries no asset id.
        AssetImageQuoteKey pending;
        pending.kind = WorkbenchAssetKind::prop;
        pending.projectId = 7;
        pending.scriptCopyId = 3;
        pending.scriptVersion = 4;
        pending.slotType = QStringLiteral("main");
        // A key read from a request carries its pricing task.
        pending.pricingTask = PricingTask::propGeneration;
        // Differs from pending just in the batch flag and the missing slot. If the invalidation
        // reached too far, this listened quote would be fetched again as well and the last count
        // would be 4 instead of 3.
        AssetImageQuoteKey batch = pending;
        batch.batch = true;
        batch.slotType.reset();
        const auto noop = [](const AsyncValue<PricingOperationSession>&, const AsyncValue<PricingOperationSession>&) {};
        Subscription a =
            f.scope.listen<AsyncValue<PricingOperationSession>>(assetGenerationQuoteProvider(pending), noop);
        Subscription b = f.scope.listen<AsyncValue<PricingOperationSession>>(assetGenerationQuoteProvider(batch), noop);
        f.settle();
        QCOMPARE(f.api->bodies.size(), 2);
        WorkbenchV2Asset asset;
        asset.id = QStringLiteral("pending-prop-1");
        asset.kind = WorkbenchAssetKind::prop;
        asset.scriptCopyId = 3;
        asset.scriptVersion = 4;
        runner.invalidateAssetQuote(asset, 0);
        f.settle();
        QCOMPARE(f.api->bodies.size(), 2);
        runner.invalidateAssetQuote(asset, 7);
        f.settle();
        // Two first loads and one refetch of the pending quote make 3. The refetched scope has the
        // type storyboard_video because a key with neither an asset id nor the batch flag is
        // priced that way.
        QCOMPARE(f.api->bodies.size(), 3);
        QVERIFY(f.api->bodies[2]["scope"]["type"] == "storyboard_video");
    }

    // The shot-video reader: complete payloads give a key; a short hash or an unreadable draft gives none.
    void theShotVideoReader_data() {
        QTest::addColumn<QString>("extra");      // members added to a complete payload
        QTest::addColumn<QString>("scopeExtra"); // members priced after the identity; "none": no operation
        QTest::newRow("plain") << "{}"
                               << "{}";
        // A numeric draft hash, a flag given as text and a config version of 0 do not make the
        // payload unreadable: each is dropped, and the operation is priced like the plain one.
        QTest::newRow("flags of other types are left out")
            << R"({"draftHash":7,"videoConfigTouched":"yes","storyboardVideoConfigVersion":0})"
            << "{}";
        // The model id given as the text 12 is priced as the number 12, and the null duration is
        // left out. With a draft present, the missing touched flag and the missing auto prompt are
        // both written as false.
        QTest::newRow("draft, auto prompt absent, ids as text")
            << R"({"draftHash":"d","draft":{"finalPrompt":"p","videoModelId":"12","videoDuration":null,)"
               R"("promptAssetRefs":[{"canonicalRefKey":"r","useAsReferenceImage":true}]}})"
            << R"({"draftHash":"d","videoConfigTouched":false,"draft":{"finalPrompt":"p","useAutoPrompt":false,)"
               R"("videoModelId":12,"promptAssetRefs":[{"canonicalRefKey":"r","useAsReferenceImage":true}]}})";
        // A bad value inside the draft is not dropped like the loose flags above but refuses the
        // whole operation. 2.5 is not rounded, and in the next row a missing flag is not taken as
        // false.
        QTest::newRow("fractional duration") << R"({"draft":{"finalPrompt":"p","videoDuration":2.5}})"
                                             << "none";
        QTest::newRow("reference without its flag")
            << R"({"draft":{"finalPrompt":"p","promptAssetRefs":[{"canonicalRefKey":"r"}]}})"
            << "none";
        QTest::newRow("short hash") << R"({"resolvedReferenceImagesHash":"h"})"
                                    << "none";
    }
    void theShotVideoReader() {
        QFETCH(QString, extra);
        QFETCH(QString, scopeExtra);
        const std::string hash(64, 'h');
        Json payload{{"scriptCopyId", 3},
                     {"storyboardId", 9},
                     {"contentVersion", 5},
                     {"promptVersion", 6},
                     {"resolvedReferenceImagesHash", hash}};
        // Kept in a named value because items() merely refers to its object. Called on a temporary
        // in the loop head, it could leave the loop reading an object that is already destroyed.
        const Json added = Json::parse(extra.toStdString());
        for (const auto& [k, v] : added.items())
            payload[k] = v;
        PricingOperationRequest::Options options;
        options.type = QStringLiteral("storyboard_video");
        options.payload = payload;
        const auto key =
            storyboardVideoOperation(PricingOperationRequest(PricingTask::storyboardGeneration, 7, options));
        // The rows marked none end after this check. The return has to stay above the second
        // parse, since the word none is not JSON.
        QCOMPARE(key.has_value(), scopeExtra != QStringLiteral("none"));
        if (!key)
            return;
        Json expected{{"type", "storyboard_video"}, {"scriptCopyId", 3},  {"storyboardId", 9},
                      {"contentVersion", 5},        {"promptVersion", 6}, {"resolvedReferenceImagesHash", hash}};
        const Json priced = Json::parse(scopeExtra.toStdString());
        for (const auto& [k, v] : priced.items())
            expected[k] = v;
        QCOMPARE(QString::fromStdString(shotVideoScope(*key).dump()), QString::fromStdString(expected.dump()));
    }

    void theOtherOperationReaders() {
        PricingOperationRequest::Options storyboard;
        storyboard.type = QStringLiteral("storyboard_gen");
        storyboard.payload = Json{{"scriptCopyId", 3}, {"scriptVersion", 4}, {"type", "storyboard_retry"}};
        const auto retry =
            storyboardGenerationOperation(PricingOperationRequest(PricingTask::storyboardGeneration, 7, storyboard));
        QVERIFY(retry && *retry == (StoryboardGenerationQuoteKey{7, 3, 4, QStringLiteral("storyboard_retry")}));
        storyboard.payload["type"] = "storyboard_video";
        QVERIFY(
            !storyboardGenerationOperation(PricingOperationRequest(PricingTask::storyboardGeneration, 7, storyboard)));

        // Without a type the task's name decides the kind; a batch is named by the payload's type.
        PricingOperationRequest::Options asset;
        // No type is set in the options, so the characterGeneration task decides the kind. Script
        // version 0 is read as no version, while script copy 3 is kept.
        asset.payload = Json{{"scriptCopyId", 3}, {"scriptVersion", 0}, {"type", "asset_image_batch"}};
        const auto batch =
            assetGenerationOperation(PricingOperationRequest(PricingTask::characterGeneration, 7, asset));
        QVERIFY(batch && batch->batch);
        QCOMPARE(batch->kind, WorkbenchAssetKind::character);
        QVERIFY(batch->scriptCopyId == 3);
        QVERIFY(!batch->scriptVersion);
        // A type that is set wins over the task: prop_gen on a sceneGeneration request gives a
        // prop.
        asset.type = QStringLiteral("prop_gen");
        asset.payload = Json{{"assetId", 8}, {"slotType", "side"}};
        const auto single = assetGenerationOperation(PricingOperationRequest(PricingTask::sceneGeneration, 7, asset));
        QVERIFY(single);
        QCOMPARE(single->kind, WorkbenchAssetKind::prop);
        QCOMPARE(*single->slotType, QStringLiteral("side"));
        QVERIFY(!single->batch);
        asset.type = QStringLiteral("storyboard_gen");
        QVERIFY(!assetGenerationOperation(PricingOperationRequest(PricingTask::sceneGeneration, 7, asset)));
        asset.type = QStringLiteral("scene_gen");
        // A request of another kind just gives no key, but a slot that is not text is an error in
        // the request itself and is thrown, naming the field.
        asset.payload = Json{{"slotType", 5}};
        try {
            assetGenerationOperation(PricingOperationRequest(PricingTask::sceneGeneration, 7, asset));
            QFAIL("expected a refusal");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("slotType"));
        }

        // The script reader needs an input version in the state and a context version in the payload.
        PricingOperationRequest::Options script;
        script.type = QStringLiteral("script_gen");
        script.payload = Json{{"projectContextVersion", 3}, {"uploadFileId", 5}};
        const PricingOperationRequest request(PricingTask::scriptGeneration, 7, script);
        WorkbenchState state;
        // The payload is complete, but a default state has no input version and so there is no
        // key. The same request becomes readable once the state is filled in.
        QVERIFY(!scriptGenerationOperation(request, state));
        state.inputVersion = 2;
        state.ideaText = QStringLiteral("idea");
        const auto key = scriptGenerationOperation(request, state);
        QVERIFY(key);
        QVERIFY(key->uploadFileId == 5);
        QCOMPARE(scriptSourceType(key->ideaText, key->uploadFileId), QStringLiteral("idea_upload"));
    }

    void badgeTexts() {
        // The fields are the session, the loading flag and the failed flag. Without a price the
        // badge shows the state in place of the action's label. The action stays allowed both
        // while loading and after a failure, and the failure text invites a press to try again.
        QuoteProviderState loading{std::nullopt, true, false};
        QCOMPARE(quoteBadgeLabel(QStringLiteral("生成分镜"), loading), QStringLiteral("报价加载中…"));
        QVERIFY(quoteAllowsAction(loading));
        QuoteProviderState failed{std::nullopt, false, true};
        QCOMPARE(quoteBadgeLabel(QStringLiteral("生成分镜"), failed), QStringLiteral("报价失败，点击重试"));
        QVERIFY(quoteAllowsAction(failed));

        Fixture f;
        const auto member = storyboardGenerationQuoteProvider({7, 3, 4, QStringLiteral("storyboard_create")});
        f.scope.read(member);
        f.settle();
        QuoteProviderState ready{f.scope.read(member).value, false, false};
        QCOMPARE(quoteBadgeLabel(QStringLiteral("生成分镜"), ready), QStringLiteral("生成分镜  消耗120积分"));
        PricingQuote poor = ready.session->quote();
        poor.enough = false;
        QuoteProviderState insufficient{PricingOperationSession(ready.session->request(), poor, QStringLiteral("k"),
                                                                QStringLiteral("t"), ready.session->expiresAt()),
                                        false, false};
        QCOMPARE(quoteBadgeLabel(QStringLiteral("生成分镜"), insufficient), QStringLiteral("生成分镜  积分不足"));
        QVERIFY(!quoteAllowsAction(insufficient));
    }

    void canQuoteScriptGenerationNeedsEveryInput() {
        // The first two calls pass and each later one spoils a single input. A blank idea is
        // enough together with upload 5 but not alone, and a version of 0, the set flag or a
        // missing project id each refuses on its own.
        QVERIFY(canQuoteScriptGeneration(QStringLiteral("idea"), 1, 1, 7, false, std::nullopt));
        QVERIFY(canQuoteScriptGeneration(QStringLiteral(" "), 1, 1, 7, false, 5));
        QVERIFY(!canQuoteScriptGeneration(QStringLiteral(" "), 1, 1, 7, false, std::nullopt));
        QVERIFY(!canQuoteScriptGeneration(QStringLiteral("idea"), 0, 1, 7, false, std::nullopt));
        QVERIFY(!canQuoteScriptGeneration(QStringLiteral("idea"), 1, 1, 7, true, std::nullopt));
        QVERIFY(!canQuoteScriptGeneration(QStringLiteral("idea"), 1, 1, std::nullopt, false, std::nullopt));
    }

    // After a task: the balance is refreshed (its failure ignored), then each request's quote is fetched anew.
    void refreshAfterTaskRefreshesBalanceAndQuotes() {
        Fixture f;
        test::ControllerHarness h;
        WorkbenchQuoteRunner runner(&h.c(), f.scope, f.clock);
        PricingOperationRequest::Options options;
        options.type = QStringLiteral("storyboard_gen");
        options.payload = Json{{"scriptCopyId", 3}, {"scriptVersion", 4}, {"type", "storyboard_create"}};
        const PricingOperationRequest request(PricingTask::storyboardGeneration, 7, options);
        // The listened key has to match what the runner reads from the request: project 7, script
        // copy 3, version 4 and the payload's type. With another key the refresh would pass this
        // quote by.
        Subscription watching = f.scope.listen<AsyncValue<PricingOperationSession>>(
            storyboardGenerationQuoteProvider({7, 3, 4, QStringLiteral("storyboard_create")}),
            [](const AsyncValue<PricingOperationSession>&, const AsyncValue<PricingOperationSession>&) {});
        f.settle();
        QCOMPARE(f.api->bodies.size(), 1);
        QVERIFY(runner.quoteFor(request).session);
        test::await(runner.refreshAfterTask({request}));
        f.settle();
        QCOMPARE(f.balance->calls, 1);
        QCOMPARE(f.api->bodies.size(), 2);
    }

    // A script request without a context version goes to the legacy provider, which refuses it; a complete one is
    // priced by the script provider and authorized through the runner's refresh.
    void theRunnerRoutesByOperationKind() {
        Fixture f;
        test::ControllerHarness h;
        WorkbenchState state = h.c().state();
        state.inputVersion = 2;
        // The state is complete, context version included, and the first request is refused all
        // the same: for routing, the context version has to stand in the request's payload.
        state.contextVersion = 3;
        state.ideaText = QStringLiteral("idea");
        h.c().publish(state);
        WorkbenchQuoteRunner runner(&h.c(), f.scope, f.clock);

        PricingOperationRequest::Options legacy;
        legacy.type = QStringLiteral("script_gen");
        const PricingOperationRequest unroutable(PricingTask::scriptGeneration, 7, legacy);
        try {
            test::await(runner.fetch(unroutable));
            QFAIL("expected a refusal");
        } catch (const UnavailableFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Legacy pricing endpoint removed; use V2 pricing quote"));
        }

        PricingOperationRequest::Options complete = legacy;
        complete.payload = Json{{"projectContextVersion", 3}};
        const PricingOperationRequest request(PricingTask::scriptGeneration, 7, complete);
        const auto authorization = test::await(runner.refresh(request));
        QVERIFY(authorization);
        QCOMPARE(authorization->task, PricingTask::scriptGeneration);
        // One body in total: the refused request sent nothing and the refresh fetched once.
        QCOMPARE(f.api->bodies.size(), 1);
        QVERIFY(f.api->bodies[0]["scope"]["type"] == "script_create");
        // A fresh held session is authorized again without a fetch.
        QVERIFY(runner.quoteFor(request).session);
        QVERIFY(test::await(runner.refresh(request)));
        QCOMPARE(f.api->bodies.size(), 1);
    }
};

MZ_TEST(QuoteProvidersTest)
#include "QuoteProvidersTest.moc"
