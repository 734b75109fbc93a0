/*
 * Fills a workbench controller with a project or a draft and publishes its projection. Each run
 * takes a new session generation and compares it after its awaits, so that a run overtaken by a
 * newer one ends as superseded instead of publishing. A draft is filled at once from the active
 * session. A saved project needs its snapshot, then a script copy, then the data of the step it
 * resumes on, and gets its stored shot drafts and texts back last. Task and deletion signals are
 * followed from the start through a session object shared with the teardown.
 */
#include "WorkbenchHydration.h"

#include "WorkbenchController.h"
#include "WorkbenchDraftEditor.h"
#include "WorkbenchDraftRegistry.h"
#include "WorkbenchStepNavigator.h"
#include "WorkbenchStepPorts.h"
#include "WorkbenchStepResourceLoader.h"
#include "core/result/AppFailure.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"

#include <QPointer>

#include <algorithm>

namespace mz {

namespace {

// True when at least one record is both active and of a listed type; finished records do not
// count.
bool hasActiveTask(const QList<WorkbenchAiTaskRecord>& records, std::initializer_list<WorkbenchAiTaskType> types) {
    return std::any_of(records.begin(), records.end(), [&](const WorkbenchAiTaskRecord& record) {
        return record.isActive() && std::find(types.begin(), types.end(), record.taskType) != types.end();
    });
}

// What one hydration holds until its teardown.
struct HydrationSession {
    // The controller's generation when this hydration began; a different one there means that a
    // newer hydration has taken over.
    int generation = 0;
    // Whether a storyboard generation was active at the last look. Compared with the next look, it
    // shows the moment the task ended.
    bool storyboardRunning = false;
    // The blocking tasks a recovery resumed after a restart; emptied by every hydration.
    QList<WorkbenchBlockingTask> resumedBlockingTasks;
    // Both handles are held here so that the subscriptions last as long as the session or until
    // the teardown removes them.
    ListenerHandle deletedAssets;
    ListenerHandle taskSignals;
};

// Project ids start at 1; an argument of 0 stands for a draft and becomes none.
std::optional<qint64> projectIdOf(qint64 projectId) {
    return projectId > 0 ? std::optional<qint64>(projectId) : std::nullopt;
}

void reactToTaskSignal(WorkbenchController* controller, HydrationSession& session, qint64 projectId) {
    // A signal can arrive before the hydration has stored a state; there is nothing to update
    // then.
    if (!controller || controller->isDisposed() || !controller->storedState())
        return;
    const QList<WorkbenchAiTaskRecord> records = controller->tasksOfProject(projectIdOf(projectId));
    const bool running = hasActiveTask(records, {WorkbenchAiTaskType::storyboardGeneration});
    const bool anyRunning =
        hasActiveTask(records, {WorkbenchAiTaskType::storyboardGeneration, WorkbenchAiTaskType::customStyleGeneration});
    WorkbenchState state = controller->state();
    // Acts only on the change from running to not running, so later signals do not clear the busy
    // state again.
    if (session.storyboardRunning && !running &&
        !session.resumedBlockingTasks.contains(WorkbenchBlockingTask::storyboardGeneration)) {
        WorkbenchStateChanges changes;
        // Another blocking task may have taken the place of the storyboard one and must stay.
        changes.clearBlockingTask = state.blockingTask == WorkbenchBlockingTask::storyboardGeneration;
        // If a custom style generation is still active when the storyboard ends, the busy state
        // stays as it is; with neither active it goes back to none.
        changes.busy = anyRunning ? state.busy : WorkbenchBusy::none;
        state = state.copyWith(changes);
    }
    session.storyboardRunning = running;
    // Published changed or not: the task overlay follows the scheduler.
    controller->publish(state);
}

std::function<void()> teardownOf(QPointer<WorkbenchController> controller, std::shared_ptr<HydrationSession> session,
                                 std::shared_ptr<WorkbenchStepNavigator> navigator,
                                 std::shared_ptr<WorkbenchStepPorts> ports) {
    // Holds the session strongly, which keeps its listeners subscribed while the teardown is
    // registered. The generation check comes first because this can run after a newer hydration
    // has begun, and would then tear down that one's state.
    return [controller, session, navigator, ports]() {
        // A newer hydration owns the controller now.
        if (!controller || controller->sessionGeneration() != session->generation)
            return;
        // Marks it disposed, clears both lease registries and disposes the projection store.
        controller->teardown();
        if (navigator)
            navigator->close();
        ports->stopScriptRegeneration();
        ports->cancelPreviewLoad();
        session->deletedAssets.remove();
        session->taskSignals.remove();
    };
}

// Asked after an await, when the controller may be destroyed, disposed or taken over by another
// hydration. The order matters: the pointer is tested before it is used.
bool workbenchHydrationSuperseded(const QPointer<WorkbenchController>& controller, int generation) {
    return !controller || controller->isDisposed() || controller->sessionGeneration() != generation;
}

// The hand-off's seed for the project, taken only when it belongs to the active session (when there is one).
std::optional<WorkbenchHydrationSeed> takeSeed(WorkbenchHydrationHandoff& handoff, qint64 projectId,
                                               const std::optional<QString>& sessionId) {
    // Only peeked at, so that a seed for another project or session stays in the hand-off. Without
    // an active session id the project id alone decides.
    const std::optional<WorkbenchHydrationSeed>& held = handoff.peek();
    if (!held || held->projectId != projectId || (sessionId && held->sessionId != *sessionId))
        return std::nullopt;
    return handoff.take(projectId);
}

// Sets the step and its number together, because the snapshot carries both and they must agree.
WorkbenchProjectSnapshot withResumeStep(WorkbenchProjectSnapshot snapshot, WorkbenchStep step) {
    snapshot.resumeStep = step;
    snapshot.resumeStepNumber = workbenchStepNumber(step);
    return snapshot;
}

// Unsaved texts back into the new scope's drafts: the state's text as the baseline, the typed one as the current.
// A text comes back only over the value it was typed over: when the service holds another value now (renamed
// elsewhere, a script generated since), the service's value wins and the old local edit is dropped.
std::shared_ptr<WorkbenchRestoredTexts> restoreUnsavedTexts(const WorkbenchHydrationServices& services,
                                                            const WorkbenchProjection& projection) {
    // Needs both the store and the registry, and a saved project; a draft gets its texts back from
    // its local draft instead.
    if (!services.unsavedTexts || !services.draftRegistryOf || projection.projectId < 1)
        return nullptr;
    std::optional<WorkbenchUnsavedTexts> texts = services.unsavedTexts(projection.projectId);
    if (!texts || texts->projectId != projection.projectId)
        return nullptr;
    const WorkbenchRuntimeScope scope = WorkbenchRuntimeScope::fromProjection(projection);
    const std::shared_ptr<WorkbenchDraftRegistry> registry = services.draftRegistryOf(scope);
    if (!registry || registry->isDisposed())
        return nullptr;
    const WorkbenchState& state = projection.state;
    const auto restore = [&](WorkbenchDraftKind kind, std::optional<QString>& text, const std::optional<QString>& base,
                             const QString& held, const QList<QVariantMap>& parts,
                             const std::optional<QList<QVariantMap>>& typedParts) {
        if (!text)
            return;
        // A text "B" typed over "A" comes back while the service still holds "A". If the service
        // holds "B", it is already there; if it holds "C", or no base was stored, the text is
        // dropped. Resetting it also keeps it out of the returned texts.
        if (*text == held || !base || *base != held) {
            text.reset();
            return;
        }
        const WorkbenchDraftKey key = WorkbenchDraftKey::of(scope, kind);
        // Seeding first puts the service's value into the baseline, and replaceValue then sets
        // only the current one. The entry thus counts as unsaved, with the right base for the next
        // time it is stored.
        registry->seed(key, {held, parts});
        // Without stored references the idea keeps those just seeded from the state.
        registry->replaceValue(key, {*text, typedParts ? *typedParts : registry->valueOf(key).parts});
    };
    restore(WorkbenchDraftKind::projectTitle, texts->projectTitle, texts->projectTitleBase, state.projectTitle, {},
            std::nullopt);
    restore(WorkbenchDraftKind::scriptIdea, texts->ideaText, texts->ideaBase, state.ideaText, state.referencedAssets,
            texts->ideaReferences);
    // A script typed on the first step stays a draft of this computer (its save sends nothing): once the service
    // holds a script of its own (a current copy, generated since), that script wins.
    if (state.currentScriptCopyId)
        texts->scriptText.reset();
    restore(WorkbenchDraftKind::scriptText, texts->scriptText, texts->scriptBase, state.scriptText, {}, std::nullopt);
    // The shot drafts went into the state with the hydration's publish.
    texts->storyboardDrafts.clear();
    // What is left are the texts that were really put back; null tells the caller that there are
    // none.
    if (texts->isEmpty())
        return nullptr;
    return std::make_shared<WorkbenchRestoredTexts>(*texts);
}

// The state with the shot drafts an earlier run left, each only while its shot is listed with the content version
// the draft was made from (a draft already in the state is kept).
WorkbenchState withStoredStoryboardDrafts(const WorkbenchHydrationServices& services, const WorkbenchState& state) {
    if (!services.unsavedTexts || !state.projectId)
        return state;
    const std::optional<WorkbenchUnsavedTexts> texts = services.unsavedTexts(*state.projectId);
    if (!texts || texts->storyboardDrafts.isEmpty())
        return state;
    // Starts from the state's own drafts, which win over stored ones for the same shot.
    QMap<QString, StoryboardShotDraft> drafts = state.storyboardDrafts;
    for (const WorkbenchV2Storyboard& shot : state.storyboards) {
        const auto stored = texts->storyboardDrafts.constFind(shot.id);
        // A draft based on version 3 is skipped once the shot is at version 4, since its edits
        // belong to other content.
        if (stored != texts->storyboardDrafts.cend() && !drafts.contains(shot.id) &&
            stored->baseStoryboardContentVersion() == shot.contentVersion)
            drafts.insert(shot.id, *stored);
    }
    // Drafts are only ever added above, so an equal size means that nothing changed.
    if (drafts.size() == state.storyboardDrafts.size())
        return state;
    return state.copyWith({.storyboardDrafts = drafts});
}

// The parameters are taken by value because the coroutine goes on after its caller has returned.
// The QPointer turns null when the controller is destroyed during an await.
QCoro::Task<WorkbenchHydrated> hydrate(QPointer<WorkbenchController> controller, WorkbenchHydrationServices services) {
    if (!controller)
        throw StateError(QStringLiteral("Workbench controller is gone"));
    if (!services.ports)
        services.ports = std::make_shared<IdleWorkbenchStepPorts>();
    const qint64 projectId = controller->projectIdArgument();
    const std::optional<qint64> ownId = projectIdOf(projectId);

    auto session = std::make_shared<HydrationSession>();
    // Taken before the first await, so that an older hydration still waiting finds itself
    // superseded when it resumes.
    session->generation = controller->beginSessionGeneration();
    const int generation = session->generation;
    controller->resetProjectionStore();
    // Only a saved project follows deletions in the asset library.
    if (ownId && services.deletedAssets) {
        session->deletedAssets = services.deletedAssets->subscribe([controller](qint64 assetId) {
            if (controller)
                controller->reactToDeletedLibraryAsset(assetId);
        });
    }
    // Read before listening, so that a generation already running when the page opens is
    // recognised when it ends.
    session->storyboardRunning =
        hasActiveTask(controller->tasksOfProject(ownId), {WorkbenchAiTaskType::storyboardGeneration});
    if (services.taskSignals) {
        // Weak, because the session owns this listener's handle; a strong pointer would let the
        // session keep itself alive.
        std::weak_ptr<HydrationSession> weak = session;
        session->taskSignals = services.taskSignals->addListener([controller, weak, projectId]() {
            if (const auto held = weak.lock())
                reactToTaskSignal(controller, *held, projectId);
        });
    }
    // Registered before anything is awaited, so that a load that fails or is abandoned is cleaned
    // up too.
    if (services.registerDispose)
        services.registerDispose(teardownOf(controller, session, services.navigator, services.ports));

    // The draft path has no await, so nothing can supersede it and no generation check is needed.
    if (!ownId) {
        if (services.keepAlive)
            services.keepAlive();
        // The draft starts from the active draft session's local draft (after a restart, the stored one): the page
        // seeds its fields from this first projection and writes them back, so an empty start would erase it.
        WorkbenchState initial = WorkbenchState::initial();
        const std::optional<WorkbenchActiveSession> active =
            services.activeSession ? services.activeSession() : std::nullopt;
        if (active && active->isDraft() && active->localDraft())
            initial = WorkbenchDraftEditor::restoreLocalDraft(initial, *active->localDraft());
        // A project not created yet has no version on the service.
        controller->setProjectVersion(std::nullopt);
        controller->publish(initial);
        // The restored script counts as the last saved one, so the ports start from the text the
        // page shows.
        services.ports->setLastSavedScriptText(initial.scriptText);
        WorkbenchHydrated hydrated;
        hydrated.projection = controller->publishedProjection();
        co_return hydrated;
    }

    const std::optional<WorkbenchActiveSession> active =
        services.activeSession ? services.activeSession() : std::nullopt;
    // The active session may belong to another project; its id must not be used to match the seed
    // then.
    const bool activeIsThis = active && active->projectId() == projectId;
    const std::optional<QString> sessionId = activeIsThis ? std::optional<QString>(active->sessionId()) : std::nullopt;
    std::optional<WorkbenchHydrationSeed> seed =
        services.handoff ? takeSeed(*services.handoff, projectId, sessionId) : std::nullopt;

    WorkbenchProjectSnapshot snapshot;
    // A seed takes the place of the repository's load. The version it carries is recorded by hand,
    // since no load does it here.
    if (seed) {
        services.repository->recordProjectVersion(projectId, seed->contentVersion);
        snapshot = withResumeStep(seed->snapshot, seed->currentStep);
        // Progress is only raised; a seed that lags behind its snapshot changes nothing.
        if (seed->progressStep > snapshot.progressStep) {
            snapshot.progressStep = seed->progressStep;
            snapshot.progressStepNumber = workbenchStepNumber(seed->progressStep);
        }
    } else {
        // Kept instead of rethrown at once, so that a superseded hydration ends as superseded even
        // when its load failed as well.
        std::exception_ptr loadError;
        try {
            auto loading = services.repository->loadSnapshot(projectId);
            snapshot = co_await std::move(loading);
        } catch (...) {
            loadError = std::current_exception();
        }
        if (workbenchHydrationSuperseded(controller, generation))
            throw WorkbenchHydrationSuperseded();
        if (loadError)
            throw WorkbenchHydrationFailure(WorkbenchHydrationFailureSource::projectMetadata, loadError);
        // Asked again after the load, as the session may have moved on meanwhile. Its step is used
        // only when it is further than the snapshot's.
        const std::optional<WorkbenchActiveSession> now =
            services.activeSession ? services.activeSession() : std::nullopt;
        if (now && now->projectId() == projectId && now->currentStep() > snapshot.resumeStep)
            snapshot = withResumeStep(snapshot, now->currentStep());
    }
    // Covers the seeded path too, which skips the check made after the load.
    if (workbenchHydrationSuperseded(controller, generation))
        throw WorkbenchHydrationSuperseded();
    if (snapshot.projectId != projectId)
        throw StateError(QStringLiteral("Project %1 was not opened before hydration").arg(projectId));

    std::optional<qint64> copyId = snapshot.currentScriptCopyId;
    // The script step can open without a copy; the later steps need one, so a missing id or one
    // below 1 is replaced by the default of the project's list.
    if ((!copyId || *copyId < 1) && snapshot.resumeStep != WorkbenchStep::script) {
        copyId.reset();
        std::exception_ptr listError;
        try {
            // Thrown inside the try, so that a missing list function ends as the same step
            // resource failure as a failed request.
            if (!services.listCopies)
                throw UnavailableFailure(QStringLiteral("Script copy list is unavailable"));
            auto listing = services.listCopies(projectId);
            const QList<WorkbenchV2ScriptCopySummary> copies = co_await std::move(listing);
            copyId = defaultScriptCopyIdOf(copies);
        } catch (...) {
            listError = std::current_exception();
        }
        if (workbenchHydrationSuperseded(controller, generation))
            throw WorkbenchHydrationSuperseded();
        if (listError)
            throw WorkbenchHydrationFailure(WorkbenchHydrationFailureSource::stepResource, listError);
    }

    WorkbenchStateChanges identity;
    identity.projectId = projectId;
    WorkbenchState state = WorkbenchState::fromSnapshot(snapshot).copyWith(identity);
    // Overrides the snapshot's id, because the copy may have been chosen from the list just now.
    state.currentScriptCopyId = copyId;
    // Stored but not published: this function publishes only once the step data is in, so a failed
    // load does not publish a half-filled page from here.
    controller->setStoredState(state);
    controller->bumpProjectEpoch();
    controller->setProjectVersion(snapshot.projectVersion);

    std::optional<WorkbenchStepData> data;
    std::exception_ptr stepError;
    try {
        auto loading = loadStepResources(makeWorkbenchStepResourceLoader(controller, services.ports), state.storyboards,
                                         projectId, copyId, snapshot.resumeStep);
        // Once the step's read is on its way (the load starts at once): the storyboard data made now joins that read
        // instead of reading the list a second time.
        if (snapshot.resumeStep == WorkbenchStep::storyboard && services.listenStoryboardData)
            services.listenStoryboardData(projectId);
        data = co_await std::move(loading);
    } catch (...) {
        stepError = std::current_exception();
    }
    // A controller that is gone or disposed ends as superseded, whatever the load returned.
    if (!controller || controller->isDisposed())
        throw WorkbenchHydrationSuperseded();
    if (stepError)
        throw WorkbenchHydrationFailure(WorkbenchHydrationFailureSource::stepResource, stepError);
    // Data loaded for an older generation must not replace what the newer hydration publishes.
    if (controller->sessionGeneration() != generation)
        throw WorkbenchHydrationSuperseded();

    // The shot drafts are matched after applyStepData, because they need the storyboards and
    // content versions just loaded. They go in before the publish, so the first projection already
    // shows them.
    const WorkbenchState loaded = withStoredStoryboardDrafts(services, applyStepData(state, *data));
    controller->publish(loaded);
    // Only the preview step brings a preview state, which is published separately.
    if (const auto* preview = std::get_if<WorkbenchPreviewStepData>(&*data))
        controller->publishPreviewState(preview->previewState);
    services.ports->setLastSavedScriptText(loaded.scriptText);
    // Reached only on success, so a failed hydration does not ask to be kept.
    if (services.keepAlive)
        services.keepAlive();
    WorkbenchHydrated hydrated;
    hydrated.projection = controller->publishedProjection();
    // Follows the publish because the drafts are keyed by the scope of the published projection.
    hydrated.restoredTexts = restoreUnsavedTexts(services, *hydrated.projection);
    co_return hydrated;
}

} // namespace

// Wraps the raw pointer before the coroutine starts, so that the controller's destruction is
// noticed from the first step on.
QCoro::Task<WorkbenchHydrated> hydrateWorkbenchController(WorkbenchController* controller,
                                                          WorkbenchHydrationServices services) {
    return hydrate(QPointer<WorkbenchController>(controller), std::move(services));
}

} // namespace mz
