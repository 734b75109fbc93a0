// The shot detail editor's rules and state: the body's column widths at their edges, the history covers, the video
// config editor's view, effective values and its write of all four values, the no-model case, and the editor's
// title kept in the shot's draft both ways with the draft made after the first frame.
#include "support/TestSupport.h"

#include "StoryboardStepTestSupport.h"

#include "features/workbench/storyboard/data/StoryboardDraftStore.h"
#include "features/workbench/storyboard/ui/detail/StoryboardDetailEditorModel.h"
#include "features/workbench/storyboard/ui/detail/StoryboardDetailGeometry.h"
#include "features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"

#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/project/ModelOptionLoader.h"

#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"

// Tests the shot detail editor at three depths. Plain functions for column widths, preview kind
// and fitted settings are fed from data tables; the two editor models run against a DetailScope;
// the step's view model runs against a fake port. In the scope tests the published WorkbenchState
// is the shared ground: start() seeds it, an editor built afterwards reads it, edits go back into
// the shot's draft, and draft() reads the result. State therefore has to be published before
// inputs.state is copied or an editor is built. The metatype declaration lets a whole draft be a
// QTest column and has to stand outside any namespace.
Q_DECLARE_METATYPE(mz::StoryboardShotDraft)

using namespace mz;
using namespace mz::test;

namespace {

// An empty ratio, quality or duration list makes the model incomplete, which several tests rely
// on. Leaving out defaultDuration matters too: a fitted duration then falls to the first listed
// one.
WorkbenchModelOption detailTestModel(qint64 id, QStringList ratios, QStringList qualities, QList<int> durations,
                                     std::optional<int> defaultDuration = std::nullopt) {
    WorkbenchModelOption model;
    model.modelId = id;
    model.name = QStringLiteral("模型%1").arg(id);
    model.aspectRatios = std::move(ratios);
    model.qualities = std::move(qualities);
    model.durations = std::move(durations);
    model.defaultDuration = defaultDuration;
    return model;
}

// Models 2 and 3 share no ratio, quality or duration, so switching between them has to replace all
// three. Model 2's default of 10 is not its first duration, which lets a test tell "default" from
// "first in the list"; model 3 has no default at all.
WorkbenchModelOptions detailTestCatalogue() {
    WorkbenchModelOptions options;
    // Model 1 lacks durations: never offered.
    options.videoModels = {detailTestModel(1, {QStringLiteral("16:9")}, {QStringLiteral("720p")}, {}),
                           detailTestModel(2, {QStringLiteral("9:16"), QStringLiteral("16:9")},
                                           {QStringLiteral("720p"), QStringLiteral("1080p")}, {5, 10}, 10),
                           detailTestModel(3, {QStringLiteral("1:1")}, {QStringLiteral("480p")}, {4, 8})};
    return options;
}

// Model 2 lists these values, but 16:9 and 1080p come second in its lists and 5 is not its
// default. A fit that replaced a valid value with a fallback would show at once. The text and
// image ids are there to prove that fitting the video leaves them alone.
WorkbenchProjectContext detailTestContext() {
    WorkbenchProjectContext context;
    context.textModelId = 41;
    context.imageModelId = 42;
    context.videoModelId = 2;
    context.videoRatio = QStringLiteral("16:9");
    context.videoResolution = QStringLiteral("1080p");
    context.videoDuration = 5;
    return context;
}

// The default id 31 is the key under which DetailScope stores and looks up the draft. The final
// prompt reappears as the editor's prompt text when a draft is made from this storyboard.
WorkbenchV2Storyboard detailTestStoryboard(const QString& id = QStringLiteral("31")) {
    WorkbenchV2Storyboard s;
    s.id = id;
    s.shotNo = 1;
    s.title = QStringLiteral("雨夜港口");
    s.finalPrompt = QStringLiteral("雨夜的港口");
    s.contentVersion = 6;
    s.promptVersion = 2;
    return s;
}

// A video value left unset means the shot has no choice of its own and takes the project's. A
// draft built this way starts at revision 0, so the revision numbers in the tests count the stored
// edits.
StoryboardShotDraft detailTestDraft(std::optional<qint64> model = std::nullopt,
                                    std::optional<QString> ratio = std::nullopt,
                                    std::optional<QString> quality = std::nullopt,
                                    std::optional<qint64> duration = std::nullopt) {
    StoryboardShotDraftFields fields;
    fields.title = QStringLiteral("雨夜港口");
    fields.videoModelId = model;
    fields.videoRatio = ratio;
    fields.videoResolution = quality;
    fields.videoDuration = duration;
    return StoryboardShotDraft(fields);
}

// A priced quote of the shot video the key names.
AsyncValue<PricingOperationSession> detailTestQuote(const ShotVideoQuoteKey& key) {
    PricingOperationRequest::Options options;
    options.type = QStringLiteral("storyboard_video");
    // The payload is derived from the same key the provider was asked with, so the session
    // describes exactly the shot and settings being quoted.
    options.payload = shotVideoScope(key);
    PricingQuote quote;
    quote.task = PricingTask::storyboardGeneration;
    quote.billingTask = PricingTask::storyboardGeneration;
    // This text comes out again in the generate button's label, where the footer test expects
    // 消耗12积分.
    quote.payablePointsText = QStringLiteral("12");
    quote.enough = true;
    return asyncData(
        PricingOperationSession(PricingOperationRequest(PricingTask::storyboardGeneration, key.projectId, options),
                                quote, QStringLiteral("idem"), QStringLiteral("token"), TimePoint{}));
}

// A scope over one project controller (id 7) whose catalogue and quotes the test sets.
struct DetailScope {
    // Declared before the scope because the overrides below read it through this; members are
    // destroyed in reverse order, so the scope goes first. Tests assign options and priced before
    // they build an editor.
    AsyncValue<WorkbenchModelOptions> options = asyncData(detailTestCatalogue());
    bool priced = false;
    // The lambdas hold the address of this object, so a DetailScope has to stay where it was built
    // and must not be copied or moved.
    Scope scope{{workbenchModelOptionsProvider.overrideWith([this](Ref&) { return options; }),
                 storyboardVideoQuoteProvider.overrideWith([this](Ref&, const ShotVideoQuoteKey& key) {
                     // A default AsyncValue carries no data and counts as loading, which is how an
                     // unpriced footer is obtained.
                     return priced ? detailTestQuote(key) : AsyncValue<PricingOperationSession>{};
                 })}};

    // The first call begins a session and creates the projection store; later calls find the store
    // and skip both steps, so reading the controller again does not reset what a test has
    // published.
    WorkbenchController& controller() {
        WorkbenchController& c = *scope.read(workbenchControllerProvider(7));
        if (!c.projectionStore()) {
            c.beginSessionGeneration();
            c.resetProjectionStore();
        }
        return c;
    }
    // Copies the current state, lets the caller change the copy and publishes it whole. Fields the
    // callback does not touch keep their values, so it serves for seeding and for later changes
    // such as dropping the drafts under a living editor.
    void publish(const std::function<void(WorkbenchState&)>& change) {
        WorkbenchState state = controller().state();
        change(state);
        controller().publish(state);
    }
    // Uses project id 7, the same as the controller's key and the editors' argument. Called
    // without a draft it leaves the map alone, which is the starting point for the test where the
    // editor makes the draft itself.
    void start(std::optional<StoryboardShotDraft> draft = std::nullopt) {
        publish([&draft](WorkbenchState& state) {
            state.projectId = 7;
            state.currentScriptCopyId = 3;
            state.projectContext = detailTestContext();
            if (draft)
                state.storyboardDrafts.insert(QStringLiteral("31"), *draft);
        });
    }
    // Returns a copy taken from the state of this moment, or nullopt when shot 31 has no draft. It
    // does not follow later edits, so tests call it again after each one.
    std::optional<StoryboardShotDraft> draft() {
        const WorkbenchState state = controller().state();
        const auto found = state.storyboardDrafts.constFind(QStringLiteral("31"));
        return found == state.storyboardDrafts.cend() ? std::nullopt : std::optional(*found);
    }
};

} // namespace

// The class has no fields, and the tests build their scope or page as locals, so nothing carries
// over from one slot or data row to the next.
class StoryboardDetailEditorTest : public QObject {
    Q_OBJECT

private slots:
    void bodyColumns_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("three");
        QTest::addColumn<qreal>("script");
        QTest::addColumn<qreal>("stage");
        QTest::addColumn<qreal>("history");
        // From 1100 on, history takes 190, the stage 440, and the script the rest up to 630. So
        // 1218 gives 1218 - 190 - 440 = 588, while 1400 would leave 770 and is capped, with 140
        // unused.
        QTest::newRow("1400: script capped at 630") << 1400.0 << true << 630.0 << 440.0 << 190.0;
        QTest::newRow("1218: the 1260 dialog's body") << 1218.0 << true << 588.0 << 440.0 << 190.0;
        QTest::newRow("1100: three columns") << 1100.0 << true << 470.0 << 440.0 << 190.0;
        // Just under the limit the history column drops to 0 and the body splits 60 to 40: 1099.9
        // * 0.6 = 659.94 for the script and 439.96 for the stage.
        QTest::newRow("1099.9: two columns") << 1099.9 << false << 659.94 << 439.96 << 0.0;
        QTest::newRow("1099: two columns") << 1099.0 << false << 659.4 << 439.6 << 0.0;
        QTest::newRow("1020") << 1020.0 << false << 612.0 << 408.0 << 0.0;
        QTest::newRow("750: stage floor reached") << 750.0 << false << 450.0 << 300.0 << 0.0;
        // Forty percent of 700 would be 280, so the stage is held at 300 and the script gives up
        // the difference, 400 instead of 420. At 750 the share is exactly 300, where both rules
        // agree.
        QTest::newRow("700: stage at its floor") << 700.0 << false << 400.0 << 300.0 << 0.0;
    }
    void bodyColumns() {
        QFETCH(qreal, width);
        QFETCH(bool, three);
        QFETCH(qreal, script);
        QFETCH(qreal, stage);
        QFETCH(qreal, history);
        const StoryboardDetailColumns columns = storyboardDetailColumns(width);
        QCOMPARE(columns.threeColumns, three);
        // QCOMPARE allows doubles a tiny relative difference, so products like 1099.9 * 0.6 need
        // not match to the last bit. That tolerance vanishes at zero: a hidden history column has
        // to be exactly 0.
        QCOMPARE(columns.scriptWidth, script);
        QCOMPARE(columns.stageWidth, stage);
        QCOMPARE(columns.historyWidth, history);
    }

    void desktopFrom600AndHistoryCovers() {
        QVERIFY(!isStoryboardDetailDesktop(599));
        // A fractional width just below the limit must not be rounded up to 600.
        QVERIFY(!isStoryboardDetailDesktop(599.9));
        QVERIFY(isStoryboardDetailDesktop(600));
        QCOMPARE(storyboardDetailHistoryCovers({}), QStringList());
        // Blank URLs are skipped, so "v1", "v2" count only the shown ones.
        QCOMPARE(storyboardDetailHistoryCovers({QStringLiteral(" "), QStringLiteral("https://a/1.png"), QString(),
                                                QStringLiteral("https://a/2.png")}),
                 QStringList({QStringLiteral("https://a/1.png"), QStringLiteral("https://a/2.png")}));
    }

    void effectiveSettingsFittedToTheModel_data() {
        QTest::addColumn<StoryboardShotDraft>("draft");
        QTest::addColumn<qint64>("model");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<int>("duration");
        // Model 2 lists 16:9, 1080p and 5, so the fit has nothing to replace; the duration stays 5
        // although the model's default is 10.
        QTest::newRow("no draft values: the project's") << detailTestDraft() << qint64(2) << "16:9"
                                                        << "1080p" << 5;
        QTest::newRow("the draft's values win")
            << detailTestDraft(2, QStringLiteral("9:16"), QStringLiteral("720p"), 10) << qint64(2) << "9:16"
            << "720p" << 10;
        // The draft names only the model. The project's 16:9, 1080p and 5 are not listed by model
        // 3, so its first ratio and quality step in, and for want of a default its first duration,
        // 4.
        QTest::newRow("another model: its values, unlisted ones replaced") << detailTestDraft(3) << qint64(3) << "1:1"
                                                                           << "480p" << 4;
        // Id 9 is not in the catalogue, so model 2 is taken. The draft's 9:16 is listed and stays,
        // the missing quality comes from the project as 1080p, and 8 is not among 5 and 10, so the
        // default 10 replaces it rather than the first entry.
        QTest::newRow("a model no longer offered: the first complete one, its default duration")
            << detailTestDraft(9, QStringLiteral("9:16"), std::nullopt, 8) << qint64(2) << "9:16"
            << "1080p" << 10;
        // Model 1 is in the catalogue but has no durations, so it is passed over like an unknown
        // id. The project's values then fit model 2 unchanged.
        QTest::newRow("an incomplete model is never chosen") << detailTestDraft(1) << qint64(2) << "16:9"
                                                             << "1080p" << 5;
    }
    void effectiveSettingsFittedToTheModel() {
        QFETCH(StoryboardShotDraft, draft);
        QFETCH(qint64, model);
        QFETCH(QString, ratio);
        QFETCH(QString, quality);
        QFETCH(int, duration);
        WorkbenchState state = WorkbenchState::initial();
        state.projectContext = detailTestContext();
        state.storyboardDrafts.insert(QStringLiteral("31"), draft);
        // The draft is stored under "31" while the id is passed with spaces around it, so the
        // lookup has to trim it. Without that, the view would be loading instead of controls.
        const StoryboardVideoConfigView view =
            chooseStoryboardVideoConfigView(true, state, QStringLiteral(" 31 "), asyncData(detailTestCatalogue()));
        QCOMPARE(view.kind, StoryboardVideoConfigView::Kind::controls);
        QCOMPARE(view.fitted.videoModelId, model);
        QCOMPARE(view.fitted.videoRatio, ratio);
        QCOMPARE(view.fitted.videoResolution, quality);
        QCOMPARE(view.fitted.videoDuration, duration);
        // The other settings of the project stay.
        QCOMPARE(view.fitted.textModelId, qint64(41));
        QCOMPARE(view.fitted.imageModelId, qint64(42));
        QVERIFY(view.enabled);
    }

    void theViewChosen_data() {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QString>("storyboardId");
        QTest::addColumn<int>("options"); // 0 loading, 1 data, 2 error, 3 no complete model, 4 reloading
        QTest::addColumn<bool>("saving");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        using K = StoryboardVideoConfigView::Kind;
        // Availability is checked ahead of the rest: state, draft and options are all ready in
        // this row, yet no controls appear. The text differs from the one for a catalogue without
        // a usable model.
        QTest::newRow("not available") << false << true << "31" << 1 << false << int(K::none) << "暂无可用视频设置"
                                       << false;
        QTest::newRow("nothing published") << true << false << "31" << 1 << false << int(K::loading) << "" << false;
        QTest::newRow("blank id: the project's, disabled")
            << true << true << "  " << 1 << false << int(K::controls) << "" << false;
        // Only shot 31 gets a draft in this test. A real id without one waits as loading, unlike
        // the blank id above, which falls back to the project's settings.
        QTest::newRow("no draft") << true << true << "32" << 1 << false << int(K::loading) << "" << false;
        QTest::newRow("options loading") << true << true << "31" << 0 << false << int(K::loading) << "" << false;
        QTest::newRow("options failed") << true << true << "31" << 2 << false << int(K::error) << "" << false;
        QTest::newRow("no complete model")
            << true << true << "31" << 3 << false << int(K::none) << "暂无可用视频模型" << false;
        QTest::newRow("context saving: disabled")
            << true << true << "31" << 1 << true << int(K::controls) << "" << false;
        // Reloading still carries the earlier catalogue, so the controls stay on screen but
        // locked. Loading with no data, as in option 0, has nothing to show.
        QTest::newRow("options reloading: disabled")
            << true << true << "31" << 4 << false << int(K::controls) << "" << false;
        // The single enabled row: available, published, a draft for the id, settled options and no
        // save under way. Each disabled controls row above breaks one of these conditions.
        QTest::newRow("ready") << true << true << "31" << 1 << false << int(K::controls) << "" << true;
    }
    void theViewChosen() {
        QFETCH(bool, available);
        QFETCH(bool, published);
        QFETCH(QString, storyboardId);
        QFETCH(int, options);
        QFETCH(bool, saving);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        // Stays empty when nothing is published, which the chooser has to tell apart from a
        // published state that lacks the draft.
        std::optional<WorkbenchState> state;
        if (published) {
            state = WorkbenchState::initial();
            state->projectContext = detailTestContext();
            state->contextSaving = saving;
            state->storyboardDrafts.insert(QStringLiteral("31"), detailTestDraft());
        }
        AsyncValue<WorkbenchModelOptions> value;
        if (options == 1 || options == 4)
            value = asyncData(detailTestCatalogue());
        // Only the kind changes; the catalogue set just above stays in the value. That combination
        // is what makes this a reload rather than a first load.
        if (options == 4)
            value.kind = AsyncValue<WorkbenchModelOptions>::Kind::loading;
        if (options == 2) {
            value.kind = AsyncValue<WorkbenchModelOptions>::Kind::error;
            value.error = std::make_exception_ptr(StateError(QStringLiteral("catalogue")));
        }
        if (options == 3) {
            WorkbenchModelOptions incomplete;
            // This model lacks qualities, the shared catalogue's model 1 lacks durations, and the
            // editor test further down lacks ratios. Together they show that one empty list of any
            // of the three is enough to rule a model out.
            incomplete.videoModels = {detailTestModel(1, {QStringLiteral("16:9")}, {}, {5})};
            value = asyncData(incomplete);
        }
        const StoryboardVideoConfigView view = chooseStoryboardVideoConfigView(available, state, storyboardId, value);
        QCOMPARE(int(view.kind), kind);
        QCOMPARE(view.noneText, text);
        QCOMPARE(view.enabled, enabled);
    }

    void noCompleteModelLeavesTheSettingsAlone() {
        // An empty list has no first model: the settings come back unchanged.
        QCOMPARE(fitStoryboardVideoSettings(detailTestContext(), {}), detailTestContext());
    }

    void aChangeWritesAllFourValuesIntoTheDraft() {
        DetailScope s;
        s.start(detailTestDraft());
        QList<QString> toasts;
        StoryboardVideoConfigEditorModel editor(s.scope, 7, QStringLiteral("31"), QStringLiteral("footer"), true,
                                                [&toasts](const QString& m) { toasts << m; });
        QCOMPARE(editor.viewName(), QStringLiteral("controls"));
        // The draft holds no duration yet, so the label shows the project's 5.
        QCOMPARE(editor.controls()->durationLabel(), QStringLiteral("时长：5秒"));
        editor.controls()->chooseDuration(10);
        const std::optional<StoryboardShotDraft> draft = s.draft();
        QVERIFY(draft);
        // Only the duration was chosen; model, ratio and quality were unset in the draft and are
        // filled from the settings on view. From here on the shot no longer depends on the
        // project's values for these four.
        QCOMPARE(draft->videoModelId(), std::optional<qint64>(2));
        QCOMPARE(draft->videoRatio(), std::optional<QString>(QStringLiteral("16:9")));
        QCOMPARE(draft->videoResolution(), std::optional<QString>(QStringLiteral("1080p")));
        QCOMPARE(draft->videoDuration(), std::optional<qint64>(10));
        QVERIFY(draft->changedFields().contains(StoryboardDraftField::videoConfig));
        // The four values go in as one edit: the revision moves from 0 to 1, not to 4.
        QCOMPARE(draft->draftRevision(), qint64(1));
        // The project's own settings are never written.
        QCOMPARE(s.controller().state().projectContext->videoDuration, 5);
        // The rebuild shows the draft's value; the same choice again changes nothing.
        QCOMPARE(editor.controls()->durationLabel(), QStringLiteral("时长：10秒"));
        editor.controls()->chooseDuration(10);
        QCOMPARE(s.draft()->draftRevision(), qint64(1));
        // A model choice takes the model's first ratio and quality and its default duration.
        editor.controls()->chooseModel(3);
        QCOMPARE(s.draft()->videoModelId(), std::optional<qint64>(3));
        QCOMPARE(s.draft()->videoRatio(), std::optional<QString>(QStringLiteral("1:1")));
        // Model 3 names no default, so its first duration is stored. The 10 chosen before does not
        // survive, since model 3 lists only 4 and 8.
        QCOMPARE(s.draft()->videoDuration(), std::optional<qint64>(4));
        QVERIFY(toasts.isEmpty());
    }

    void aChangeWithoutADraftToasts() {
        DetailScope s;
        s.start(detailTestDraft());
        QList<QString> toasts;
        StoryboardVideoConfigEditorModel editor(s.scope, 7, QStringLiteral("31"), QStringLiteral("footer"), true,
                                                [&toasts](const QString& m) { toasts << m; });
        // The drafts vanish while the editor is alive. It has to follow the published state and
        // fall back to loading without being built again.
        s.publish([](WorkbenchState& state) { state.storyboardDrafts.clear(); });
        QCOMPARE(editor.viewName(), QStringLiteral("loading"));
        // Called directly because the loading view offers no controls to press; it stands for a
        // choice that arrives after the draft is gone.
        editor.change(VideoSettingsSelection{10, 2, QStringLiteral("16:9"), QStringLiteral("720p")});
        QCOMPARE(toasts, QList<QString>({QStringLiteral("分镜配置尚未加载完成")}));
        // The refused change must not create a draft as a side effect.
        QVERIFY(!s.draft());
        // A blank id ignores changes altogether.
        StoryboardVideoConfigEditorModel blank(s.scope, 7, QStringLiteral(" "), QStringLiteral("footer"), true,
                                               [&toasts](const QString& m) { toasts << m; });
        blank.change(VideoSettingsSelection{10, 2, QStringLiteral("16:9"), QStringLiteral("720p")});
        // Still the one toast from the first editor: with a blank id the change is dropped
        // silently instead of being reported as a missing draft.
        QCOMPARE(toasts.size(), 1);
    }

    void theCatalogueWithoutACompleteModelShowsNone() {
        DetailScope s;
        WorkbenchModelOptions incomplete;
        incomplete.videoModels = {detailTestModel(1, {}, {QStringLiteral("720p")}, {5})};
        // Set before the editor is built, because the override hands out whatever options holds
        // when it runs.
        s.options = asyncData(incomplete);
        s.start(detailTestDraft());
        StoryboardVideoConfigEditorModel editor(s.scope, 7, QStringLiteral("31"), QStringLiteral("footer"), true, {});
        QCOMPARE(editor.viewName(), QStringLiteral("none"));
        QCOMPARE(editor.message(), QStringLiteral("暂无可用视频模型"));
        // The controls object exists even in the none view and merely has no models, so it can be
        // asked without a null check here.
        QVERIFY(!editor.controls()->hasModels());
    }

    void theDraftIsMadeAfterTheFirstFrameOnce() {
        DetailScope s;
        s.start();
        StoryboardDetailEditorModel::Inputs inputs;
        inputs.storyboard = detailTestStoryboard();
        // A copy of the state as it is now, without a draft; the one made later reaches the editor
        // through the scope's controller.
        inputs.state = s.controller().state();
        StoryboardDetailEditorModel editor(s.scope, std::move(inputs));
        // Not during the build that found none.
        QVERIFY(!editor.hasDraft());
        // Building the editor must not write to the shared state. The draft is left to the event
        // loop, and until then the preparing text is shown.
        QVERIFY(!s.draft());
        QCOMPARE(editor.preparingText(), QStringLiteral("正在准备分镜编辑"));
        processEvents();
        QCOMPARE(editor.bootstraps(), 1);
        QVERIFY(editor.hasDraft());
        // A draft made from the storyboard is not a user's edit, so no field may count as changed.
        QVERIFY(editor.draft()->changedFields().isEmpty());
        QCOMPARE(editor.promptText(), QStringLiteral("雨夜的港口"));
        // Storing the draft publishes a new state, which the editor sees as well. A second pass
        // through the event loop shows that this does not start another bootstrap.
        processEvents();
        QCOMPARE(editor.bootstraps(), 1);
    }

    void theTitleFollowsTheDraftBothWays() {
        DetailScope s;
        StoryboardShotDraftFields fields;
        fields.title = QStringLiteral("草稿里的标题");
        s.start(StoryboardShotDraft(fields));
        StoryboardDetailEditorModel::Inputs inputs;
        inputs.storyboard = detailTestStoryboard();
        inputs.state = s.controller().state();
        StoryboardDetailEditorModel editor(s.scope, std::move(inputs));
        // The draft's unsaved title is shown, and bringing it in stores nothing.
        QCOMPARE(editor.title(), QStringLiteral("草稿里的标题"));
        // Still revision 0: filling the title field from the draft must not be taken for typing.
        QCOMPARE(s.draft()->draftRevision(), qint64(0));
        // Every keystroke is a new revision with the title recorded as changed.
        editor.editTitle(QStringLiteral("草稿里的标"));
        editor.editTitle(QStringLiteral("草稿里的标题二"));
        QCOMPARE(s.draft()->title(), QStringLiteral("草稿里的标题二"));
        QCOMPARE(s.draft()->draftRevision(), qint64(2));
        QVERIFY(s.draft()->changedFields().contains(StoryboardDraftField::title));
        // The same text again stores nothing.
        editor.editTitle(QStringLiteral("草稿里的标题二"));
        QCOMPARE(s.draft()->draftRevision(), qint64(2));
        // A title set in the draft elsewhere comes back into the field.
        StoryboardShotDraftChanges changes;
        changes.title = QStringLiteral("别处改的");
        // Saves through the controller and not through the editor, so the title the editor shows
        // next can only have come from the published state.
        saveStoryboardDraft(s.controller(), QStringLiteral("31"), s.draft()->copyWith(changes));
        QCOMPARE(editor.title(), QStringLiteral("别处改的"));
        // One step, from 2 to 3, for the outside save alone. If the editor wrote the incoming
        // title back as an edit of its own, this would be 4.
        QCOMPARE(s.draft()->draftRevision(), qint64(3));
    }

    void thePreviewChoice_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        using K = StoryboardDetailPreviewKind;
        QTest::newRow("video") << "https://cdn/a.mp4"
                               << "https://cdn/a.png" << int(StoryboardStatus::done) << int(K::player);
        // A URL of blanks counts as missing, so the choice moves on to the cover. The row above
        // has both URLs, and there the video wins.
        QTest::newRow("blank video, cover") << "  "
                                            << "https://cdn/a.png" << int(StoryboardStatus::done) << int(K::cover);
        QTest::newRow("nothing, generating") << ""
                                             << "" << int(StoryboardStatus::generating) << int(K::placeholder);
        // The blank cover is treated like an empty one. Together with the generating row it shows
        // that the status does not alter the kind: both end at the placeholder.
        QTest::newRow("nothing, failed") << ""
                                         << " " << int(StoryboardStatus::failed) << int(K::placeholder);
    }
    void thePreviewChoice() {
        QFETCH(QString, video);
        QFETCH(QString, cover);
        QFETCH(int, status);
        QFETCH(int, kind);
        WorkbenchV2Storyboard s = detailTestStoryboard();
        s.videoUrl = video;
        s.coverUrl = cover;
        s.status = StoryboardStatus(status);
        QCOMPARE(int(storyboardDetailPreviewKind(s)), kind);
    }

    void theFooterWhileSubmitting_data() {
        QTest::addColumn<bool>("priced");
        QTest::newRow("quote loading: nothing to press") << false;
        QTest::newRow("priced: one submission at a time") << true;
    }
    void theFooterWhileSubmitting() {
        QFETCH(bool, priced);
        DetailScope s;
        s.priced = priced;
        s.start(detailTestDraft());
        // Holds the submission open until the test completes it, so the state in between can be
        // checked. The shared pointer keeps one promise for the test and the callback.
        auto gate = std::make_shared<SharedPromise<WorkbenchCommandResult<>>>();
        int calls = 0;
        StoryboardDetailEditorModel::Inputs inputs;
        inputs.storyboard = detailTestStoryboard();
        inputs.state = s.controller().state();
        inputs.onGenerate =
            [gate, &calls](WorkbenchV2Storyboard,
                           std::optional<StoryboardVideoGenerationRequest>) -> QCoro::Task<WorkbenchCommandResult<>> {
            ++calls;
            co_return co_await gate->future();
        };
        StoryboardDetailEditorModel editor(s.scope, std::move(inputs));
        QCOMPARE(editor.generateEnabled(), priced);
        // A quote that is still loading shows as busy, so the unpriced row starts disabled and
        // busy, and the priced row the other way round.
        QCOMPARE(editor.generateBusy(), !priced);
        editor.generate();
        // With a price, the first call is still waiting on the gate, so this one has to be ignored
        // and the count stays 1. Without a price both are refused and it stays 0.
        editor.generate();
        QCOMPARE(calls, priced ? 1 : 0);
        // The unpriced row submitted nothing, so there is no gate to open and no submitting state
        // to look at.
        if (!priced)
            return;
        QCOMPARE(editor.generateLabel(), QStringLiteral("提交中..."));
        // While the submission runs the settings give way to the none view, so the values being
        // submitted cannot be changed from there.
        QCOMPARE(editor.videoConfig()->viewName(), QStringLiteral("none"));
        QVERIFY(editor.generateBusy());
        QVERIFY(!editor.generateEnabled());
        // Opening the gate lets the waiting callback finish; the events processed next give the
        // editor its turn to leave the submitting state before the checks.
        gate->complete(WorkbenchCommandResult<>::applied());
        processEvents();
        QVERIFY(!editor.submitting());
        QCOMPARE(editor.generateLabel(), QStringLiteral("生视频  消耗12积分"));
        QCOMPARE(editor.videoConfig()->viewName(), QStringLiteral("controls"));
        QVERIFY(editor.generateEnabled());
    }

    // The step's open-detail: the loading frame while the detail loads, refused shots never show it, and a dialog
    // closed meanwhile opens nothing when the detail arrives.
    void theDetailLoadsBehindItsFrame() {
        StepModelPage page;
        StoryboardStepViewModel model;
        // Shot 12 has a queued task, which is why its detail is refused below while shot 11's
        // opens.
        page.tasks = {stepModelQueued("12")};
        StoryboardStepPort port = page.port();
        SharedPromise<std::optional<StoryboardDetailWithHistory>> pending;
        // Captures the promise by reference and reads it when called. Assigning a new promise to
        // pending later therefore redirects the next load without touching the port again.
        port.forwarders.loadDetail = [&pending](qint64) -> QCoro::Task<std::optional<StoryboardDetailWithHistory>> {
            co_return co_await pending.future();
        };
        model.setInputs(stepModelView({stepModelStoryboard("11", 1, 1), stepModelStoryboard("12", 1, 2)}), page.tasks,
                        port);
        int changes = 0;
        connect(&model, &StoryboardStepViewModel::dialogsChanged, this, [&changes] { ++changes; });
        model.openDetail(QStringLiteral("12"));
        QVERIFY(!model.detailLoading());
        // A refusal is silent: no loading flag and no dialogsChanged, so the view has no reason to
        // redraw.
        QCOMPARE(changes, 0);
        model.openDetail(QStringLiteral("11"));
        QVERIFY(model.detailLoading());
        QVERIFY(!model.detailOpen());
        // Escape closes the loading frame; the late detail opens nothing.
        QVERIFY(model.closeTopDialog());
        QVERIFY(!model.detailLoading());
        // The answer arrives after the frame was closed. The model has to recognise that nobody
        // waits for it any more and leave the dialog shut.
        pending.complete(std::optional(StoryboardDetailWithHistory{stepModelStoryboard("11", 1, 1), {}}));
        processEvents();
        QVERIFY(!model.detailOpen());
        // Asked again, it opens once the detail is there.
        SharedPromise<std::optional<StoryboardDetailWithHistory>> second;
        // The first promise is already complete and would answer at once. Copies of a
        // SharedPromise share their state, so completing second below answers the load that waits
        // on pending.
        pending = second;
        model.openDetail(QStringLiteral("11"));
        QVERIFY(model.detailLoading());
        second.complete(std::optional(StoryboardDetailWithHistory{stepModelStoryboard("11", 1, 1), {}}));
        processEvents();
        QVERIFY(!model.detailLoading());
        QVERIFY(model.detailOpen());
    }
};

MZ_TEST(StoryboardDetailEditorTest)
#include "StoryboardDetailEditorTest.moc"
