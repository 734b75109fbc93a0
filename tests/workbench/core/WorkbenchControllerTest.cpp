// The controller's publishing path and the projection store's channels, as the steps and the page meet them.
#include "WorkbenchTestController.h"
#include "core/result/Exceptions.h"
#include "features/workbench/core/controller/WorkbenchNoticeReaction.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

using Type = WorkbenchAiTaskType;
using Status = WorkbenchAiTaskStatus;

// A state as the steps leave it: every step has data.
WorkbenchState loadedState() {
    WorkbenchState s = projectState();
    // The step tests depend on starting at assets: one moves from here to storyboard, the other
    // selects assets again and expects no header signal.
    s.currentStep = WorkbenchStep::assets;
    s.referencedAssets = {QVariantMap{{QStringLiteral("assetId"), 3}}};
    s.scriptCopies = {{5, QStringLiteral("副本"), 1, 1, false, true, true, 100}};
    // The ids matter to later tests: "s1" is the target of the running image task in
    // publishedStateCarriesTheTaskOverlay, and "c1" is the character that the generated-asset test
    // takes out and lists again.
    s.scenes = {asset(QStringLiteral("s1"), WorkbenchAssetKind::scene)};
    s.characters = {asset(QStringLiteral("c1"), WorkbenchAssetKind::character)};
    s.storyboards = {storyboard(1, StoryboardStatus::done), storyboard(2)};
    s.previewEpisodes = {ExportEpisodeOption{1, 1, QStringLiteral("第1集"), 13, false, true}};
    return s;
}

// One row of the republish table. change turns the state the controller holds into the next one to
// publish, and sent is the comma-joined list of channels that must signal, in the order header,
// script, assets, storyboard, preview. An empty string means that no channel may signal.
struct ChangeCase {
    const char* name;
    std::function<WorkbenchState(const WorkbenchState&)> change;
    const char* sent;
};

// The table is a function-local static, so it is built on first use and the returned reference
// stays valid. The _data slot and the test slot index the same vector, which is why a row number
// is enough to pass between them.
const std::vector<ChangeCase>& changeCases() {
    static const std::vector<ChangeCase> cases{
        {"the same state again", [](const WorkbenchState& s) { return s; }, ""},
        {"a copy that changes nothing", [](const WorkbenchState& s) { return s.copyWith({}); }, ""},
        {"a new title", [](const WorkbenchState& s) { return s.copyWith({.projectTitle = QStringLiteral("新")}); },
         "header"},
        {"a new idea", [](const WorkbenchState& s) { return s.copyWith({.ideaText = QStringLiteral("想法")}); },
         "script"},
        {"new referenced assets",
         [](const WorkbenchState& s) {
             // Joining the list to itself takes it from one entry to two, so this is a real change
             // of content.
             return s.copyWith({.referencedAssets = s.referencedAssets + s.referencedAssets});
         },
         "script"},
        {"an equal scene list made anew",
         [](const WorkbenchState& s) {
             // Building from iterators copies the elements into a list with storage of its own,
             // whereas copying a QList would share the old storage. The row expects the assets
             // channel to signal even though the elements are equal, so callers that rebuild a
             // list cause a signal.
             QList<WorkbenchV2Asset> scenes(s.scenes.begin(), s.scenes.end());
             return s.copyWith({.scenes = scenes});
         },
         "assets"},
        {"new storyboards reach both steps that show them",
         [](const WorkbenchState& s) {
             return s.copyWith({.storyboards = QList<WorkbenchV2Storyboard>{storyboard(9)}});
         },
         "storyboard,preview"},
        {"an aspect ratio", [](const WorkbenchState& s) { return s.copyWith({.aspectRatio = QStringLiteral("16:9")}); },
         "storyboard"},
        {"an export option",
         [](const WorkbenchState& s) {
             return s.copyWith({.selectedExport = WorkbenchExportOption{QStringLiteral("hd"), QStringLiteral("高清")}});
         },
         "preview"},
        {"a blocking task concerns the header and three steps",
         [](const WorkbenchState& s) { return s.copyWith({.blockingTask = WorkbenchBlockingTask::scriptPolishing}); },
         "header,script,assets,storyboard"},
        {"storyboard drafts concern no projection",
         [](const WorkbenchState& s) {
             return s.copyWith({.storyboardDrafts = QMap<QString, StoryboardShotDraft>{{QStringLiteral("1"), {}}}});
         },
         ""},
    };
    return cases;
}

} // namespace

// Each test builds its own harness, so no controller, store or task list carries over from one
// test to the next and they can run in any order.
class WorkbenchControllerTest : public QObject {
    Q_OBJECT

private slots:
    // Project id 0 is the draft: its state must have no project id at all, while 57 appears
    // unchanged. The values are spelled out as qint64 and optional because QtTest checks that the
    // streamed type is exactly the column's type.
    void stateBeforeAnyPublish_data() {
        QTest::addColumn<qint64>("projectId");
        QTest::addColumn<std::optional<qint64>>("stateProjectId");
        QTest::newRow("draft") << qint64(0) << std::optional<qint64>();
        QTest::newRow("saved project") << qint64(57) << std::optional<qint64>(57);
    }

    void stateBeforeAnyPublish() {
        QFETCH(qint64, projectId);
        QFETCH(std::optional<qint64>, stateProjectId);
        // The second argument leaves the harness without a projection store. Nothing has been
        // published either, so state() has only the controller's project id to go by and must
        // equal the initial state with that id filled in.
        ControllerHarness h(projectId, false);
        WorkbenchState expected = WorkbenchState::initial();
        expected.projectId = stateProjectId;
        QCOMPARE(h.c().state(), expected);
    }

    // The column holds the index of the case and the test looks the case up again, so the struct
    // with its std::function never has to be known to QtTest's meta types.
    void republishSendsOnlyWhatChanged_data() {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < changeCases().size(); ++i)
            QTest::newRow(changeCases()[i].name) << int(i);
    }

    // The first publish into a fresh store signals all five channels. That is checked and then
    // reset, so the second count belongs to the change alone. In the storyboards row, for example,
    // two boards are replaced by one and exactly "storyboard,preview" must remain.
    void republishSendsOnlyWhatChanged() {
        QFETCH(int, index);
        const ChangeCase& c = changeCases()[size_t(index)];
        ControllerHarness h;
        ChannelCounts counts;
        counts.listen(h.store());
        const WorkbenchState first = loadedState();
        h.c().publish(first);
        QCOMPARE(counts.sent(), QStringLiteral("header,script,assets,storyboard,preview"));
        counts.reset();
        // Holding the pointer keeps the old projection alive, so a new one cannot be allocated at
        // the same address and make the inequality below fail by chance.
        const WorkbenchProjectionPtr before = h.c().publishedProjection();

        // The change starts from the state the controller hands out, not from the local copy, as a
        // step would do it.
        h.c().publish(c.change(h.c().state()));
        QCOMPARE(counts.sent(), QString::fromLatin1(c.sent));
        QVERIFY(h.c().publishedProjection() != before); // every publish replaces the published projection
    }

    // Running tasks are laid over the state when it is read or projected and are not written into
    // the stored state. With one image task for "s1", storedState() stays at busy none while
    // state(), the published projection and the assets channel's projection show the marker.
    void publishedStateCarriesTheTaskOverlay() {
        ControllerHarness h;
        ChannelCounts counts;
        counts.listen(h.store());
        h.tasks = {taskRecord(Type::assetImageGeneration, Status::running, 7, 5, QStringLiteral("s1"))};
        h.c().publish(loadedState());
        QCOMPARE(h.c().storedState()->busy, WorkbenchBusy::none);
        QVERIFY(h.c().storedState()->imageGenerationTargetIds.isEmpty());
        QCOMPARE(h.c().state().busy, WorkbenchBusy::image);
        QCOMPARE(h.c().publishedProjection()->state.imageGenerationTargetIds, QSet<QString>{QStringLiteral("s1")});
        QCOMPARE(h.store().assetsProjection().imageGenerationTargetIds, QSet<QString>{QStringLiteral("s1")});

        // The same state read and published again while the task runs sends nothing new.
        counts.reset();
        h.c().publish(h.c().state());
        QCOMPARE(counts.sent(), QString());
        // The task ends: the next publish takes the markers off the assets step.
        h.tasks.clear();
        // The publish before this one passed in a state that already showed the running task. If
        // the controller had stored that overlay as its own data, busy image and the "s1" marker
        // would survive the end of the task and the checks below would fail.
        h.c().publish(h.c().state());
        QCOMPARE(counts.sent(), QStringLiteral("assets"));
        QCOMPARE(h.c().state().busy, WorkbenchBusy::none);
    }

    // selectStep() works on the store alone: it records a pending step and signals the header,
    // while the controller's state stays on assets until a step publishes the move. The test
    // follows the pending step from selection to the moment the state catches up.
    void selectedStepShowsInTheHeaderFirst() {
        ControllerHarness h;
        ChannelCounts counts;
        h.c().publish(loadedState());
        // Listening starts after the first publish, so the signals of filling the store are not
        // counted.
        counts.listen(h.store());

        h.store().selectStep(WorkbenchStep::storyboard);
        QCOMPARE(counts.sent(), QStringLiteral("header"));
        QCOMPARE(h.store().header().currentStep, WorkbenchStep::storyboard);
        QCOMPARE(counts.lastHeader.currentStepNumber(), 3);

        // A state still on the old step keeps the header on the pending one.
        h.c().publish(h.c().state().copyWith({.notice = QString()}));
        // The state just published still says assets. Without the pending step the header would
        // jump back to it here.
        QCOMPARE(h.store().header().currentStep, WorkbenchStep::storyboard);
        QCOMPARE(h.store().pendingStep(), std::optional(WorkbenchStep::storyboard));

        // The state reaches the step: the pending step is dropped, so a later step change shows again.
        h.c().publish(h.c().state().copyWith({.currentStep = WorkbenchStep::storyboard}));
        QVERIFY(!h.store().pendingStep());
        h.c().publish(h.c().state().copyWith({.currentStep = WorkbenchStep::assets}));
        QCOMPARE(h.store().header().currentStep, WorkbenchStep::assets);
    }

    void selectingTheShownStepSendsNothing() {
        ControllerHarness h;
        h.c().publish(loadedState());
        ChannelCounts counts;
        counts.listen(h.store());
        h.store().selectStep(WorkbenchStep::assets);
        QCOMPARE(counts.header, 0);
    }

    // One draft mentions the deleted asset beside another, one mentions only it and one does not
    // mention it. The reaction must clean the first two in a single publish and leave the third
    // untouched.
    void deletedLibraryAssetLeavesEveryDraft() {
        ControllerHarness h;
        WorkbenchState s = loadedState();
        s.storyboardDrafts = {{QStringLiteral("1"), draftMentioning(1, {9, 3})},
                              {QStringLiteral("2"), draftMentioning(2, {9})},
                              {QStringLiteral("3"), draftMentioning(3, {3})}};
        h.c().publish(s);
        int published = 0;
        connect(h.controller.get(), &WorkbenchController::projectionPublished, this, [&] { ++published; });

        h.c().reactToDeletedLibraryAsset(9);
        QCOMPARE(published, 1);
        // The same result has to be visible to all three readers: the controller's state, its
        // published projection and the store's copy.
        for (const WorkbenchState& seen : {h.c().state(), h.c().publishedProjection()->state, h.store().state()}) {
            for (const StoryboardShotDraft& draft : seen.storyboardDrafts)
                QVERIFY(!draft.promptDocument().mentionedSourceAssetIds().contains(9));
            QCOMPARE(seen.storyboardDrafts.value(QStringLiteral("1")).promptDocument().mentionedSourceAssetIds(),
                     QSet<qint64>{3});
            // Draft "1" goes from mentions {9, 3} to {3}. That counts as one edit, at revision 1,
            // and marks only the prompt document as changed.
            QCOMPARE(seen.storyboardDrafts.value(QStringLiteral("1")).draftRevision(), 1);
            QCOMPARE(seen.storyboardDrafts.value(QStringLiteral("1")).changedFields(),
                     QSet<StoryboardDraftField>{StoryboardDraftField::promptDocument});
            // Comparing with a freshly built draft shows that a draft without the asset is not
            // marked as edited either.
            QCOMPARE(seen.storyboardDrafts.value(QStringLiteral("3")), draftMentioning(3, {3}));
        }

        // An asset nobody mentions publishes nothing.
        h.c().reactToDeletedLibraryAsset(42);
        QCOMPARE(published, 1);
        // After the teardown the reaction does nothing (and throws nothing).
        h.c().markDisposed();
        // Asset 3 is still mentioned by drafts "1" and "3", so a controller that was not disposed
        // would publish here. The unchanged count therefore proves the disposed check.
        h.c().reactToDeletedLibraryAsset(3);
        QCOMPARE(published, 1);
    }

    // A generated asset is held beside the state until a published list contains its id, then
    // merged into that entry and forgotten. The image, image id 77 and asset version 4 come from
    // the generated asset. The description and script version 2 stay as listed.
    void generatedAssetIsMergedOnceItIsListed() {
        ControllerHarness h;
        WorkbenchState s = loadedState();
        WorkbenchV2Asset listed = asset(QStringLiteral("c1"), WorkbenchAssetKind::character);
        listed.description = QStringLiteral("列表里的描述");
        listed.isPending = true;
        listed.scriptVersion = 2;
        // loadedState() already lists "c1", which would let the merge happen at once. Emptying the
        // list makes the generated asset wait.
        s.characters = {};
        h.c().publish(s);

        WorkbenchV2Asset generated = asset(QStringLiteral("c1"), WorkbenchAssetKind::character);
        generated.mainImageUrl = QStringLiteral("https://img.example/generated.png");
        generated.mainImageId = 77;
        generated.scriptVersion = 9;
        generated.assetVersion = 4;
        generated.description = QStringLiteral("不取");
        h.c().rememberGeneratedAsset(generated, 7);
        WorkbenchV2Asset noImage = asset(QStringLiteral("c2"), WorkbenchAssetKind::character);
        // A URL made only of spaces counts as no image.
        noImage.mainImageUrl = QStringLiteral("  ");
        h.c().rememberGeneratedAsset(noImage, 7);   // neither image nor main image: ignored
        h.c().rememberGeneratedAsset(generated, 0); // the draft: ignored
        QCOMPARE(h.c().pendingGeneratedAssetCount(), 1);

        // Not listed yet: kept for a later publish.
        h.c().publish(h.c().state());
        QCOMPARE(h.c().pendingGeneratedAssetCount(), 1);

        h.c().publish(h.c().state().copyWith({.characters = QList<WorkbenchV2Asset>{listed}}));
        QCOMPARE(h.c().pendingGeneratedAssetCount(), 0);
        const WorkbenchV2Asset merged = h.c().state().characters.first();
        QCOMPARE(merged.mainImageUrl, QStringLiteral("https://img.example/generated.png"));
        QCOMPARE(merged.mainImageId, std::optional<qint64>(77));
        QCOMPARE(merged.description, QStringLiteral("列表里的描述"));
        QCOMPARE(merged.scriptVersion, std::optional<qint64>(2));
        QCOMPARE(merged.assetVersion, std::optional<qint64>(4));
        // Neither input sets this status here: the merge writes it, and it also clears the pending
        // flag that the listed asset came with.
        QCOMPARE(merged.generationStatus, QStringLiteral("generated"));
        QVERIFY(!merged.isPending);
        // The store must receive the merged entry, not the list as it was handed to publish().
        QCOMPARE(h.store().assetsProjection().characters.first(), merged);
    }

    // The preview state travels beside the workbench state in the projection. Publishing it needs
    // no new workbench state, and later publishes of the same project have to carry it along or
    // the preview would fall back to its initial state.
    void previewStateIsPublishedWithoutAStateChange() {
        ControllerHarness h;
        h.c().publish(loadedState());
        WorkbenchPreviewState preview;
        preview.projectId = 7;
        preview.status = WorkbenchPreviewLoadStatus::success;
        preview.selectedEpisodeId = 1;
        h.c().publishPreviewState(preview);
        QCOMPARE(h.c().publishedProjection()->previewState, preview);
        // A later publish of the same project keeps the preview state.
        h.c().publish(h.c().state().copyWith({.notice = QStringLiteral("x")}));
        QCOMPARE(h.c().publishedProjection()->previewState, preview);
        // A projection of another project starts from the initial preview state.
        QCOMPARE(h.c().projectionFor(8, projectState(8))->previewState, WorkbenchPreviewState());
    }

    // publish() stores the state before it looks for the store, so the failure leaves a stored
    // state but no published projection. The try block is used because the message is checked as
    // well as the type.
    void publishWithoutAStoreFailsAfterStoring() {
        ControllerHarness h(7, false);
        try {
            h.c().publish(loadedState());
            QFAIL("publish without a store must throw");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), QStringLiteral("Workbench projection store is not initialized"));
        }
        QVERIFY(h.c().storedState().has_value());
        QVERIFY(!h.c().publishedProjection());
    }

    // A second dispose() must be silent, so closed arrives once. Afterwards update() and
    // selectStep() throw instead of being ignored.
    void disposedStoreRefusesUpdates() {
        ControllerHarness h;
        int closed = 0;
        connect(&h.store(), &WorkbenchProjectionStore::closed, this, [&] { ++closed; });
        h.store().dispose();
        h.store().dispose();
        QCOMPARE(closed, 1);
        QVERIFY_THROWS_EXCEPTION(StateError, h.store().update(loadedState()));
        QVERIFY_THROWS_EXCEPTION(StateError, h.store().selectStep(WorkbenchStep::preview));
    }

    // Nothing is published here, so project id 57 and the script step come from what the store was
    // created with.
    void newStoreHoldsItsSeedProjections() {
        ControllerHarness h(57);
        QCOMPARE(h.store().scriptProjection().projectId, std::optional<qint64>(57));
        QCOMPARE(h.store().header().currentStep, WorkbenchStep::script);
    }

    void dropProjectAbandonsTheProject() {
        ControllerHarness h;
        WorkbenchState s = loadedState();
        s.storyboardDrafts = {{QStringLiteral("1"), draftMentioning(1, {9})}};
        h.c().publish(s);
        h.c().setProjectVersion(12);
        // Both counters are read first because only their growth by one matters, not their
        // absolute values. The version and the draft set above make sure that there is something
        // for dropProject() to clear.
        const int epoch = h.c().projectEpoch();
        const int createRequest = h.c().createRequestNumber();
        h.c().dropProject();
        QVERIFY(h.c().state().storyboardDrafts.isEmpty());
        QCOMPARE(h.c().projectEpoch(), epoch + 1);
        QCOMPARE(h.c().createRequestNumber(), createRequest + 1);
        QVERIFY(!h.c().projectVersion());
    }

    void noticeIsShownOnceAndEmptied() {
        ControllerHarness h;
        QStringList toasts;
        ManualUiDispatcher dispatcher;
        // The reaction refers to the toast list and the dispatcher, so it is declared after them
        // and destroyed before them. It also has to exist before the publish whose notice it
        // should show.
        WorkbenchNoticeReaction reaction(
            h.controller.get(), [&](const QString& text) { toasts << text; }, dispatcher);
        h.c().publish(loadedState().copyWith({.notice = QStringLiteral("已选择 水墨")}));
        QCOMPARE(toasts, QStringList{QStringLiteral("已选择 水墨")});
        QCOMPARE(h.c().state().notice, QStringLiteral("已选择 水墨")); // emptied only after the listener returned
        QCOMPARE(dispatcher.pendingPosts(), 1);
        // Running the posted job empties the notice in the controller's state. The toast count
        // must stay at one, so the emptied notice is not shown as a second toast.
        dispatcher.runPosted();
        QCOMPARE(h.c().state().notice, QString());
        QCOMPARE(toasts.size(), 1);

        // While an export result is on screen the notice is left for the export view.
        h.c().publish(h.c().state().copyWith({.notice = QStringLiteral("导出完成"), .exportCompleted = true}));
        // With exportCompleted set the reaction neither shows the text nor posts the job that
        // would empty it.
        QCOMPARE(dispatcher.pendingPosts(), 0);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(h.c().state().notice, QStringLiteral("导出完成"));
    }
};

MZ_TEST(WorkbenchControllerTest)
#include "WorkbenchControllerTest.moc"
