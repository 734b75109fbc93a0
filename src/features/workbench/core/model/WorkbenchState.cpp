/*
 * Derives new workbench states from old ones; the methods return a changed copy and leave the
 * state they start from alone. Some take in loaded data and keep the completed steps in line with
 * it. Two work as a pair around the task records: overlayTasks lays the markers of active tasks
 * (busy, blocking task, target sets, exporting) over a state to show it, and stripTaskMarkers
 * takes them off again before the state is stored. The second calls the first to learn which
 * markers tasks imply, so a rule changed in one acts on both.
 */
#include "WorkbenchState.h"

#include "RecordText.h"

#include <algorithm>

namespace mz {

namespace {

// An empty optional means "not given", so the field keeps its value.
template <class T> void take(T& field, const std::optional<T>& given) {
    if (given)
        field = *given;
}

// For fields that may themselves be none. A missing value already means "keep", so emptying the
// field needs the separate flag, and the flag wins over a value given with it.
template <class T> void takeNullable(std::optional<T>& field, const std::optional<T>& given, bool clear) {
    if (clear) {
        field.reset();
    } else if (given) {
        field = given;
    }
}

// Tells whether the state still carries marks of image or grid work, which overlayTasks needs to
// see that such work has ended.
bool anyTargetSet(const WorkbenchState& state) {
    return !state.imageGenerationTargetIds.isEmpty() || !state.queuedImageGenerationTargetIds.isEmpty() ||
           !state.gridRegenerationKeys.isEmpty() || !state.queuedGridRegenerationKeys.isEmpty();
}

bool isScriptBlockingTask(const std::optional<WorkbenchBlockingTask>& task) {
    return task == WorkbenchBlockingTask::scriptGeneration || task == WorkbenchBlockingTask::scriptPolishing ||
           task == WorkbenchBlockingTask::scriptImportParsing;
}

bool isAssetBlockingTask(const std::optional<WorkbenchBlockingTask>& task) {
    return task == WorkbenchBlockingTask::assetExtraction || task == WorkbenchBlockingTask::assetRegeneration;
}

// True for a task of this project bound to another script copy. A task without a copy belongs to
// the whole project and never counts; while the state has no current copy, every copy-bound task
// of the project does.
bool isOfOtherCopy(const WorkbenchAiTaskRecord& record, const WorkbenchState& state) {
    return record.projectId == state.projectId && record.scriptCopyId &&
           record.scriptCopyId != state.currentScriptCopyId;
}

// Target "a1" with grid 2 gives "a1:2". The record must have a grid, so callers test it first.
QString gridKey(const WorkbenchAiTaskRecord& record) {
    return record.targetId + QLatin1Char(':') + QString::number(*record.grid);
}

} // namespace

WorkbenchState WorkbenchState::initial() {
    return WorkbenchState{};
}

// Fills only what the snapshot holds; the rest keeps the defaults of a new state.
WorkbenchState WorkbenchState::fromSnapshot(const WorkbenchProjectSnapshot& snapshot) {
    WorkbenchState state;
    state.projectId = snapshot.projectId;
    state.projectTitle = snapshot.title;
    state.currentStep = snapshot.resumeStep;
    state.progressStep = snapshot.progressStep;
    // Steps strictly before the resume step count as completed; the resume step itself does not.
    for (WorkbenchStep step : allWorkbenchSteps)
        if (step < snapshot.resumeStep)
            state.completedSteps.insert(step);
    state.currentScriptCopyId = snapshot.currentScriptCopyId;
    state.projectContext = snapshot.context;
    state.contextVersion = snapshot.contextVersion;
    state.inputVersion = snapshot.inputVersion;
    state.inputFile = snapshot.inputFile;
    state.canUploadNewFile = snapshot.canUploadNewFile;
    // The stored idea seeds the idea field; unsaved text this computer kept is laid over it afterwards.
    state.ideaText = snapshot.ideaText;
    state.referencedAssets = snapshot.referencedAssets;
    return state;
}

// Every field of the changes has to be passed on here by hand: one left out would be ignored
// without any error.
WorkbenchState WorkbenchState::copyWith(const WorkbenchStateChanges& c) const {
    WorkbenchState s = *this;
    // Passing false means there is no way to empty this field through copyWith; a given value can
    // only replace it.
    takeNullable(s.projectId, c.projectId, false);
    take(s.projectTitle, c.projectTitle);
    take(s.currentStep, c.currentStep);
    take(s.progressStep, c.progressStep);
    take(s.completedSteps, c.completedSteps);
    take(s.notice, c.notice);

    take(s.busy, c.busy);
    takeNullable(s.blockingTask, c.blockingTask, c.clearBlockingTask);
    take(s.taskRecoveryUncertain, c.taskRecoveryUncertain);

    take(s.ideaText, c.ideaText);
    take(s.referencedAssets, c.referencedAssets);
    take(s.scriptText, c.scriptText);
    take(s.committedScriptText, c.committedScriptText);
    take(s.episodeLimit, c.episodeLimit);
    take(s.aspectRatio, c.aspectRatio);
    takeNullable(s.selectedStyle, c.selectedStyle, c.clearSelectedStyle);
    take(s.customStyles, c.customStyles);
    takeNullable(s.projectContext, c.projectContext, false);
    takeNullable(s.contextVersion, c.contextVersion, false);
    take(s.contextSaving, c.contextSaving);
    takeNullable(s.inputVersion, c.inputVersion, c.clearInputVersion);
    takeNullable(s.inputFile, c.inputFile, c.clearInputFile);
    take(s.canUploadNewFile, c.canUploadNewFile);
    take(s.scriptFileBusy, c.scriptFileBusy);
    // One flag clears both the task id and its status, so a status cannot outlive the task it
    // describes.
    takeNullable(s.scriptTaskId, c.scriptTaskId, c.clearScriptTask);
    takeNullable(s.scriptTaskStatus, c.scriptTaskStatus, c.clearScriptTask);
    take(s.scriptConversations, c.scriptConversations);

    takeNullable(s.currentScriptCopyId, c.currentScriptCopyId, false);
    takeNullable(s.scriptVersion, c.scriptVersion, false);
    take(s.scriptLocked, c.scriptLocked);
    take(s.storyboardGenerated, c.storyboardGenerated);
    take(s.scriptCopies, c.scriptCopies);
    take(s.brief, c.brief);
    take(s.outline, c.outline);
    takeNullable(s.narratorVoiceDescription, c.narratorVoiceDescription, c.clearNarratorVoiceDescription);
    take(s.episodes, c.episodes);

    take(s.scenes, c.scenes);
    take(s.characters, c.characters);
    take(s.props, c.props);
    take(s.sceneCount, c.sceneCount);
    take(s.characterCount, c.characterCount);
    take(s.propCount, c.propCount);
    take(s.assetRegenerating, c.assetRegenerating);
    take(s.imageGenerationTargetIds, c.imageGenerationTargetIds);
    take(s.queuedImageGenerationTargetIds, c.queuedImageGenerationTargetIds);
    take(s.gridRegenerationKeys, c.gridRegenerationKeys);
    take(s.queuedGridRegenerationKeys, c.queuedGridRegenerationKeys);

    take(s.storyboards, c.storyboards);
    take(s.storyboardDrafts, c.storyboardDrafts);
    takeNullable(s.storyboardTaskId, c.storyboardTaskId, c.clearStoryboardTaskId);

    take(s.previewEpisodes, c.previewEpisodes);
    takeNullable(s.selectedExport, c.selectedExport, false);
    take(s.exporting, c.exporting);
    take(s.exportCompleted, c.exportCompleted);
    return s;
}

// The script step is closed once a script copy exists or progress has passed it. Otherwise it is
// closed only if the user stands on a later step and the script is marked completed; standing
// later alone is not enough.
bool WorkbenchState::scriptStepClosed() const {
    if (currentScriptCopyId || progressStep > WorkbenchStep::script)
        return true;
    return currentStep > WorkbenchStep::script && completedSteps.contains(WorkbenchStep::script);
}

// Sets the edited and the committed text together, so the two agree afterwards. A text of blanks
// only is kept as given but takes the script step out of the completed ones.
WorkbenchState WorkbenchState::withScriptText(const QString& text) const {
    WorkbenchState state = *this;
    state.scriptText = text;
    state.committedScriptText = text;
    if (text.trimmed().isEmpty())
        state.completedSteps.erase(WorkbenchStep::script);
    else
        state.completedSteps.insert(WorkbenchStep::script);
    return state;
}

WorkbenchState WorkbenchState::withCompletedStep(WorkbenchStep step) const {
    WorkbenchState state = *this;
    state.completedSteps.insert(step);
    return state;
}

// Replaces lists and counts for all three kinds at once, so an empty list clears what was held
// before.
WorkbenchState WorkbenchState::withCurrentCopyAssets(const QList<WorkbenchV2Asset>& sceneList,
                                                     const QList<WorkbenchV2Asset>& characterList,
                                                     const QList<WorkbenchV2Asset>& propList, int scenesCounted,
                                                     int charactersCounted, int propsCounted) const {
    WorkbenchState state = *this;
    state.scenes = sceneList;
    state.characters = characterList;
    state.props = propList;
    state.sceneCount = scenesCounted;
    state.characterCount = charactersCounted;
    state.propCount = propsCounted;
    // A count alone is enough: empty lists with scenesCounted 3 still complete the assets step. It
    // is taken back only when all lists are empty and no count is above 0.
    const bool anyAsset = !sceneList.isEmpty() || !characterList.isEmpty() || !propList.isEmpty() ||
                          scenesCounted > 0 || charactersCounted > 0 || propsCounted > 0;
    if (anyAsset)
        state.completedSteps.insert(WorkbenchStep::assets);
    else
        state.completedSteps.erase(WorkbenchStep::assets);
    return state;
}

// One storyboard that is done completes the step, even if others failed or are pending. A list
// without any, an empty one included, takes the completion back.
WorkbenchState WorkbenchState::withCurrentCopyStoryboards(const QList<WorkbenchV2Storyboard>& list) const {
    WorkbenchState state = *this;
    state.storyboards = list;
    const bool anyDone = std::any_of(list.cbegin(), list.cend(), [](const WorkbenchV2Storyboard& storyboard) {
        return storyboard.status == StoryboardStatus::done;
    });
    if (anyDone)
        state.completedSteps.insert(WorkbenchStep::storyboard);
    else
        state.completedSteps.erase(WorkbenchStep::storyboard);
    return state;
}

// A list with entries also locks the script and marks the storyboard as generated, whatever their
// status. An empty list leaves both flags as they were rather than lifting them.
WorkbenchState WorkbenchState::withLoadedStoryboards(const QList<WorkbenchV2Storyboard>& list) const {
    WorkbenchState state = withCurrentCopyStoryboards(list);
    if (!list.isEmpty()) {
        state.scriptLocked = true;
        state.storyboardGenerated = true;
    }
    return state;
}

// Moves both the current and the progress step to assets and completes the script. It does not set
// currentScriptCopyId; that stays with the caller.
WorkbenchState WorkbenchState::withNewScriptCopy() const {
    WorkbenchState state = *this;
    state.completedSteps.insert(WorkbenchStep::script);
    state.currentStep = WorkbenchStep::assets;
    state.progressStep = WorkbenchStep::assets;
    return state;
}

// The result refers into this state and is valid only as long as the state is. Scene leaves the
// switch by break so that every path returns a list.
const QList<WorkbenchV2Asset>& WorkbenchState::assetsOf(WorkbenchAssetKind kind) const {
    switch (kind) {
    case WorkbenchAssetKind::character:
        return characters;
    case WorkbenchAssetKind::prop:
        return props;
    case WorkbenchAssetKind::scene:
        break;
    }
    return scenes;
}

// Updates held assets from arriving ones by id and keeps the order of the list. Only the name,
// main image and thumbnail are taken over; the other fields of a held asset stay. Assets not yet
// held are appended in the order they arrive.
QList<WorkbenchV2Asset> WorkbenchState::mergeArrivingAssets(const QList<WorkbenchV2Asset>& list,
                                                            const QList<WorkbenchV2Asset>& arriving) {
    if (arriving.isEmpty())
        return list;
    // Changes go to this copy; the caller's list stays as it was.
    QList<WorkbenchV2Asset> merged = list;
    QSet<QString> listed;
    for (WorkbenchV2Asset& asset : merged) {
        listed.insert(asset.id);
        for (const WorkbenchV2Asset& incoming : arriving) {
            if (incoming.id != asset.id)
                continue;
            asset.name = incoming.name;
            // A thumbnail shows the main image it was made of: another image brings its own thumbnail, or none.
            if (incoming.mainImageUrl != asset.mainImageUrl)
                asset.thumbnailUrl = incoming.thumbnailUrl;
            // Must follow the thumbnail test above, which compares with the old URL. Assigned
            // earlier, the two would always be equal and an old thumbnail would stay beside a new
            // image.
            asset.mainImageUrl = incoming.mainImageUrl;
            asset.mainImageId = incoming.mainImageId;
            break;
        }
    }
    for (const WorkbenchV2Asset& incoming : arriving)
        if (!listed.contains(incoming.id))
            merged.append(incoming);
    return merged;
}

// Sorts the arriving assets by kind and merges each group into its own list. The counts and
// completed steps are not touched.
WorkbenchState WorkbenchState::mergeArrivingAssets(const QList<WorkbenchV2Asset>& arriving) const {
    // Indexed by the kind's number, so the three kinds must be numbered 0 to 2; another kind needs
    // a larger array.
    QList<WorkbenchV2Asset> byKind[3];
    for (const WorkbenchV2Asset& asset : arriving)
        byKind[static_cast<int>(asset.kind)].append(asset);
    WorkbenchState state = *this;
    state.scenes = mergeArrivingAssets(scenes, byKind[static_cast<int>(WorkbenchAssetKind::scene)]);
    state.characters = mergeArrivingAssets(characters, byKind[static_cast<int>(WorkbenchAssetKind::character)]);
    state.props = mergeArrivingAssets(props, byKind[static_cast<int>(WorkbenchAssetKind::prop)]);
    return state;
}

// Lays the active tasks over a state. Decisions read the given state s, while changes go to the
// copy r, so one marker's change cannot alter the test for another. A storyboardRegeneration task
// sets no marker here. Without a project the state comes back as it is.
WorkbenchState WorkbenchState::overlayTasks(const WorkbenchState& s, const QList<WorkbenchAiTaskRecord>& records) {
    if (!s.projectId)
        return s;

    // These lists hold pointers into the caller's records and are used only within this call. The
    // first has active tasks of any project, the second those of this project that have no copy or
    // belong to the current one.
    QList<const WorkbenchAiTaskRecord*> active;
    QList<const WorkbenchAiTaskRecord*> current;
    for (const WorkbenchAiTaskRecord& record : records) {
        if (!record.isActive())
            continue;
        active.append(&record);
        if (record.projectId == *s.projectId && (!record.scriptCopyId || record.scriptCopyId == s.currentScriptCopyId))
            current.append(&record);
    }

    using Type = WorkbenchAiTaskType;
    using Status = WorkbenchAiTaskStatus;
    QList<const WorkbenchAiTaskRecord*> imageTasks;
    QList<const WorkbenchAiTaskRecord*> queuedImage;
    QList<const WorkbenchAiTaskRecord*> gridTasks;
    QList<const WorkbenchAiTaskRecord*> queuedGrid;
    for (const WorkbenchAiTaskRecord* record : current)
        if (record->taskType == Type::assetImageGeneration && record->status == Status::running)
            imageTasks.append(record);
    for (const WorkbenchAiTaskRecord* record : current) {
        if (record->taskType == Type::assetImageGeneration && record->status == Status::queued) {
            imageTasks.append(record);
            // Queued work goes into both lists: the full target set covers running and queued
            // tasks, and the queued set is a part of it.
            queuedImage.append(record);
        }
        if (record->taskType == Type::assetGridRegeneration) {
            gridTasks.append(record);
            if (record->status == Status::queued)
                queuedGrid.append(record);
        }
    }

    const bool imageWork = !imageTasks.isEmpty() || !gridTasks.isEmpty();
    bool exportRunning = false;
    bool storyboardWork = false;
    bool storyboardGenerating = false;
    const WorkbenchAiTaskRecord* assetTask = nullptr;
    for (const WorkbenchAiTaskRecord* record : current) {
        if (record->taskType == Type::videoExport)
            exportRunning = true;
        // The first matching task in record order decides between extraction and regeneration if
        // both are active.
        if (!assetTask && (record->taskType == Type::assetExtraction || record->taskType == Type::assetRegeneration))
            assetTask = record;
        if (record->taskType == Type::storyboardGeneration)
            storyboardGenerating = true;
        // A custom style task makes the storyboard busy but, unlike storyboardGeneration, blocks
        // nothing.
        if (record->taskType == Type::storyboardGeneration || record->taskType == Type::customStyleGeneration)
            storyboardWork = true;
    }

    // The blocking task the tasks call for. Asset work goes before storyboard generation.
    std::optional<WorkbenchBlockingTask> candidate;
    if (assetTask) {
        candidate = assetTask->taskType == Type::assetExtraction ? WorkbenchBlockingTask::assetExtraction
                                                                 : WorkbenchBlockingTask::assetRegeneration;
    } else if (storyboardGenerating) {
        candidate = WorkbenchBlockingTask::storyboardGeneration;
    }

    // Whether to drop the blocking task the state holds. A script block is dropped once a task of
    // another copy is active; an asset block is dropped when no task gives a candidate. With a
    // candidate nothing is dropped, since the block is replaced instead.
    bool release = false;
    if (isScriptBlockingTask(s.blockingTask))
        for (const WorkbenchAiTaskRecord* record : active)
            if (isOfOtherCopy(*record, s))
                release = true;
    if (candidate) {
        release = false;
    } else if (!assetTask && isAssetBlockingTask(s.blockingTask)) {
        release = true;
    }

    // Busy with image work is over when no such task is left but target marks remain. With all
    // target sets empty, busy stays as it is, because nothing here shows that tasks had set it.
    const bool imageDone =
        imageTasks.isEmpty() && gridTasks.isEmpty() && s.busy == WorkbenchBusy::image && anyTargetSet(s);

    // Busy with the storyboard is lifted when the work for it runs only under another script copy.
    bool storyboardElsewhere = false;
    if (!storyboardWork && s.busy == WorkbenchBusy::storyboard)
        for (const WorkbenchAiTaskRecord* record : active)
            if ((record->taskType == Type::storyboardGeneration || record->taskType == Type::customStyleGeneration) &&
                isOfOtherCopy(*record, s))
                storyboardElsewhere = true;

    WorkbenchState r = s;
    // The order is the priority: asset work hides image work, and image work hides storyboard
    // work. With an extraction and an image task both active, busy reads assets. If no branch
    // applies, the state's own busy value stays.
    if (assetTask) {
        r.busy = WorkbenchBusy::assets;
    } else if (imageWork) {
        r.busy = WorkbenchBusy::image;
    } else if (storyboardWork) {
        r.busy = WorkbenchBusy::storyboard;
    } else if ((release && (s.busy == WorkbenchBusy::assets || s.busy == WorkbenchBusy::script)) || imageDone ||
               storyboardElsewhere) {
        r.busy = WorkbenchBusy::none;
    }

    if (release) {
        r.blockingTask.reset();
    } else if (candidate) {
        r.blockingTask = candidate;
    }

    // Set by a regeneration task, and taken back only when the block held for it is released; in
    // other cases the flag stays as the state has it.
    if (assetTask && assetTask->taskType == Type::assetRegeneration) {
        r.assetRegenerating = true;
    } else if (release && s.blockingTask == WorkbenchBlockingTask::assetRegeneration) {
        r.assetRegenerating = false;
    }

    // An export the state itself marks (one without a task of its own: a reused cut, a batch watched again after a
    // restart) stays marked; the task's mark comes off again when the state is stored.
    r.exporting = s.exporting || exportRunning;

    // The sets are rebuilt from the records each time, so a target whose task has ended drops out.
    r.imageGenerationTargetIds.clear();
    r.queuedImageGenerationTargetIds.clear();
    r.gridRegenerationKeys.clear();
    r.queuedGridRegenerationKeys.clear();
    for (const WorkbenchAiTaskRecord* record : imageTasks)
        r.imageGenerationTargetIds.insert(record->targetId);
    for (const WorkbenchAiTaskRecord* record : queuedImage)
        r.queuedImageGenerationTargetIds.insert(record->targetId);
    // A grid task without a grid number has no key and gets no mark, though it still counts as
    // image work above.
    for (const WorkbenchAiTaskRecord* record : gridTasks)
        if (record->grid)
            r.gridRegenerationKeys.insert(gridKey(*record));
    for (const WorkbenchAiTaskRecord* record : queuedGrid)
        if (record->grid)
            r.queuedGridRegenerationKeys.insert(gridKey(*record));
    return r;
}

// Takes off what overlayTasks put on, so that a stored state does not claim work whose task may
// have ended.
WorkbenchState WorkbenchState::stripTaskMarkers(const WorkbenchState& s, const QList<WorkbenchAiTaskRecord>& records) {
    if (!s.projectId)
        return s;

    QList<WorkbenchAiTaskRecord> active;
    for (const WorkbenchAiTaskRecord& record : records)
        if (record.isActive())
            active.append(record);

    WorkbenchState r = s;
    r.imageGenerationTargetIds.clear();
    r.queuedImageGenerationTargetIds.clear();
    r.gridRegenerationKeys.clear();
    r.queuedGridRegenerationKeys.clear();
    // With no active task only the target sets come off; busy and the other markers are kept, as
    // no task accounts for them.
    if (active.isEmpty())
        return anyTargetSet(s) ? r : s;

    // The markers the tasks alone imply on a fresh state of the same project and script copy. (Taking the copy
    // along lets the markers of the current copy's tasks come off too; without it a copy-scoped image task would
    // leave "busy image" stored after it ended, since the emptied target sets no longer show it ended.)
    WorkbenchState fresh;
    fresh.projectId = s.projectId;
    fresh.currentScriptCopyId = s.currentScriptCopyId;
    const WorkbenchState implied = overlayTasks(fresh, active);

    // A marker comes off only where the tasks imply the same value. A running image task implies
    // busy image: a state busy with image goes to none, while one busy with script keeps it, since
    // that mark is not the task's.
    if (implied.busy != WorkbenchBusy::none && implied.busy == s.busy)
        r.busy = WorkbenchBusy::none;
    if (implied.blockingTask && implied.blockingTask == s.blockingTask)
        r.blockingTask.reset();
    if (implied.assetRegenerating && s.assetRegenerating)
        r.assetRegenerating = false;
    if (implied.exporting && s.exporting)
        r.exporting = false;
    return r;
}

// Lists are printed as their sizes, and the idea and script texts are left out, which keeps the
// line short.
QString WorkbenchState::toString() const {
    using namespace recordtext;
    return record("WorkbenchState",
                  {field("projectId", value(projectId)), field("currentStep", mz::toString(currentStep)),
                   field("progressStep", mz::toString(progressStep)),
                   field("completedSteps", mz::toString(completedSteps)), field("busy", mz::toString(busy)),
                   field("blockingTask", value(blockingTask)), field("currentScriptCopyId", value(currentScriptCopyId)),
                   field("scriptVersion", value(scriptVersion)), field("scenes", value(int(scenes.size()))),
                   field("characters", value(int(characters.size()))), field("props", value(int(props.size()))),
                   field("storyboards", value(int(storyboards.size()))),
                   field("storyboardDrafts", value(int(storyboardDrafts.size()))), field("exporting", value(exporting)),
                   field("exportCompleted", value(exportCompleted)), field("notice", notice),
                   QStringLiteral("credentials: redacted")});
}

} // namespace mz
