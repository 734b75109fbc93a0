// The workbench state as a value: copies with clear flags, opening from a snapshot, the completed-steps rules,
// the asset merge, and the task markers laid over and taken off.
#include "WorkbenchTestValues.h"
#include "features/workbench/core/model/WorkbenchProjection.h"
#include "features/workbench/core/session/WorkbenchOpenOutcome.h"
#include "features/workbench/core/session/WorkbenchRuntimeScope.h"
#include "support/TestSupport.h"

#include <QTest>

// Lets the enum travel through a QTest data column in runtimeScope_data. The macro specialises a
// Qt template, so it has to stand outside the namespaces.
Q_DECLARE_METATYPE(mz::WorkbenchRuntimeScopeKind)

using namespace mz;
using namespace mz::test;

namespace {

using Type = WorkbenchAiTaskType;
using WorkbenchStateStatus = WorkbenchAiTaskStatus;

// Gives a value to each nullable field that has a clear flag in the copy cases. If one of them
// were empty here, its clear case would pass even when the flag did nothing.
WorkbenchState fullState() {
    WorkbenchState s = projectState();
    s.blockingTask = WorkbenchBlockingTask::scriptGeneration;
    s.busy = WorkbenchBusy::script;
    s.scriptTaskId = 11;
    s.scriptTaskStatus = ScriptGenerationTaskStatus::running;
    s.inputFile = WorkbenchInputFile{3, QStringLiteral("剧本.txt"), 120, std::nullopt};
    s.inputVersion = 4;
    s.narratorVoiceDescription = QStringLiteral("沉稳的旁白");
    s.storyboardTaskId = 21;
    s.selectedStyle = SelectedStyle{QStringLiteral("s1"), QStringLiteral("水墨"), QStringLiteral("国风"), {}};
    s.ideaText = QStringLiteral("一个想法");
    s.scenes = {asset(QStringLiteral("a1"), WorkbenchAssetKind::scene)};
    s.completedSteps = {WorkbenchStep::script};
    return s;
}

// One row for copyWith. The expected state is the base state with a small edit applied, and whole
// states are compared, so a field that changes by accident fails the row as well.
struct CopyCase {
    const char* name;
    // Members left out of the initialiser keep their defaults, which copyWith reads as no change.
    // Designated initialisers must follow the declaration order of the members, which fixes the
    // order in which a row can name them.
    WorkbenchStateChanges changes;
    std::function<void(WorkbenchState&)> expect;
};

// The table is built on the first call and kept, so the index stored by copyWith_data finds the
// same row again in copyWith. Each nullable field is tested with its flag alone and with flag and
// value together, where the flag has to win.
const std::vector<CopyCase>& copyCases() {
    // These are real values and differ from the ones in fullState. In a row where the flag should
    // win, a lost flag would show up as style s2 or file b.md in place of an empty field.
    static const SelectedStyle otherStyle{QStringLiteral("s2"), QStringLiteral("赛博"), QStringLiteral("自定义"), {}};
    static const WorkbenchInputFile otherFile{9, QStringLiteral("b.md"), 1, std::nullopt};
    static const std::vector<CopyCase> cases{
        {"nothing given keeps every field", {}, [](WorkbenchState&) {}},
        {"none for blockingTask keeps it", {.blockingTask = std::nullopt}, [](WorkbenchState&) {}},
        {"a value replaces blockingTask",
         {.blockingTask = WorkbenchBlockingTask::export_},
         [](WorkbenchState& e) { e.blockingTask = WorkbenchBlockingTask::export_; }},
        {"clearBlockingTask", {.clearBlockingTask = true}, [](WorkbenchState& e) { e.blockingTask.reset(); }},
        {"clearBlockingTask wins over export",
         {.blockingTask = WorkbenchBlockingTask::export_, .clearBlockingTask = true},
         [](WorkbenchState& e) { e.blockingTask.reset(); }},
        {"clearScriptTask empties id and status",
         {.clearScriptTask = true},
         [](WorkbenchState& e) {
             // One flag empties both fields, so task id 11 and its running status go together and
             // no status is left behind without its task.
             e.scriptTaskId.reset();
             e.scriptTaskStatus.reset();
         }},
        {"clearScriptTask wins over both values",
         {.scriptTaskId = 99, .scriptTaskStatus = ScriptGenerationTaskStatus::pending, .clearScriptTask = true},
         [](WorkbenchState& e) {
             // The flag beats both values at once: neither the new 99 with pending nor the old 11
             // with running survives.
             e.scriptTaskId.reset();
             e.scriptTaskStatus.reset();
         }},
        {"clearInputFile", {.clearInputFile = true}, [](WorkbenchState& e) { e.inputFile.reset(); }},
        {"clearInputFile wins over a file",
         {.inputFile = otherFile, .clearInputFile = true},
         [](WorkbenchState& e) { e.inputFile.reset(); }},
        {"clearInputVersion", {.clearInputVersion = true}, [](WorkbenchState& e) { e.inputVersion.reset(); }},
        {"clearInputVersion wins over a version",
         {.inputVersion = 8, .clearInputVersion = true},
         [](WorkbenchState& e) { e.inputVersion.reset(); }},
        {"clearNarratorVoiceDescription",
         {.clearNarratorVoiceDescription = true},
         [](WorkbenchState& e) { e.narratorVoiceDescription.reset(); }},
        {"clearNarratorVoiceDescription wins over a text",
         {.narratorVoiceDescription = QStringLiteral("新"), .clearNarratorVoiceDescription = true},
         [](WorkbenchState& e) { e.narratorVoiceDescription.reset(); }},
        {"clearStoryboardTaskId",
         {.clearStoryboardTaskId = true},
         [](WorkbenchState& e) { e.storyboardTaskId.reset(); }},
        {"clearStoryboardTaskId wins over an id",
         {.storyboardTaskId = 5, .clearStoryboardTaskId = true},
         [](WorkbenchState& e) { e.storyboardTaskId.reset(); }},
        {"clearSelectedStyle", {.clearSelectedStyle = true}, [](WorkbenchState& e) { e.selectedStyle.reset(); }},
        {"clearSelectedStyle wins over a style",
         {.selectedStyle = otherStyle, .clearSelectedStyle = true},
         [](WorkbenchState& e) { e.selectedStyle.reset(); }},
        {"a flag leaves the other nullable fields",
         {.clearInputFile = true},
         [](WorkbenchState& e) { e.inputFile.reset(); }},
        {"values replace texts, flags and lists",
         {.notice = QStringLiteral("已选择 水墨"), .scenes = QList<WorkbenchV2Asset>{}, .exportCompleted = true},
         [](WorkbenchState& e) {
             e.notice = QStringLiteral("已选择 水墨");
             // An empty list is a value and not an absence. It replaces the one scene of
             // fullState, while lists that were not given are kept.
             e.scenes.clear();
             e.exportCompleted = true;
         }},
    };
    return cases;
}

// One row for the rules that complete a step or take it back. The method in apply gets a const
// state and returns a new one, and expect describes the whole difference between the two.
struct StepRuleCase {
    const char* name;
    std::function<WorkbenchState()> state;
    std::function<WorkbenchState(const WorkbenchState&)> apply;
    std::function<void(WorkbenchState&)> expect;
};

// Replaces the completed steps as a whole, so a row starts with exactly the steps it names,
// whatever projectState put there.
WorkbenchState stateWithSteps(WorkbenchStepSet steps) {
    WorkbenchState s = projectState();
    s.completedSteps = std::move(steps);
    return s;
}

// Script, assets and storyboard each depend on their own data: a non-blank text, a listed or
// counted asset, a done storyboard. The rows also start with other steps completed, to show that a
// rule leaves those as they are.
const std::vector<StepRuleCase>& stepRuleCases() {
    using Step = WorkbenchStep;
    // These lists are static so that the lambdas in the table can use them without a capture. The
    // lambdas run after this function has returned, when ordinary locals would be gone.
    static const QList<WorkbenchV2Asset> noAssets;
    static const QList<WorkbenchV2Asset> oneCharacter{asset(QStringLiteral("c1"), WorkbenchAssetKind::character)};
    // One done storyboard among unfinished ones is enough to complete the step. The next list puts
    // a failed one in its place, to show that failed does not count as done.
    static const QList<WorkbenchV2Storyboard> oneDone{storyboard(1), storyboard(2, StoryboardStatus::done)};
    static const QList<WorkbenchV2Storyboard> noneDone{storyboard(1), storyboard(2, StoryboardStatus::failed)};
    static const std::vector<StepRuleCase> cases{
        {"a committed script text completes the script step", [] { return stateWithSteps({Step::assets}); },
         [](const WorkbenchState& s) { return s.withScriptText(QStringLiteral(" 第一集 ")); },
         [](WorkbenchState& e) {
             // The text is kept with its surrounding spaces, both as the current and as the
             // committed text. Trimming matters for the question of blank or not, and does not
             // alter what is stored.
             e.scriptText = QStringLiteral(" 第一集 ");
             e.committedScriptText = QStringLiteral(" 第一集 ");
             e.completedSteps.insert(Step::script);
         }},
        {"a blank script text takes the script step back",
         [] {
             // Starts with both steps completed, so the row shows that losing the script does not
             // take the assets step with it.
             return stateWithSteps({Step::script, Step::assets});
         },
         [](const WorkbenchState& s) { return s.withScriptText(QStringLiteral(" \n\t")); },
         [](WorkbenchState& e) {
             // White space alone counts as blank for the step, yet it is still stored as it was
             // given instead of being turned into an empty text.
             e.scriptText = QStringLiteral(" \n\t");
             e.committedScriptText = QStringLiteral(" \n\t");
             e.completedSteps.erase(Step::script);
         }},
        {"a finished script generation completes the script step", [] { return stateWithSteps({}); },
         [](const WorkbenchState& s) { return s.withCompletedStep(Step::script); },
         [](WorkbenchState& e) { e.completedSteps.insert(Step::script); }},
        {"a finished extraction or a created asset completes the assets step",
         [] { return stateWithSteps({Step::script}); },
         [](const WorkbenchState& s) { return s.withCompletedStep(Step::assets); },
         [](WorkbenchState& e) { e.completedSteps.insert(Step::assets); }},
        {"a listed asset completes the assets step", [] { return stateWithSteps({Step::script}); },
         [](const WorkbenchState& s) { return s.withCurrentCopyAssets(noAssets, oneCharacter, noAssets, 0, 0, 0); },
         [](WorkbenchState& e) {
             // The list alone completes the step. All three counts are passed as 0, and the
             // character count is not raised to match the one character in the list.
             e.characters = oneCharacter;
             e.completedSteps.insert(Step::assets);
         }},
        {"a reported count alone completes the assets step", [] { return stateWithSteps({Step::script}); },
         [](const WorkbenchState& s) { return s.withCurrentCopyAssets(noAssets, noAssets, noAssets, 0, 0, 1); },
         [](WorkbenchState& e) {
             // The last argument is the prop count. With three empty lists and a count of 1 the
             // step is complete, so a count can stand in for assets that are not listed yet.
             e.propCount = 1;
             e.completedSteps.insert(Step::assets);
         }},
        {"no assets and no counts take the assets step back",
         [] {
             // Fills both the list and the count, because either one would keep the step
             // completed. Both have to become empty before the step is taken back.
             WorkbenchState s = stateWithSteps({Step::script, Step::assets});
             s.characters = oneCharacter;
             s.characterCount = 1;
             return s;
         },
         [](const WorkbenchState& s) { return s.withCurrentCopyAssets(noAssets, noAssets, noAssets, 0, 0, 0); },
         [](WorkbenchState& e) {
             e.characters.clear();
             e.characterCount = 0;
             e.completedSteps.erase(Step::assets);
         }},
        {"a done storyboard completes the storyboard step",
         [] {
             return stateWithSteps({Step::script, Step::assets});
         },
         [](const WorkbenchState& s) { return s.withCurrentCopyStoryboards(oneDone); },
         [](WorkbenchState& e) {
             // Storyboard 1 is not done and storyboard 2 is, which is enough here. The two flags
             // for locking and generation are not touched by this method.
             e.storyboards = oneDone;
             e.completedSteps.insert(Step::storyboard);
         }},
        {"storyboards none of them done take the storyboard step back and lock nothing",
         [] {
             return stateWithSteps({Step::script, Step::storyboard});
         },
         [](const WorkbenchState& s) { return s.withCurrentCopyStoryboards(noneDone); },
         [](WorkbenchState& e) {
             // The lock and generated flags are missing from the expected changes on purpose of
             // comparison: the same list passed to withLoadedStoryboards sets them both.
             e.storyboards = noneDone;
             e.completedSteps.erase(Step::storyboard);
         }},
        {"loaded storyboards lock the script and mark storyboards generated",
         [] {
             return stateWithSteps({Step::script, Step::storyboard});
         },
         [](const WorkbenchState& s) { return s.withLoadedStoryboards(noneDone); },
         [](WorkbenchState& e) {
             // The flags and the step follow different questions. A list that is not empty sets
             // both flags, while the step needs a done storyboard, so a state can be marked as
             // generated with the storyboard step open.
             e.storyboards = noneDone;
             e.completedSteps.erase(Step::storyboard);
             e.scriptLocked = true;
             e.storyboardGenerated = true;
         }},
        {"loaded done storyboards also complete the storyboard step", [] { return stateWithSteps({Step::script}); },
         [](const WorkbenchState& s) { return s.withLoadedStoryboards(oneDone); },
         [](WorkbenchState& e) {
             e.storyboards = oneDone;
             e.completedSteps.insert(Step::storyboard);
             e.scriptLocked = true;
             e.storyboardGenerated = true;
         }},
        {"an empty load leaves both flags as they were",
         [] {
             // The two flags can differ here because an empty load must neither set nor reset
             // them. Starting with the lock on makes the row fail if the load were to release it.
             WorkbenchState s = stateWithSteps({Step::script, Step::storyboard});
             s.storyboards = oneDone;
             s.scriptLocked = true;
             return s;
         },
         [](const WorkbenchState& s) { return s.withLoadedStoryboards({}); },
         [](WorkbenchState& e) {
             // The storyboards are replaced by the empty list and, with no done one left, the step
             // is taken back even though the lock stays.
             e.storyboards.clear();
             e.completedSteps.erase(Step::storyboard);
         }},
        {"a new script copy completes the script step and sets both steps to assets",
         [] {
             // Starts beyond the assets step in both values, storyboard for the current step and
             // preview for the progress, so the row shows that a new copy moves them backwards and
             // not just forwards.
             WorkbenchState s = stateWithSteps({Step::assets});
             s.currentStep = Step::storyboard;
             s.progressStep = Step::preview;
             return s;
         },
         [](const WorkbenchState& s) { return s.withNewScriptCopy(); },
         [](WorkbenchState& e) {
             // The script step is added to the steps already completed. The assets step stays in
             // the set, although the user is put back on it.
             e.completedSteps.insert(Step::script);
             e.currentStep = Step::assets;
             e.progressStep = Step::assets;
         }},
    };
    return cases;
}

// Gives a braced list of tasks a type of its own, so it can be used where the compiler could not
// deduce one, such as after the stream operator in a data row.
QList<WorkbenchAiTaskRecord> records(std::initializer_list<WorkbenchAiTaskRecord> list) {
    return QList<WorkbenchAiTaskRecord>(list);
}

// One row for overlayTasks. Here the expected value holds the marker fields alone; the overlay
// test checks separately that the rest of the state is unchanged.
struct OverlayCase {
    const char* name;
    std::function<WorkbenchState()> state;
    QList<WorkbenchAiTaskRecord> records;
    // Values are given by position: busy, blocking task, regenerating, exporting, image targets,
    // queued image targets, grid keys, queued grid keys. Trailing values left out must be unset or
    // empty in the result. A queued task appears in both the full set and the queued set, a
    // running one in the full set alone.
    Markers expected;
};

// The base state is project 7 with script copy 5, and each record names its project, then its
// copy, then an optional target and grid index. A record without a copy counts for the whole
// project. A grid key joins target and index with a colon, so target s9 with index 2 gives s9:2.
const std::vector<OverlayCase>& overlayCases() {
    static const std::vector<OverlayCase> cases{
        {"running image task of the current copy",
         [] {
             // The blocking script generation must survive here, because an image task of the
             // current copy sets busy but has no blocking value of its own.
             WorkbenchState s = projectState();
             s.blockingTask = WorkbenchBlockingTask::scriptGeneration;
             return s;
         },
         records({taskRecord(Type::assetImageGeneration, WorkbenchStateStatus::running, 7, 5, QStringLiteral("a1"))}),
         {WorkbenchBusy::image, WorkbenchBlockingTask::scriptGeneration, false, false, {QStringLiteral("a1")}}},
        {"queued image task is in both image sets",
         [] { return projectState(); },
         records({taskRecord(Type::assetImageGeneration, WorkbenchStateStatus::queued, 7, 5, QStringLiteral("a2"))}),
         {WorkbenchBusy::image, std::nullopt, false, false, {QStringLiteral("a2")}, {QStringLiteral("a2")}}},
        {"image task of another copy releases a script blocking task",
         [] {
             // The project matches but copy 6 is not the current copy 5, so the task adds no image
             // marker. The script generation mark and the busy value are both released, unlike in
             // the row with a task of copy 5.
             WorkbenchState s = projectState();
             s.blockingTask = WorkbenchBlockingTask::scriptGeneration;
             s.busy = WorkbenchBusy::script;
             return s;
         },
         records({taskRecord(Type::assetImageGeneration, WorkbenchStateStatus::running, 7, 6)}),
         {WorkbenchBusy::none, std::nullopt}},
        {"ended image work clears busy image and the sets",
         [] {
             // A completed record is no longer active work. The filled target set shows that the
             // busy value belonged to image tasks, so both are cleared once no such task runs.
             WorkbenchState s = projectState();
             s.busy = WorkbenchBusy::image;
             s.imageGenerationTargetIds = {QStringLiteral("a1")};
             return s;
         },
         records({taskRecord(Type::assetImageGeneration, WorkbenchStateStatus::completed, 7, 5)}),
         {WorkbenchBusy::none}},
        {"busy image without target sets stays",
         [] {
             // Without a target set there is no sign that the busy value came from a task, so the
             // overlay leaves it to whoever set it. Clearing it here would end work that has no
             // task record.
             WorkbenchState s = projectState();
             s.busy = WorkbenchBusy::image;
             return s;
         },
         {},
         {WorkbenchBusy::image}},
        {"asset extraction blocks",
         [] { return projectState(); },
         records({taskRecord(Type::assetExtraction, WorkbenchStateStatus::running, 7, 5)}),
         {WorkbenchBusy::assets, WorkbenchBlockingTask::assetExtraction}},
        {"asset regeneration marks regenerating",
         [] { return projectState(); },
         records({taskRecord(Type::assetRegeneration, WorkbenchStateStatus::queued, 7, std::nullopt)}),
         {WorkbenchBusy::assets, WorkbenchBlockingTask::assetRegeneration, true}},
        {"asset blocking task without its task is released",
         [] {
             // All three marks of a regeneration are released together when no record supports
             // them. Leaving one would keep the state busy or blocked with no task left that could
             // end it.
             WorkbenchState s = projectState();
             s.blockingTask = WorkbenchBlockingTask::assetRegeneration;
             s.busy = WorkbenchBusy::assets;
             s.assetRegenerating = true;
             return s;
         },
         {},
         {WorkbenchBusy::none, std::nullopt, false}},
        {"storyboard generation blocks",
         [] { return projectState(); },
         records({taskRecord(Type::storyboardGeneration, WorkbenchStateStatus::running, 7, 5, QStringLiteral("ep-1"))}),
         {WorkbenchBusy::storyboard, WorkbenchBlockingTask::storyboardGeneration}},
        {"storyboard work of another copy ends busy storyboard",
         [] {
             // The running task belongs to copy 6, so for the current copy 5 it counts as no work,
             // and the busy storyboard value has nothing to hold it up.
             WorkbenchState s = projectState();
             s.busy = WorkbenchBusy::storyboard;
             return s;
         },
         records({taskRecord(Type::storyboardGeneration, WorkbenchStateStatus::running, 7, 6)}),
         {WorkbenchBusy::none}},
        {"export task sets exporting",
         [] { return projectState(); },
         records({taskRecord(Type::videoExport, WorkbenchStateStatus::running, 7, 5, QStringLiteral("export"))}),
         {WorkbenchBusy::none, std::nullopt, false, true}},
        // An export of no task of its own (a reused cut, a batch watched again after a restart) keeps its mark.
        {"exporting without a task stays marked",
         [] {
             // The export mark is not treated like the asset marks: the absence of an export task
             // does not clear it.
             WorkbenchState s = projectState();
             s.exporting = true;
             return s;
         },
         {},
         {WorkbenchBusy::none, std::nullopt, false, true}},
        {"grid tasks give target and grid keys",
         [] { return projectState(); },
         records(
             {taskRecord(Type::assetGridRegeneration, WorkbenchStateStatus::queued, 7, 5, QStringLiteral("s9"), 2),
              taskRecord(Type::assetGridRegeneration, WorkbenchStateStatus::running, 7, 5, QStringLiteral("s9"), 3)}),
         {WorkbenchBusy::image,
          std::nullopt,
          false,
          false,
          {},
          {},
          {QStringLiteral("s9:2"), QStringLiteral("s9:3")},
          {QStringLiteral("s9:2")}}},
        {"tasks of another project do not count",
         [] { return projectState(); },
         records({taskRecord(Type::assetExtraction, WorkbenchStateStatus::running, 8, 5)}),
         {WorkbenchBusy::none}},
    };
    return cases;
}

// One row for stripTaskMarkers, which takes off what the given tasks would have put on. As in the
// copy rows, expect edits a copy of the start state and the whole state is compared.
struct StripCase {
    const char* name;
    std::function<WorkbenchState()> state;
    QList<WorkbenchAiTaskRecord> records;
    std::function<void(WorkbenchState&)> expect;
};

// A busy or blocking value comes off when it matches what an active task of this project and copy
// implies. A value that does not match is taken to belong to another writer and stays. The target
// sets are emptied either way.
const std::vector<StripCase>& stripCases() {
    static const std::vector<StripCase> cases{
        {"no active task empties only the target sets",
         [] {
             // Busy image stays although both sets are emptied: the one record is completed, so no
             // active task implies the busy value.
             WorkbenchState s = projectState();
             s.busy = WorkbenchBusy::image;
             s.imageGenerationTargetIds = {QStringLiteral("a1")};
             s.queuedGridRegenerationKeys = {QStringLiteral("a1:1")};
             return s;
         },
         records({taskRecord(Type::assetImageGeneration, WorkbenchStateStatus::completed, 7, 5)}),
         [](WorkbenchState& e) {
             e.imageGenerationTargetIds.clear();
             e.queuedGridRegenerationKeys.clear();
         }},
        {"markers implied by a project task come off",
         [] {
             // The record names no script copy, so it applies to the project as a whole and its
             // marks are recognised whatever copy is current.
             WorkbenchState s = projectState();
             s.busy = WorkbenchBusy::assets;
             s.blockingTask = WorkbenchBlockingTask::assetExtraction;
             return s;
         },
         records({taskRecord(Type::assetExtraction, WorkbenchStateStatus::running, 7, std::nullopt)}),
         [](WorkbenchState& e) {
             // An active extraction implies busy assets and the extraction block. Both values
             // match, so both come off.
             e.busy = WorkbenchBusy::none;
             e.blockingTask.reset();
         }},
        {"markers implied by a task of the current copy come off",
         [] {
             // The record names no target while the set holds a1. The set is emptied all the same,
             // so it is not filtered by the targets of the tasks.
             WorkbenchState s = projectState();
             s.busy = WorkbenchBusy::image;
             s.imageGenerationTargetIds = {QStringLiteral("a1")};
             return s;
         },
         records({taskRecord(Type::assetImageGeneration, WorkbenchStateStatus::running, 7, 5)}),
         [](WorkbenchState& e) {
             e.busy = WorkbenchBusy::none;
             e.imageGenerationTargetIds.clear();
         }},
        {"a writer's own busy value stays",
         [] {
             // The running image task implies busy image, but the state says script. The two
             // differ, so the value is kept and the expected state equals the start.
             WorkbenchState s = projectState();
             s.busy = WorkbenchBusy::script;
             return s;
         },
         records({taskRecord(Type::assetImageGeneration, WorkbenchStateStatus::running, 7, 5)}),
         [](WorkbenchState&) {}},
        {"exporting and regenerating implied by tasks come off",
         [] {
             // Two tasks cover four marks between them: the export explains exporting, and the
             // regeneration explains the regenerating flag, the busy value and the block.
             WorkbenchState s = projectState();
             s.exporting = true;
             s.assetRegenerating = true;
             s.busy = WorkbenchBusy::assets;
             s.blockingTask = WorkbenchBlockingTask::assetRegeneration;
             return s;
         },
         records({taskRecord(Type::videoExport, WorkbenchStateStatus::running, 7, 5),
                  taskRecord(Type::assetRegeneration, WorkbenchStateStatus::running, 7, 5)}),
         [](WorkbenchState& e) {
             e.exporting = false;
             e.assetRegenerating = false;
             e.busy = WorkbenchBusy::none;
             e.blockingTask.reset();
         }},
    };
    return cases;
}

} // namespace

// The larger tests are driven by the tables above. Their data functions store a row's index in
// place of the row itself, so the case types, which hold functions, need no registration with Qt's
// meta-object system.
class WorkbenchStateTest : public QObject {
    Q_OBJECT

private slots:
    void initialStatesAreEqual() {
        // Two separate calls must give equal states, which means that equality goes by content and
        // that the initial state carries nothing unique to a call.
        QCOMPARE(WorkbenchState::initial(), WorkbenchState::initial());
        const WorkbenchState s = WorkbenchState::initial();
        QCOMPARE(s.aspectRatio, QStringLiteral("9:16"));
        QVERIFY(s.canUploadNewFile);
        QCOMPARE(s.currentStep, WorkbenchStep::script);
        QVERIFY(!s.projectId);
    }

    void copyWith_data() {
        QTest::addColumn<int>("index");
        // The name of the case becomes the row's tag, so a failure is reported under that sentence
        // instead of a bare index.
        for (size_t i = 0; i < copyCases().size(); ++i)
            QTest::newRow(copyCases()[i].name) << int(i);
    }

    void copyWith() {
        QFETCH(int, index);
        const CopyCase& c = copyCases()[size_t(index)];
        // The base is const and built once, so the expected state and the copy under test start
        // from the same values.
        const WorkbenchState base = fullState();
        WorkbenchState expected = base;
        c.expect(expected);
        QCOMPARE(base.copyWith(c.changes), expected);
    }

    // The state has to behave as a value even though QList shares its data between copies until
    // one of them is written to.
    void copyWithKeepsItsOwnListWhenTheCallerChangesTheirs() {
        QList<WorkbenchV2ScriptCopySummary> copies{{1, QStringLiteral("副本 1"), 1, 1, false, false, true, 100}};
        const WorkbenchState state = WorkbenchState::initial().copyWith({.scriptCopies = copies});
        // Changes the caller's list in two ways, by adding an element and by writing to an
        // existing one. After both, the state must still hold one copy that is marked as current.
        copies.append({2, QStringLiteral("副本 2"), 2, 1, false, false, false, 200});
        copies[0].current = false;
        QCOMPARE(state.scriptCopies.size(), 1);
        QVERIFY(state.scriptCopies.first().current);
    }

    // The completed steps are those before the resume step. Resuming at storyboard gives script
    // and assets even when the progress says script, so the progress step plays no part in the
    // set.
    void fromSnapshot_data() {
        QTest::addColumn<WorkbenchStep>("resume");
        QTest::addColumn<WorkbenchStep>("progress");
        QTest::addColumn<QList<WorkbenchStep>>("completed");
        QTest::newRow("script") << WorkbenchStep::script << WorkbenchStep::assets << QList<WorkbenchStep>{};
        QTest::newRow("assets") << WorkbenchStep::assets << WorkbenchStep::assets
                                << QList<WorkbenchStep>{WorkbenchStep::script};
        QTest::newRow("storyboard whatever the progress")
            << WorkbenchStep::storyboard << WorkbenchStep::script
            << QList<WorkbenchStep>{WorkbenchStep::script, WorkbenchStep::assets};
        QTest::newRow("preview") << WorkbenchStep::preview << WorkbenchStep::preview
                                 << QList<WorkbenchStep>{WorkbenchStep::script, WorkbenchStep::assets,
                                                         WorkbenchStep::storyboard};
    }

    void fromSnapshot() {
        QFETCH(WorkbenchStep, resume);
        QFETCH(WorkbenchStep, progress);
        QFETCH(QList<WorkbenchStep>, completed);
        WorkbenchProjectSnapshot snapshot;
        snapshot.projectId = 57;
        // The spaces around the title are deliberate input: the state must carry the title over
        // untrimmed.
        snapshot.title = QStringLiteral(" 标题 ");
        snapshot.resumeStep = resume;
        snapshot.progressStep = progress;
        // The project, context and input versions are 3, 6 and 2, all different, so that a version
        // copied into the wrong field shows up as a mismatch.
        snapshot.projectVersion = 3;
        snapshot.contextVersion = 6;
        snapshot.context =
            WorkbenchProjectContext{1, 2, 3, std::nullopt, QStringLiteral("9:16"), QStringLiteral("720p"), 5};
        snapshot.inputVersion = 2;
        snapshot.inputFile = WorkbenchInputFile{4, QStringLiteral("a.txt"), 10, std::nullopt};
        snapshot.canUploadNewFile = false;
        snapshot.currentScriptCopyId = 12;

        // Starts from a default state and fills in what opening should set. Whatever is not named
        // here must keep its default, so a field that opening sets beyond these fails the
        // comparison.
        WorkbenchState expected;
        expected.projectId = 57;
        expected.projectTitle = QStringLiteral(" 标题 ");
        expected.currentStep = resume;
        expected.progressStep = progress;
        // Both sides are compared as sets, so the order in which a row lists its completed steps
        // does not matter.
        expected.completedSteps = WorkbenchStepSet(completed.begin(), completed.end());
        expected.currentScriptCopyId = 12;
        expected.projectContext = snapshot.context;
        expected.contextVersion = 6;
        expected.inputVersion = 2;
        expected.inputFile = snapshot.inputFile;
        expected.canUploadNewFile = false;
        QCOMPARE(WorkbenchState::fromSnapshot(snapshot), expected);
    }

    // The step is closed by any of three things: a current script copy, progress beyond script, or
    // a current step beyond script with the script completed. Neither a completed script nor a
    // later current step is enough alone, which the second and the last row show.
    void scriptStepClosed_data() {
        QTest::addColumn<bool>("hasCopy");
        QTest::addColumn<WorkbenchStep>("progress");
        QTest::addColumn<WorkbenchStep>("current");
        QTest::addColumn<bool>("scriptCompleted");
        QTest::addColumn<bool>("closed");
        QTest::newRow("fresh draft") << false << WorkbenchStep::script << WorkbenchStep::script << false << false;
        QTest::newRow("script completed but on the script step")
            << false << WorkbenchStep::script << WorkbenchStep::script << true << false;
        QTest::newRow("progress past script")
            << false << WorkbenchStep::assets << WorkbenchStep::script << false << true;
        QTest::newRow("a current copy") << true << WorkbenchStep::script << WorkbenchStep::script << false << true;
        QTest::newRow("moved on with the script completed")
            << false << WorkbenchStep::script << WorkbenchStep::assets << true << true;
        QTest::newRow("moved on without the script completed")
            << false << WorkbenchStep::script << WorkbenchStep::assets << false << false;
    }

    void scriptStepClosed() {
        QFETCH(bool, hasCopy);
        QFETCH(WorkbenchStep, progress);
        QFETCH(WorkbenchStep, current);
        QFETCH(bool, scriptCompleted);
        QFETCH(bool, closed);
        // Starts from a default state and not from projectState, so that no script copy or step
        // from there can close the step by itself.
        WorkbenchState s;
        if (hasCopy)
            s.currentScriptCopyId = 3;
        s.progressStep = progress;
        s.currentStep = current;
        if (scriptCompleted)
            s.completedSteps.insert(WorkbenchStep::script);
        QCOMPARE(s.scriptStepClosed(), closed);
    }

    void stepRules_data() {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < stepRuleCases().size(); ++i)
            QTest::newRow(stepRuleCases()[i].name) << int(i);
    }

    void stepRules() {
        QFETCH(int, index);
        const StepRuleCase& c = stepRuleCases()[size_t(index)];
        // The start state is built once and copied for the expected side. The method under test
        // then works on the untouched original, so the edit in expect cannot influence its result.
        const WorkbenchState base = c.state();
        WorkbenchState expected = base;
        c.expect(expected);
        QCOMPARE(c.apply(base), expected);
    }

    // Assets are matched by id within their kind. A match takes over name and main image but keeps
    // its listed description, and an unknown id is appended. A kind for which nothing arrives
    // keeps its list.
    void mergeArrivingAssets() {
        WorkbenchState s = projectState();
        WorkbenchV2Asset listed = asset(QStringLiteral("c1"), WorkbenchAssetKind::character);
        listed.description = QStringLiteral("保留的描述");
        // Gives the listed asset an image id that the arriving one lacks. A merge that skipped
        // missing values would leave 40 next to the new image address.
        listed.mainImageId = 40;
        s.characters = {listed};
        s.props = {asset(QStringLiteral("p1"), WorkbenchAssetKind::prop)};

        WorkbenchV2Asset arriving = asset(QStringLiteral("c1"), WorkbenchAssetKind::character);
        arriving.name = QStringLiteral("新名字");
        arriving.mainImageUrl = QStringLiteral("https://img.example/new.png");
        // Both sides have a description, so the test can tell which one was kept. The arriving
        // text must not appear in the result.
        arriving.description = QStringLiteral("不取");
        const WorkbenchV2Asset added = asset(QStringLiteral("c2"), WorkbenchAssetKind::character);

        // One arriving asset is known and one is new: c1 is updated in place and c2 is added
        // behind it, giving two characters and not three.
        const WorkbenchState merged = s.mergeArrivingAssets({arriving, added});
        QCOMPARE(merged.characters.size(), 2);
        QCOMPARE(merged.characters[0].name, QStringLiteral("新名字"));
        QCOMPARE(merged.characters[0].mainImageUrl, QStringLiteral("https://img.example/new.png"));
        QVERIFY(!merged.characters[0].mainImageId); // taken also when the arriving asset has none
        QCOMPARE(merged.characters[0].description, QStringLiteral("保留的描述"));
        QCOMPARE(merged.characters[1], added);
        QVERIFY(merged.props.isSharedWith(s.props)); // nothing arrived for props: the same list
    }

    void overlay_data() {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < overlayCases().size(); ++i)
            QTest::newRow(overlayCases()[i].name) << int(i);
    }

    void overlay() {
        QFETCH(int, index);
        const OverlayCase& c = overlayCases()[size_t(index)];
        // The state is built once and kept, because the result is compared with it again at the
        // end.
        const WorkbenchState state = c.state();
        const WorkbenchState overlaid = WorkbenchState::overlayTasks(state, c.records);
        QCOMPARE(Markers::of(overlaid), c.expected);
        // Only the nine marker fields change.
        WorkbenchState withMarkersOfState = overlaid;
        // Each marker is set back to its value from before the overlay. If the states still differ
        // after that, the overlay has changed something that is not a marker.
        withMarkersOfState.busy = state.busy;
        withMarkersOfState.blockingTask = state.blockingTask;
        withMarkersOfState.assetRegenerating = state.assetRegenerating;
        withMarkersOfState.exporting = state.exporting;
        withMarkersOfState.imageGenerationTargetIds = state.imageGenerationTargetIds;
        withMarkersOfState.queuedImageGenerationTargetIds = state.queuedImageGenerationTargetIds;
        withMarkersOfState.gridRegenerationKeys = state.gridRegenerationKeys;
        withMarkersOfState.queuedGridRegenerationKeys = state.queuedGridRegenerationKeys;
        QCOMPARE(withMarkersOfState, state);
    }

    // Tasks belong to a project, so for a draft without a project id neither function may add or
    // remove marks, whatever tasks are running.
    void overlayAndStripLeaveAStateWithoutProjectAlone() {
        WorkbenchState draft;
        draft.busy = WorkbenchBusy::image;
        // With a project id, this busy image and target set would be cleared, as no image task is
        // running. That they stay shows that the missing project id ends the work early.
        draft.imageGenerationTargetIds = {QStringLiteral("a1")};
        const auto running =
            records({taskRecord(Type::assetExtraction, WorkbenchStateStatus::running, 7, std::nullopt)});
        QCOMPARE(WorkbenchState::overlayTasks(draft, running), draft);
        QCOMPARE(WorkbenchState::stripTaskMarkers(draft, running), draft);
    }

    void strip_data() {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < stripCases().size(); ++i)
            QTest::newRow(stripCases()[i].name) << int(i);
    }

    void strip() {
        QFETCH(int, index);
        const StripCase& c = stripCases()[size_t(index)];
        // The state function is called here and again for the state under test, so it has to
        // return equal states on each call.
        WorkbenchState expected = c.state();
        c.expect(expected);
        QCOMPARE(WorkbenchState::stripTaskMarkers(c.state(), c.records), expected);
    }

    // Stripping has to undo an overlay made with the same tasks. The rows cover tasks of the
    // current copy, of the whole project and of another copy, both running and queued, as well as
    // no task at all.
    void overlayThenStripGivesTheStoredState_data() {
        QTest::addColumn<QList<WorkbenchAiTaskRecord>>("tasks");
        QTest::newRow("no tasks") << QList<WorkbenchAiTaskRecord>{};
        QTest::newRow("image task of the current copy")
            << records({taskRecord(Type::assetImageGeneration, WorkbenchStateStatus::running, 7, 5)});
        QTest::newRow("queued grid task") << records(
            {taskRecord(Type::assetGridRegeneration, WorkbenchStateStatus::queued, 7, 5, QStringLiteral("s1"), 1)});
        QTest::newRow("project-wide extraction")
            << records({taskRecord(Type::assetExtraction, WorkbenchStateStatus::running, 7, std::nullopt)});
        QTest::newRow("regeneration and export")
            << records({taskRecord(Type::assetRegeneration, WorkbenchStateStatus::running, 7, 5),
                        taskRecord(Type::videoExport, WorkbenchStateStatus::queued, 7, 5)});
        QTest::newRow("storyboard generation")
            << records({taskRecord(Type::storyboardGeneration, WorkbenchStateStatus::running, 7, 5)});
        QTest::newRow("image task of another copy")
            << records({taskRecord(Type::assetImageGeneration, WorkbenchStateStatus::running, 7, 6)});
    }

    void overlayThenStripGivesTheStoredState() {
        QFETCH(QList<WorkbenchAiTaskRecord>, tasks);
        WorkbenchState stored = projectState();
        // Adds a scene so that the stored state has content besides markers, which must come
        // through both steps unchanged.
        stored.scenes = {asset(QStringLiteral("s1"), WorkbenchAssetKind::scene)};
        // The same task list must go to both calls. If an image task were laid over and the strip
        // then got no tasks, busy image would stay behind, since the strip needs an active task to
        // recognise it.
        const WorkbenchState read = WorkbenchState::overlayTasks(stored, tasks);
        QCOMPARE(WorkbenchState::stripTaskMarkers(read, tasks), stored);
    }

    void textFormCarriesNoCredential() {
        WorkbenchState s = projectState();
        // The marked value sits inside a map within a list, so the test also catches a text form
        // that prints nested content.
        s.referencedAssets = {QVariantMap{{QStringLiteral("tokenId"), QStringLiteral("secret-token-value")}}};
        s.ideaText = QStringLiteral("用户的想法");
        const QString text = s.toString();
        // Checks the beginning and not the whole text, so further fields can be printed without
        // breaking the test.
        QVERIFY(text.startsWith(QStringLiteral("WorkbenchState(projectId: 7")));
        QVERIFY(text.contains(QStringLiteral("credentials: redacted")));
        QVERIFY(!text.contains(QStringLiteral("secret-token-value")));
        // The idea text is user content and has to stay out of the text form too, not just the
        // token.
        QVERIFY(!text.contains(QStringLiteral("用户的想法")));
    }

    void enumerationsPrintTheirTypeAndValue() {
        QCOMPARE(toString(WorkbenchStep::storyboard), QStringLiteral("WorkbenchStep.storyboard"));
        // The enumerator carries an underscore because export is a C++ keyword. The printed form
        // leaves it out.
        QCOMPARE(toString(WorkbenchBusy::export_), QStringLiteral("WorkbenchBusy.export"));
        QCOMPARE(toString(WorkbenchBlockingTask::export_), QStringLiteral("WorkbenchBlockingTask.export"));
        // Steps are numbered from 1, so preview, the last of four, is 4 and assets is 2. A number
        // beyond the range, such as 5, gives an empty result and no nearest step.
        QCOMPARE(workbenchStepNumber(WorkbenchStep::preview), 4);
        QCOMPARE(workbenchStepFromNumber(2), std::optional(WorkbenchStep::assets));
        QVERIFY(!workbenchStepFromNumber(5));
        QCOMPARE(workbenchStepDesktopLabel(WorkbenchStep::assets), QStringLiteral("场景生成"));
    }

    // A projection with project id 0 is a draft, and its scope id is the session generation plus
    // one: 0 gives 1 and 3 gives 4. A saved project keeps its own id, 57, whatever the generation.
    void runtimeScope_data() {
        QTest::addColumn<qint64>("projectId");
        QTest::addColumn<int>("generation");
        QTest::addColumn<qint64>("scopeProjectId");
        QTest::addColumn<WorkbenchRuntimeScopeKind>("kind");
        QTest::newRow("draft of generation 0") << qint64(0) << 0 << qint64(1) << WorkbenchRuntimeScopeKind::draft;
        QTest::newRow("draft of generation 3") << qint64(0) << 3 << qint64(4) << WorkbenchRuntimeScopeKind::draft;
        QTest::newRow("saved project") << qint64(57) << 3 << qint64(57) << WorkbenchRuntimeScopeKind::persisted;
    }

    void runtimeScope() {
        QFETCH(qint64, projectId);
        QFETCH(int, generation);
        QFETCH(qint64, scopeProjectId);
        QFETCH(WorkbenchRuntimeScopeKind, kind);
        WorkbenchProjection projection;
        projection.projectId = projectId;
        projection.sessionGeneration = generation;
        const WorkbenchRuntimeScope scope = WorkbenchRuntimeScope::fromProjection(projection);
        // The kind is part of the comparison. It keeps the draft scope with id 4 apart from a
        // saved project that happens to have id 4.
        QCOMPARE(scope, (WorkbenchRuntimeScope{scopeProjectId, generation, kind}));
        // Equal scopes must have equal hashes, or a scope used as a key in a Qt hash could not be
        // found again.
        QCOMPARE(qHash(scope), qHash(WorkbenchRuntimeScope{scopeProjectId, generation, kind}));
    }

    void runtimeScopeTextForm() {
        QCOMPARE(WorkbenchRuntimeScope::persisted(57, 3).toString(),
                 QStringLiteral("WorkbenchRuntimeScope(projectId: 57, sessionGeneration: 3, kind: "
                                "WorkbenchRuntimeScopeKind.persisted)"));
    }

    void openOutcomeVariants() {
        // An open can succeed without a project id, so callers have to ask isOpened and must not
        // take an empty id for a failure.
        QVERIFY(WorkbenchOpenOutcome::opened(std::nullopt).isOpened());
        QCOMPARE(WorkbenchOpenOutcome::opened(57).projectId(), std::optional<qint64>(57));
        const auto failed = WorkbenchOpenOutcome::failed(NetworkFailure(QStringLiteral("down")));
        QVERIFY(failed.isFailed());
        QCOMPARE(failed.failure()->kind(), AppFailureKind::network);
        QVERIFY(WorkbenchOpenOutcome::superseded().isSuperseded());
        QCOMPARE(WorkbenchOpenOutcome::superseded().toString(), QStringLiteral("WorkbenchOpenOutcome.superseded"));
        // A fallback to a draft carries its failure just as a failed open does. A failure being
        // present therefore does not tell the two apart, and callers need the variant check.
        const auto fallback = WorkbenchOpenOutcome::draftFallback(NotFoundFailure(QStringLiteral("gone")), nullptr);
        QVERIFY(fallback.isDraftFallback());
        QCOMPARE(fallback.failure()->kind(), AppFailureKind::notFound);
    }
};

MZ_TEST(WorkbenchStateTest)
#include "WorkbenchStateTest.moc"
