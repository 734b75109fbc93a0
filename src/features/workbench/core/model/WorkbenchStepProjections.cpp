/*
 * Copies out of a workbench state just the fields that the header and each step need, and compares
 * such copies to tell whether a part changed. Each projection is built by its of function and then
 * stands apart from the state, sharing only the list data. The step comparisons test lists by
 * shared storage and everything else by value, so the cost does not grow with list length. A field
 * left out of a projection cannot make it differ.
 */
#include "WorkbenchStepProjections.h"

#include "RecordText.h"

namespace mz {

WorkbenchHeaderProjection WorkbenchHeaderProjection::of(const WorkbenchState& state,
                                                        std::optional<WorkbenchStep> pendingStep) {
    WorkbenchHeaderProjection header;
    header.title = state.projectTitle;
    // A pending step replaces only the displayed current step; completed steps and flags still
    // come from the state.
    header.currentStep = pendingStep.value_or(state.currentStep);
    header.completedSteps = state.completedSteps;
    header.scriptStepClosed = state.scriptStepClosed();
    header.exporting = state.exporting;
    header.exportCompleted = state.exportCompleted;
    header.blockingTask = state.blockingTask;
    header.notice = state.notice;
    return header;
}

QList<int> WorkbenchHeaderProjection::completedStepNumbers() const {
    QList<int> numbers;
    // Numbers come out ascending because the set is ordered: script and storyboard give 1 and 3.
    for (WorkbenchStep step : completedSteps)
        numbers.append(workbenchStepNumber(step));
    return numbers;
}

QString WorkbenchHeaderProjection::blockingTaskName() const {
    if (!blockingTask)
        return {};
    // The mz:: qualifier is needed because the member toString() hides the namespace functions
    // here.
    const QString text = mz::toString(*blockingTask);
    // Keeps what follows the dot: in "WorkbenchBlockingTask.export" the dot is at index 21, so the
    // text from 22 on is "export". Without a dot, indexOf gives -1 and the whole text is kept.
    return text.mid(text.indexOf(QLatin1Char('.')) + 1);
}

QString WorkbenchHeaderProjection::toString() const {
    using namespace recordtext;
    return record("WorkbenchHeaderProjection",
                  {field("title", title), field("currentStep", mz::toString(currentStep)),
                   field("completedSteps", mz::toString(completedSteps)),
                   field("scriptStepClosed", value(scriptStepClosed)), field("exporting", value(exporting)),
                   field("exportCompleted", value(exportCompleted)), field("blockingTask", value(blockingTask)),
                   field("notice", notice)});
}

WorkbenchScriptProjection WorkbenchScriptProjection::of(const WorkbenchState& s) {
    // Values are matched to fields by position, so this order must follow the struct.
    // committedScriptText comes before scriptText here, the reverse of the state, and swapping two
    // fields of one type would still compile.
    return {s.projectId,        s.ideaText,       s.referencedAssets, s.committedScriptText, s.scriptText,
            s.episodeLimit,     s.projectContext, s.contextSaving,    s.selectedStyle,       s.inputFile,
            s.canUploadNewFile, s.scriptFileBusy, s.inputVersion,     s.contextVersion,      s.blockingTask};
}

bool WorkbenchScriptProjection::operator==(const WorkbenchScriptProjection& o) const {
    return projectId == o.projectId && ideaText == o.ideaText && sameList(referencedAssets, o.referencedAssets) &&
           committedScriptText == o.committedScriptText && scriptText == o.scriptText &&
           episodeLimit == o.episodeLimit && projectContext == o.projectContext && contextSaving == o.contextSaving &&
           selectedStyle == o.selectedStyle && inputFile == o.inputFile && canUploadNewFile == o.canUploadNewFile &&
           scriptFileBusy == o.scriptFileBusy && inputVersion == o.inputVersion && contextVersion == o.contextVersion &&
           blockingTask == o.blockingTask;
}

WorkbenchAssetsProjection WorkbenchAssetsProjection::of(const WorkbenchState& s) {
    // scenes, characters and props share one type, so only their position keeps them apart.
    return {s.scenes,
            s.characters,
            s.props,
            s.scriptCopies,
            s.currentScriptCopyId,
            s.scriptVersion,
            s.projectContext,
            s.imageGenerationTargetIds,
            s.queuedImageGenerationTargetIds,
            s.blockingTask};
}

bool WorkbenchAssetsProjection::operator==(const WorkbenchAssetsProjection& o) const {
    // A list rebuilt with equal elements counts as changed, whereas a rebuilt id set with the same
    // ids does not. The state's asset counts are not carried, so a change to them alone leaves
    // this equal.
    return sameList(scenes, o.scenes) && sameList(characters, o.characters) && sameList(props, o.props) &&
           sameList(scriptCopies, o.scriptCopies) && currentScriptCopyId == o.currentScriptCopyId &&
           scriptVersion == o.scriptVersion && projectContext == o.projectContext &&
           imageGenerationTargetIds == o.imageGenerationTargetIds &&
           queuedImageGenerationTargetIds == o.queuedImageGenerationTargetIds && blockingTask == o.blockingTask;
}

WorkbenchStoryboardProjection WorkbenchStoryboardProjection::of(const WorkbenchState& s) {
    return {s.storyboards, s.selectedStyle, s.aspectRatio, s.currentScriptCopyId, s.scriptVersion, s.blockingTask};
}

bool WorkbenchStoryboardProjection::operator==(const WorkbenchStoryboardProjection& o) const {
    // Storyboard drafts are not part of the projection, so editing only those leaves it equal.
    return sameList(storyboards, o.storyboards) && selectedStyle == o.selectedStyle && aspectRatio == o.aspectRatio &&
           currentScriptCopyId == o.currentScriptCopyId && scriptVersion == o.scriptVersion &&
           blockingTask == o.blockingTask;
}

WorkbenchPreviewProjection WorkbenchPreviewProjection::of(const WorkbenchState& s) {
    // The storyboard list is also in the storyboard projection, so replacing a non-empty one makes
    // both differ.
    return {s.storyboards, s.previewEpisodes, s.selectedExport, s.exporting, s.exportCompleted};
}

bool WorkbenchPreviewProjection::operator==(const WorkbenchPreviewProjection& o) const {
    return sameList(storyboards, o.storyboards) && sameList(previewEpisodes, o.previewEpisodes) &&
           selectedExport == o.selectedExport && exporting == o.exporting && exportCompleted == o.exportCompleted;
}

size_t qHash(const WorkbenchStepProjectionKey& key, size_t seed) {
    // Hashes the same two fields that equality compares, so equal keys get equal hashes under one
    // seed.
    return qHashMulti(seed, key.projectId, static_cast<int>(key.step));
}

} // namespace mz
