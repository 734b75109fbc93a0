// What each step screen is handed: the view records from state, drafts and model options, the bundle of the
// shown step, the preview's episode marking, and the names suggested for saved files.
#include "support/TestSupport.h"

#include "core/result/Exceptions.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/page/WorkbenchFileNames.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageMembers.h"
#include "features/workbench/page/WorkbenchStepBundles.h"

using namespace mz;

namespace {

// The name is fixed, so two of these maps compare equal exactly when their ids do.
QVariantMap reference(qint64 id) {
    return {{QStringLiteral("assetId"), id}, {QStringLiteral("name"), QStringLiteral("老船长")}};
}

WorkbenchV2Asset asset(const QString& id) {
    WorkbenchV2Asset a;
    a.id = id;
    a.name = id;
    return a;
}

// Entries start out reusable, so a marking that clears the flag is visible in a comparison with
// the input.
ExportEpisodeOption entry(qint64 id, int number, bool selected = false, bool reusable = true) {
    ExportEpisodeOption e;
    e.episodeId = id;
    e.episodeNo = number;
    e.selected = selected;
    e.reusable = reusable;
    return e;
}

// A page over project 7 whose controller published `state`.
struct BundlePage {
    std::unique_ptr<Scope> scope;
    std::shared_ptr<WorkbenchController> controller;
    std::unique_ptr<WorkbenchPageActions> actions;
    // Raised by the onNormalisingBuild callback, so a test can tell whether a build went through
    // the normalising path and how often.
    int normalisingBuilds = 0;

    // The model options are overridden with a value that is already loaded, so the first build has
    // them without waiting. The state is published before the actions are made, and build() later
    // reads the controller's current projection.
    explicit BundlePage(const WorkbenchState& state) {
        WorkbenchModelOptions options;
        WorkbenchModelOption image;
        image.modelId = 21;
        image.name = QStringLiteral("墨影");
        options.imageModels = {image};
        AsyncValue<WorkbenchModelOptions> loaded;
        loaded.kind = AsyncValue<WorkbenchModelOptions>::Kind::data;
        loaded.value = options;
        std::vector<Override> overrides = workbenchPageOverrides();
        overrides.push_back(workbenchModelOptionsProvider.overrideWithValue(loaded));
        scope = std::make_unique<Scope>(std::move(overrides));
        controller = scope->read(workbenchControllerProvider(7));
        controller->beginSessionGeneration();
        controller->resetProjectionStore();
        controller->publish(state);
        WorkbenchPageInputs inputs;
        inputs.scope = scope.get();
        inputs.projectId = [] { return std::optional<qint64>(7); };
        // The callback keeps this. The struct has a unique_ptr member and its own destructor, so
        // it can be neither copied nor moved and the pointer stays valid for as long as the
        // actions live.
        inputs.onNormalisingBuild = [this] { ++normalisingBuilds; };
        actions = std::make_unique<WorkbenchPageActions>(std::move(inputs));
    }
    // The actions hold a raw pointer to the scope and the controller was read from it, so both are
    // released before the scope is disposed.
    ~BundlePage() {
        actions.reset();
        controller.reset();
        scope->dispose();
    }
    // With a step given, the projection is replaced by one on that step and the controller's state
    // is left alone. Without one, the step of the published state decides which bundle comes out.
    WorkbenchStepBundle build(std::optional<WorkbenchStep> shown = std::nullopt) {
        WorkbenchProjectionPtr projection = controller->currentProjection();
        if (shown)
            projection = projectionOnStep(projection, *shown);
        return buildStepBundle(*actions, *projection);
    }
    WorkbenchDraftRegistry& drafts() { return *actions->drafts(); }
};

// The project id must stay 7: BundlePage reads the controller for project 7 and reports the same
// id to the actions.
WorkbenchState stateOn(WorkbenchStep step) {
    WorkbenchState state = WorkbenchState::initial();
    state.projectId = 7;
    state.currentStep = step;
    return state;
}

} // namespace

// Plain view functions such as assetsStepViewData are called with a bare state. Tests that need
// drafts, actions or model options go through BundlePage, which brings the scope these live in.
class WorkbenchStepBundleTest : public QObject {
    Q_OBJECT

private slots:
    // The script screen shows the drafts' values (seeded from the state the first time) and the model options.
    void theScriptBundleCarriesTheDraftsAndOptions() {
        WorkbenchState state = stateOn(WorkbenchStep::script);
        state.ideaText = QStringLiteral("雾夜来信");
        state.referencedAssets = {reference(3)};
        state.scriptText = QStringLiteral("第一幕");
        state.scriptTaskId = 41;
        state.scriptTaskStatus = ScriptGenerationTaskStatus::pending;
        BundlePage page(state);
        const WorkbenchStepBundle first = page.build();
        QVERIFY(std::holds_alternative<ScriptStepBundle>(first));
        const ScriptStepViewData& view = std::get<ScriptStepBundle>(first).view;
        QCOMPARE(view.ideaText, QStringLiteral("雾夜来信"));
        QCOMPARE(view.ideaReferences, QList<QVariantMap>{reference(3)});
        QCOMPARE(view.scriptDraftText, QStringLiteral("第一幕"));
        // A pending task (41) over a script that already has text shows up as a pending
        // regeneration.
        QVERIFY(view.regenerationPending);
        QVERIFY(view.modelOptions);
        QVERIFY(!view.modelOptionsLoading);
        // One build reports one normalising pass, however many drafts it seeds.
        QCOMPARE(page.normalisingBuilds, 1);
        QVERIFY(std::get<ScriptStepBundle>(first).actions.generateScript);

        // A later edit wins over the state: the draft is seeded only once.
        const WorkbenchRuntimeScope runtime = page.actions->runtimeScope();
        // Text and references are replaced together as one draft value. The empty list here is why
        // the reference to asset 3 is gone from the next view, even though the state still holds
        // it.
        page.drafts().replaceValue(WorkbenchDraftKey::of(runtime, WorkbenchDraftKind::scriptIdea),
                                   {QStringLiteral("改过的想法"), {}});
        const ScriptStepViewData again = std::get<ScriptStepBundle>(page.build()).view;
        QCOMPARE(again.ideaText, QStringLiteral("改过的想法"));
        QVERIFY(again.ideaReferences.isEmpty());
        // The script text is untouched by the edit, which went to the idea's draft alone.
        QCOMPARE(again.scriptText, QStringLiteral("第一幕"));
        // Building the script step also seeds the project title's draft, under the same runtime
        // scope.
        QVERIFY(page.drafts().isSeeded(WorkbenchDraftKey::of(runtime, WorkbenchDraftKind::projectTitle)));
    }

    void assetCountsUseTheLargerOfCountAndList_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("shown");
        QTest::newRow("count above the list") << 5 << 3 << 5;
        QTest::newRow("count of 0") << 0 << 3 << 3;
        QTest::newRow("both empty") << 0 << 0 << 0;
    }
    void assetCountsUseTheLargerOfCountAndList() {
        QFETCH(int, stored);
        QFETCH(int, listed);
        QFETCH(int, shown);
        WorkbenchState state = stateOn(WorkbenchStep::assets);
        for (int i = 0; i < listed; ++i)
            state.scenes.append(asset(QStringLiteral("s%1").arg(i)));
        // The stored count goes to scenes and props alike, but the loop fills just the scene list.
        // In the row 0, 3, 3 the scenes therefore show max(0, 3) = 3, while the props have an
        // empty list and show the stored 0.
        state.sceneCount = stored;
        state.propCount = stored;
        const AssetsStepViewData view = assetsStepViewData(state, std::nullopt, std::nullopt);
        QCOMPARE(view.sceneCount, shown);
        QCOMPARE(view.propCount, stored);
    }

    // The assets step's own values: the current copy (by id, else the first marked current), the header pill's
    // copy, when the kinds' and the footer's quotes are watched, and the busy flag of the one-click buttons.
    void theAssetsStepComputedValues_data() {
        // Every row changes one shared base: copies 30, 31 and 32 in that order, with 31 and 32
        // marked current and 31 as the current id. A copy of 0 stands for no current copy, and a
        // marked value of 0 for no marked copy number.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<qint64>("copy");
        QTest::addColumn<int>("marked");
        QTest::addColumn<bool>("kindQuotes");
        QTest::addColumn<bool>("footerQuote");
        QTest::addColumn<bool>("busy");
        // Copy 32 wins by its id although 31 is marked and comes earlier. The header pill still
        // follows the first marked copy, 31, whose copy number is 1, so the two values can point
        // at different copies.
        QTest::newRow("by id") << "id 32" << qint64(32) << 1 << true << true << false;
        QTest::newRow("unknown id") << "id 99" << qint64(31) << 1 << true << true << false;
        QTest::newRow("no id") << "no id" << qint64(31) << 1 << true << true << false;
        QTest::newRow("none current") << "none marked" << qint64(0) << 0 << false << false << false;
        // A lock on the copy switches off the kinds' quotes but leaves the footer's on. A locked
        // script, generated storyboards or a missing project switch off both.
        QTest::newRow("script-locked copy") << "copy locked" << qint64(31) << 1 << false << true << false;
        QTest::newRow("locked script") << "script locked" << qint64(31) << 1 << false << false << false;
        QTest::newRow("storyboards") << "storyboards" << qint64(31) << 1 << false << false << false;
        QTest::newRow("no project") << "no project" << qint64(31) << 1 << false << false << false;
        QTest::newRow("assets busy") << "busy" << qint64(31) << 1 << true << true << true;
        QTest::newRow("regenerating") << "regenerating" << qint64(31) << 1 << true << true << true;
    }
    void theAssetsStepComputedValues() {
        QFETCH(QString, setup);
        QFETCH(qint64, copy);
        QFETCH(int, marked);
        QFETCH(bool, kindQuotes);
        QFETCH(bool, footerQuote);
        QFETCH(bool, busy);
        WorkbenchState state = stateOn(WorkbenchStep::assets);
        // Copy 30 leads the list without being marked, so a fallback that simply took the first
        // entry would give 30 and fail the rows that expect 31.
        WorkbenchV2ScriptCopySummary first;
        first.scriptCopyId = 30;
        first.copyNo = 3;
        WorkbenchV2ScriptCopySummary marked1;
        marked1.scriptCopyId = 31;
        marked1.copyNo = 1;
        marked1.scriptVersion = 4;
        marked1.current = true;
        // Copied before the setups are applied, so "copy locked" locks copy 31 alone and 32 stays
        // unlocked.
        WorkbenchV2ScriptCopySummary marked2 = marked1;
        marked2.scriptCopyId = 32;
        marked2.copyNo = 2;
        if (setup == u"none marked")
            marked1.current = marked2.current = false;
        if (setup == u"copy locked")
            marked1.locked = true;
        state.scriptCopies = {first, marked1, marked2};
        state.currentScriptCopyId = 31;
        if (setup == u"id 32")
            state.currentScriptCopyId = 32;
        // "none marked" needs the unknown id as well as the cleared flags: with the id left at 31,
        // the lookup by id would still find a copy.
        if (setup == u"id 99" || setup == u"none marked")
            state.currentScriptCopyId = 99;
        if (setup == u"no id")
            state.currentScriptCopyId.reset();
        state.scriptLocked = setup == u"script locked";
        state.storyboardGenerated = setup == u"storyboards";
        if (setup == u"no project")
            state.projectId.reset();
        if (setup == u"busy")
            state.busy = WorkbenchBusy::assets;
        state.assetRegenerating = setup == u"regenerating";
        const AssetsStepViewData view = assetsStepViewData(state, std::nullopt, std::nullopt);
        // Both optionals are folded to 0, which no copy in the list uses as its id or number.
        QCOMPARE(view.currentCopy ? view.currentCopy->scriptCopyId : qint64(0), copy);
        QCOMPARE(view.markedCopyNo.value_or(0), marked);
        QCOMPARE(view.kindQuotesEnabled, kindQuotes);
        QCOMPARE(view.footerQuoteEnabled, footerQuote);
        QCOMPARE(view.assetsBusy, busy);
        // Generated storyboards lock the script in the view even when the state's own flag is
        // false. A lock on the copy does not.
        QCOMPARE(view.scriptLocked, setup == u"script locked" || setup == u"storyboards");
    }

    // Without a project context the assets view says nothing was chosen, and the prompt falls back to the idea.
    void theAssetsBundleWithoutAContext() {
        WorkbenchState state = stateOn(WorkbenchStep::assets);
        state.ideaText = QStringLiteral("雾夜来信");
        // The state's scriptLocked is not set here, so the locked script checked below comes from
        // the generated storyboards.
        state.storyboardGenerated = true;
        BundlePage page(state);
        const WorkbenchStepBundle bundle = page.build();
        QVERIFY(std::holds_alternative<AssetsStepBundle>(bundle));
        const AssetsStepViewData& view = std::get<AssetsStepBundle>(bundle).view;
        QCOMPARE(view.imageModelLabel, QStringLiteral("未选择模型"));
        QCOMPARE(view.videoModelLabel, QStringLiteral("未选择视频模型"));
        QCOMPARE(view.ratioLabel, QStringLiteral("未选择比例"));
        QCOMPARE(view.resolutionLabel, QStringLiteral("未选择清晰度"));
        QCOMPARE(view.videoDuration, 0);
        QVERIFY(!view.imageModelId);
        QVERIFY(!view.videoModelId);
        QVERIFY(view.scriptLocked);
        QCOMPARE(view.promptText, QStringLiteral("雾夜来信"));
        // The choices come from the loaded options and are listed even though no image model has
        // been chosen.
        QCOMPARE(view.imageModels.size(), 1);
        QCOMPARE(page.normalisingBuilds, 1);
    }

    // With a current copy the regeneration prompt has its own draft, seeded from the idea.
    void theRegenerationPromptDraftOfTheCurrentCopy() {
        WorkbenchState state = stateOn(WorkbenchStep::assets);
        state.ideaText = QStringLiteral("雾夜来信");
        state.currentScriptCopyId = 4;
        BundlePage page(state);
        // The bundle is dropped on purpose: this build is there to seed the drafts.
        page.build();
        // The key carries the script copy id, 4, next to the runtime scope and the kind, so
        // prompts of different copies are separate drafts.
        const WorkbenchDraftKey key{page.actions->runtimeScope(), 4, WorkbenchDraftKind::regenerationPrompt};
        QVERIFY(page.drafts().isSeeded(key));
        // The action is not told which copy it edits. That the next build shows the new text
        // proves it wrote to the current copy's draft.
        page.actions->assetsActions().editRegenerationPrompt(QStringLiteral("更悬疑"), {reference(9)});
        const AssetsStepViewData view = std::get<AssetsStepBundle>(page.build()).view;
        QCOMPARE(view.promptText, QStringLiteral("更悬疑"));
        QCOMPARE(view.promptReferences, QList<QVariantMap>{reference(9)});
    }

    // The state keeps the style id as text, while the view wants a number. "12" gives 12, "abc" is
    // no number, and "0" is one but is still dropped, so 0 never reaches the screen as a selected
    // style.
    void theStoryboardStyleId_data() {
        QTest::addColumn<QString>("styleId");
        QTest::addColumn<std::optional<qint64>>("shown");
        QTest::newRow("number") << "12" << std::optional<qint64>(12);
        QTest::newRow("letters") << "abc" << std::optional<qint64>();
        QTest::newRow("zero") << "0" << std::optional<qint64>();
    }
    void theStoryboardStyleId() {
        QFETCH(QString, styleId);
        QFETCH(std::optional<qint64>, shown);
        WorkbenchState state = stateOn(WorkbenchStep::storyboard);
        state.selectedStyle = SelectedStyle{styleId, QStringLiteral("水墨"), {}, {}};
        QCOMPARE(storyboardStepViewData(state, true, false).selectedStyleId, shown);
    }

    // The shown step decides the screen: storyboard shown while the state says assets.
    void theGivenStepDecidesTheScreen() {
        WorkbenchState state = stateOn(WorkbenchStep::assets);
        state.aspectRatio = QStringLiteral("16:9");
        BundlePage page(state);
        const WorkbenchStepBundle bundle = page.build(WorkbenchStep::storyboard);
        QVERIFY(std::holds_alternative<StoryboardStepBundle>(bundle));
        const StoryboardStepViewData& view = std::get<StoryboardStepBundle>(bundle).view;
        QCOMPARE(view.aspectRatio, QStringLiteral("16:9"));
        // The project's storyboard data ran the list loader, which had no copy to list: loaded, not failed.
        QVERIFY(!view.storyboardDataLoading);
        QVERIFY(!view.storyboardDataFailed);
        // Showing another step changed just the projection that was built from; the published
        // state is still on assets.
        QCOMPARE(page.controller->state().currentStep, WorkbenchStep::assets);
    }

    // The preview is built without the model options.
    void thePreviewBundle() {
        WorkbenchState state = stateOn(WorkbenchStep::preview);
        state.projectTitle = QStringLiteral("雾港");
        state.previewEpisodes = {entry(3, 1), entry(4, 2)};
        BundlePage page(state);
        const WorkbenchStepBundle bundle = page.build();
        QVERIFY(std::holds_alternative<PreviewStepBundle>(bundle));
        QCOMPARE(std::get<PreviewStepBundle>(bundle).view.projectTitle, QStringLiteral("雾港"));
        // Script and assets builds count one each; the preview must leave the counter at 0.
        QCOMPARE(page.normalisingBuilds, 0);
    }

    // When an episode is found, it alone is selected and reusable turns false on every entry. When
    // none is found, the entries come back exactly as they went in, with entry 3 still selected
    // and both still reusable.
    void markPreviewEpisodes_data() {
        QTest::addColumn<QList<ExportEpisodeOption>>("entries");
        QTest::addColumn<std::optional<qint64>>("selectedId");
        QTest::addColumn<QList<PreviewEpisode>>("previewEpisodes");
        QTest::addColumn<QList<ExportEpisodeOption>>("marked");
        const QList<ExportEpisodeOption> entries{entry(3, 1, true), entry(4, 2)};
        QTest::newRow("no entries") << QList<ExportEpisodeOption>{} << std::optional<qint64>(3)
                                    << QList<PreviewEpisode>{} << QList<ExportEpisodeOption>{};
        QTest::newRow("selected id") << entries << std::optional<qint64>(4) << QList<PreviewEpisode>{}
                                     << QList{entry(3, 1, false, false), entry(4, 2, true, false)};
        // With no selected id, the first episode of the preview's list stands in. That is id 4, so
        // entry 4 is marked even though entry 3 was selected and comes first.
        QTest::newRow("first of the preview's list")
            << entries << std::optional<qint64>() << QList<PreviewEpisode>{{4, 2}, {3, 1}}
            << QList{entry(3, 1, false, false), entry(4, 2, true, false)};
        // No entry has id 90, but the preview's list gives it episode number 1, and the entry with
        // that number is id 3.
        QTest::newRow("by the episode number")
            << entries << std::optional<qint64>(90) << QList<PreviewEpisode>{{90, 1}}
            << QList{entry(3, 1, true, false), entry(4, 2, false, false)};
        // Id 90 is neither an entry nor in the preview's list. Episode 91 is not used in its
        // place, although its number 1 would match entry 3.
        QTest::newRow("unknown everywhere")
            << entries << std::optional<qint64>(90) << QList<PreviewEpisode>{{91, 1}} << entries;
        QTest::newRow("nothing to show") << entries << std::optional<qint64>() << QList<PreviewEpisode>{}
                                         << entries;
    }
    void markPreviewEpisodes() {
        QFETCH(QList<ExportEpisodeOption>, entries);
        QFETCH(std::optional<qint64>, selectedId);
        QFETCH(QList<PreviewEpisode>, previewEpisodes);
        QFETCH(QList<ExportEpisodeOption>, marked);
        WorkbenchPreviewState preview;
        preview.selectedEpisodeId = selectedId;
        preview.episodes = previewEpisodes;
        // The qualification is needed: inside the class, the slot of the same name hides the free
        // function.
        QCOMPARE(mz::markPreviewEpisodes(entries, preview), marked);
    }

    void cleanSuggestedFileName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("plain") << "雾港 第1集.mp4"
                               << "雾港 第1集.mp4";
        QTest::newRow("slashes") << "a/b\\c.mp4"
                                 << "a_b_c.mp4";
        // The slashes give ".._.._.ssh_authorized_keys". The leading dots are then gone and the
        // inner ".." is down to a single dot, so no parent directory step is left.
        QTest::newRow("climbing") << "../../.ssh/authorized_keys"
                                  << "_._.ssh_authorized_keys";
        // Nothing is left once the dots are stripped, so the fallback name is used.
        QTest::newRow("only dots") << ".."
                                   << "export.mp4";
        QTest::newRow("hidden") << ".bashrc"
                                << "bashrc";
        // Each control character becomes one underscore. The \x01 escape ends at the dot; a hex
        // digit right after it would be read as part of the escape.
        QTest::newRow("control characters") << "a\nb\tc\x01.mp4"
                                            << "a_b_c_.mp4";
        // Windows reserves device names even with an extension, so the underscore goes in front of
        // the whole name. The next rows show that case does not matter and that numbered devices
        // count too.
        QTest::newRow("reserved") << "CON.mp4"
                                  << "_CON.mp4";
        QTest::newRow("reserved lower case") << "nul"
                                             << "_nul";
        QTest::newRow("numbered device") << "Com3.txt"
                                         << "_Com3.txt";
        // The whole part before the extension has to match a device name; merely starting with CON
        // is not enough.
        QTest::newRow("not a device") << "CONSOLE.mp4"
                                      << "CONSOLE.mp4";
        // Windows drops trailing dots and spaces from file names, so the mixed run is removed to
        // its end, not just its last character.
        QTest::newRow("trailing dots and spaces") << "片. . "
                                                  << "片";
        QTest::newRow("empty") << ""
                               << "export.mp4";
        QTest::newRow("blank") << "   "
                               << "export.mp4";
        // One underscore per forbidden character: one for the colon, then six for the run after x.
        QTest::newRow("drive and wildcards") << "C:x*?\"<>|.mp4"
                                             << "C_x______.mp4";
        // U+202E makes the text after it display from right to left, so this name would look like
        // "clipexe.doc" while being an .exe. The character is replaced and the real extension
        // shows.
        QTest::newRow("right-to-left override") << QStringLiteral("clip\u202Ecod.exe") << "clip_cod.exe";
        // The cut is taken from the stem, so the extension survives: 204 characters become 116 + 4
        // = 120.
        QTest::newRow("long") << QString(200, QLatin1Char('a')) + ".mp4" << QString(116, QLatin1Char('a')) + ".mp4";
    }
    void cleanSuggestedFileName() {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        // The fallback is the caller's argument, so the rows that expect "export.mp4" depend on
        // the value passed here.
        QCOMPARE(mz::cleanSuggestedFileName(name, QStringLiteral("export.mp4")), cleaned);
    }
};

MZ_TEST(WorkbenchStepBundleTest)
#include "WorkbenchStepBundleTest.moc"
