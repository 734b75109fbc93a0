/*
 * Turns the workbench state into the view record and callbacks that one step's screen is drawn
 * from. buildStepBundle is the entry: it seeds and reads the drafts, reads the model options,
 * picks the branch for the state's current step and pairs that step's view record with its
 * actions. The view builders take plain values and touch neither the scope nor the draft registry,
 * so they can be called with any state. Because the branch follows currentStep, a caller that
 * wants another step's screen passes the projection through projectionOnStep first.
 */
#include "WorkbenchStepBundles.h"

#include "WorkbenchPageActions.h"

#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/project/ProjectContextSummaries.h"

namespace mz {

namespace {

// The state carries a count beside each list and the two may differ, so the larger one is shown: a
// count of 12 with 5 items listed gives 12, a count of 0 with 5 listed gives 5.
int largerOf(int count, qsizetype listed) {
    return std::max(count, static_cast<int>(listed));
}

// Text that is not a whole number, does not fit 64 bits, or is zero or negative gives no id: " 42
// " gives 42, while "0", "-3", "abc" and the empty text give none.
std::optional<qint64> positiveIdOf(const QString& text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

// Seeds the key unless it is seeded, and gives its current value.
WorkbenchDraftValue seededValue(WorkbenchDraftRegistry& drafts, const WorkbenchDraftKey& key,
                                const WorkbenchDraftValue& seed) {
    // The check keeps a rebuild from seeding again over a draft that the user has typed in since
    // the first build.
    if (!drafts.isSeeded(key))
        drafts.seed(key, seed);
    return drafts.valueOf(key);
}

} // namespace

WorkbenchModelOptionsView modelOptionsView(const AsyncValue<WorkbenchModelOptions>& value) {
    WorkbenchModelOptionsView view;
    // Data, loading and failure are read separately rather than as one choice, so a value that
    // still holds data while it loads again keeps its options next to the loading flag.
    if (value.hasData())
        view.options = value.value;
    view.loading = value.isLoading();
    view.failed = value.hasError();
    return view;
}

ScriptStepViewData scriptStepViewData(const WorkbenchState& state, const WorkbenchDraftValue& idea,
                                      const WorkbenchDraftValue& scriptText, const WorkbenchModelOptionsView& options) {
    ScriptStepViewData view;
    view.busy = state.busy;
    view.projectId = state.projectId;
    view.episodeLimit = state.episodeLimit;
    view.ideaText = idea.text;
    view.ideaReferences = idea.parts;
    view.scriptDraftText = scriptText.text;
    view.scriptText = state.scriptText;
    view.blockingTask = state.blockingTask;
    // Both parts are needed: a pending status without a task id does not count as a running
    // regeneration.
    view.regenerationPending =
        state.scriptTaskId.has_value() && state.scriptTaskStatus == ScriptGenerationTaskStatus::pending;
    view.modelOptions = options.options;
    view.modelOptionsLoading = options.loading;
    view.modelOptionsFailed = options.failed;
    view.projectContext = state.projectContext;
    view.contextSaving = state.contextSaving;
    view.contextVersion = state.contextVersion;
    view.styleLabel = projectContextSummaries::scriptStyleLabel(state);
    view.inputFile = state.inputFile;
    view.canUploadNewFile = state.canUploadNewFile;
    view.scriptFileBusy = state.scriptFileBusy;
    view.inputVersion = state.inputVersion;
    return view;
}

AssetsStepViewData assetsStepViewData(const WorkbenchState& state, const std::optional<WorkbenchDraftValue>& prompt,
                                      const std::optional<WorkbenchModelOptions>& options, bool optionsLoading) {
    AssetsStepViewData view;
    view.busy = state.busy;
    view.assetRegenerating = state.assetRegenerating;
    view.blockingTask = state.blockingTask;
    view.projectId = state.projectId;
    view.currentScriptCopyId = state.currentScriptCopyId;
    view.scenes = state.scenes;
    view.characters = state.characters;
    view.props = state.props;
    // The three totals go through largerOf, so a total never falls below the number of items the
    // view lists.
    view.sceneCount = largerOf(state.sceneCount, state.scenes.size());
    view.characterCount = largerOf(state.characterCount, state.characters.size());
    view.propCount = largerOf(state.propCount, state.props.size());
    view.imageGeneratingIds = state.imageGenerationTargetIds;
    view.imageQueuedIds = state.queuedImageGenerationTargetIds;
    view.episodes = state.episodes;
    view.scriptCopies = state.scriptCopies;
    view.scriptConversations = state.scriptConversations;
    // A generated storyboard locks the script even when the state's own lock flag is off. Both
    // quote flags at the end use this combined value, not the state's flag.
    view.scriptLocked = state.scriptLocked || state.storyboardGenerated;
    view.brief = state.brief;
    view.outline = state.outline;
    view.narratorVoiceDescription = state.narratorVoiceDescription;
    // Without a prompt draft the request field shows the state's idea and references, which are
    // the same values buildStepBundle seeds a new prompt draft with.
    view.promptText = prompt ? prompt->text : state.ideaText;
    view.promptReferences = prompt ? prompt->parts : state.referencedAssets;
    view.styleLabel = projectContextSummaries::styleLabel(state);
    view.imageModelLabel = projectContextSummaries::imageModelLabel(state, options);
    view.videoModelLabel = projectContextSummaries::videoModelLabel(state, options);
    // Options that are already at hand outweigh the loading flag, so a reload of the catalogue
    // keeps the real model names on screen.
    view.modelOptionsLoading = !options && optionsLoading;
    // This has to come after the two labels are computed, as it replaces them. Without a project
    // context the labels from the summaries stay, even while the catalogue loads.
    if (view.modelOptionsLoading && state.projectContext) {
        view.imageModelLabel = QStringLiteral("模型加载中…");
        view.videoModelLabel = QStringLiteral("模型加载中…");
    }
    view.ratioLabel = projectContextSummaries::ratioLabel(state);
    view.resolutionLabel = projectContextSummaries::resolutionLabel(state);
    if (state.projectContext) {
        view.styleId = state.projectContext->styleId;
        view.imageModelId = state.projectContext->imageModelId;
        view.videoModelId = state.projectContext->videoModelId;
    }
    view.videoDuration = projectContextSummaries::videoDuration(state);
    if (options) {
        view.imageModels = options->imageModels;
        view.videoModels = options->videoModels;
    }
    view.assetsBusy = state.busy == WorkbenchBusy::assets || state.assetRegenerating;
    // The copy picked by id comes first. An id that matches no copy leaves currentCopy empty, and
    // the next loop may then fill it.
    if (state.currentScriptCopyId) {
        for (const WorkbenchV2ScriptCopySummary& copy : state.scriptCopies) {
            if (copy.scriptCopyId == *state.currentScriptCopyId) {
                view.currentCopy = copy;
                break;
            }
        }
    }
    // Only the first copy flagged as current counts. It fills currentCopy when the id found none,
    // but gives markedCopyNo in both cases: with copy 2 picked by id and copy 3 flagged,
    // currentCopy is copy 2 and markedCopyNo is 3.
    for (const WorkbenchV2ScriptCopySummary& copy : state.scriptCopies) {
        if (!copy.current)
            continue;
        if (!view.currentCopy)
            view.currentCopy = copy;
        view.markedCopyNo = copy.copyNo;
        break;
    }
    const bool scoped = state.projectId && *state.projectId > 0 && view.currentCopy;
    view.footerQuoteEnabled = scoped && !view.scriptLocked;
    // footerQuoteEnabled can only be true when currentCopy is set, so testing it first is what
    // allows the dereference after it. Keep this order.
    view.kindQuotesEnabled = view.footerQuoteEnabled && !view.currentCopy->locked;
    return view;
}

StoryboardStepViewData storyboardStepViewData(const WorkbenchState& state, bool dataLoading, bool dataFailed) {
    StoryboardStepViewData view;
    view.storyboards = state.storyboards;
    view.busy = state.busy;
    // The expected count is given only while the storyboard is being made. It is the sum of the
    // shots of all episodes: 4, 0 and 6 shots give 10. A sum of 0 leaves the field as the record
    // starts it.
    if (state.busy == WorkbenchBusy::storyboard) {
        int shots = 0;
        for (const WorkbenchV2ScriptEpisode& episode : state.episodes)
            shots += int(episode.shots.size());
        if (shots > 0)
            view.expectedStoryboardCount = shots;
    }
    view.storyboardTaskId = state.storyboardTaskId;
    view.projectId = state.projectId;
    view.currentScriptCopyId = state.currentScriptCopyId;
    view.scriptVersion = state.scriptVersion;
    view.storyboardGenerated = state.storyboardGenerated;
    view.customStyles = state.customStyles;
    view.aspectRatio = state.aspectRatio;
    view.selectedStyle = state.selectedStyle;
    // The state holds the style id as text and the view wants a number, so a style whose id is not
    // a positive number is still passed in selectedStyle but has no selectedStyleId.
    view.selectedStyleId = state.selectedStyle ? positiveIdOf(state.selectedStyle->styleId) : std::nullopt;
    view.scenes = state.scenes;
    view.characters = state.characters;
    view.props = state.props;
    view.storyboardDataLoading = dataLoading;
    view.storyboardDataFailed = dataFailed;
    return view;
}

QList<ExportEpisodeOption> markPreviewEpisodes(const QList<ExportEpisodeOption>& entries,
                                               const WorkbenchPreviewState& previewState) {
    if (entries.isEmpty())
        return entries;
    std::optional<qint64> shown = previewState.selectedEpisodeId;
    if (!shown && !previewState.episodes.isEmpty())
        shown = previewState.episodes.first().episodeId;
    if (!shown)
        return entries;
    const qint64 episodeId = *shown;
    // The id is looked for in the whole list before the number is considered, so the two ways of
    // matching never mix within one result.
    const bool listed = std::any_of(entries.begin(), entries.end(),
                                    [episodeId](const ExportEpisodeOption& e) { return e.episodeId == episodeId; });
    std::function<bool(const ExportEpisodeOption&)> selects;
    if (listed) {
        selects = [episodeId](const ExportEpisodeOption& e) { return e.episodeId == episodeId; };
    } else {
        // Falls back to the episode number. With episode id 31, number 2, and entries 50 (number
        // 1) and 51 (number 2), no entry has id 31, so number 2 selects entry 51.
        const auto found = std::find_if(previewState.episodes.begin(), previewState.episodes.end(),
                                        [episodeId](const PreviewEpisode& e) { return e.episodeId == episodeId; });
        // The number is known only from the preview's own episode list. An id missing there leaves
        // nothing to compare, so the entries keep the selection they came with.
        if (found == previewState.episodes.end())
            return entries;
        const int episodeNo = found->episodeNo;
        selects = [episodeNo](const ExportEpisodeOption& e) { return e.episodeNo == episodeNo; };
    }
    QList<ExportEpisodeOption> marked;
    marked.reserve(entries.size());
    // Each entry is taken by value, so the flags change in the new list and the caller's entries
    // stay untouched.
    for (ExportEpisodeOption entry : entries) {
        entry.selected = selects(entry);
        entry.reusable = false;
        marked.append(entry);
    }
    return marked;
}

PreviewStepViewData previewStepViewData(const WorkbenchState& state, const WorkbenchPreviewState& previewState) {
    PreviewStepViewData view;
    view.projectId = state.projectId;
    view.currentScriptCopyId = state.currentScriptCopyId;
    view.projectTitle = state.projectTitle;
    view.storyboards = state.storyboards;
    view.selectedExport = state.selectedExport;
    view.exporting = state.exporting;
    view.exportCompleted = state.exportCompleted;
    view.previewState = previewState;
    view.episodes = markPreviewEpisodes(state.previewEpisodes, previewState);
    return view;
}

WorkbenchProjectionPtr projectionOnStep(const WorkbenchProjectionPtr& projection, WorkbenchStep step) {
    // A null projection is handed back as it is, so a caller that dereferences the result must
    // rule out null beforehand, as the step host's rebuild does.
    if (!projection || projection->state.currentStep == step)
        return projection;
    // The step is changed in a copy of the state, because others may hold the same projection and
    // must keep seeing its own step.
    WorkbenchState state = projection->state;
    state.currentStep = step;
    return projection->copyWith(state, std::nullopt);
}

WorkbenchStepBundle buildStepBundle(const WorkbenchPageActions& actions, const WorkbenchProjection& projection) {
    const WorkbenchState& state = projection.state;
    // The inputs must carry a scope by now, as it is dereferenced without a test.
    Scope& scope = *actions.inputs().scope;
    const WorkbenchRuntimeScope runtime = WorkbenchRuntimeScope::fromProjection(projection);
    const std::shared_ptr<WorkbenchDraftRegistry> drafts = scope.read(workbenchDraftRegistryProvider(runtime));
    // The idea, script text and title are seeded whichever step is built, not just on the script
    // step.
    const WorkbenchDraftValue idea =
        seededValue(*drafts, WorkbenchDraftKey::of(runtime, WorkbenchDraftKind::scriptIdea),
                    {state.ideaText, state.referencedAssets});
    const WorkbenchDraftValue scriptText =
        seededValue(*drafts, WorkbenchDraftKey::of(runtime, WorkbenchDraftKind::scriptText), {state.scriptText, {}});
    // Called only for its seeding; the value is not needed for any view record here.
    seededValue(*drafts, WorkbenchDraftKey::of(runtime, WorkbenchDraftKind::projectTitle), {state.projectTitle, {}});
    std::optional<WorkbenchDraftValue> prompt;
    if (state.currentScriptCopyId && *state.currentScriptCopyId > 0) {
        // The key includes the copy id, so each script copy has a regeneration prompt of its own.
        const WorkbenchDraftKey key{runtime, *state.currentScriptCopyId, WorkbenchDraftKind::regenerationPrompt};
        prompt = seededValue(*drafts, key, {state.ideaText, state.referencedAssets});
    }

    WorkbenchModelOptionsView options;
    // On the preview step the options stay at their defaults: none, not loading, not failed. The
    // optional hook runs under the same test, which agrees with
    // WorkbenchPageBody::normalisesContext.
    if (state.currentStep != WorkbenchStep::preview) {
        options = modelOptionsView(scope.read(workbenchModelOptionsProvider));
        if (actions.inputs().onNormalisingBuild)
            actions.inputs().onNormalisingBuild();
    }

    switch (state.currentStep) {
    case WorkbenchStep::script: {
        ScriptStepBundle bundle;
        bundle.view = scriptStepViewData(state, idea, scriptText, options);
        bundle.actions = actions.scriptActions();
        bundle.ideaField = actions.inputs().ideaField;
        bundle.scriptField = actions.inputs().scriptField;
        return bundle;
    }
    case WorkbenchStep::assets: {
        AssetsStepBundle bundle;
        bundle.view = assetsStepViewData(state, prompt, options.options, options.loading);
        bundle.actions = actions.assetsActions();
        bundle.references = actions.referenceCallbacks();
        return bundle;
    }
    case WorkbenchStep::storyboard: {
        // A state without a project id reads the storyboard data under key 0, so the view still
        // gets its two load flags.
        const qint64 projectId = state.projectId.value_or(0);
        const WorkbenchStoryboardDataState data = scope.read(projectStoryboardDataProvider(projectId));
        StoryboardStepBundle bundle;
        bundle.view = storyboardStepViewData(state, data.loading, data.failed);
        bundle.actions = actions.storyboardActions();
        bundle.storyboardActions = actions.storyboardDialogActions();
        return bundle;
    }
    // Preview leaves the switch instead of returning inside it, so the function ends in a return
    // for any step value.
    case WorkbenchStep::preview:
        break;
    }
    PreviewStepBundle bundle;
    bundle.view = previewStepViewData(state, projection.previewState);
    bundle.actions = actions.previewActions();
    bundle.exportActions = actions.exportActions();
    return bundle;
}

} // namespace mz
