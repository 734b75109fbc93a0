/*
 * Keeps the idea and script fields in step with the shared draft registry and gets unsaved text
 * written out. Drafts are seeded from the controller's projection, then registry changes flow back
 * into the fields, and an idea change also starts the delayed write. Changed storyboard shot
 * drafts use that same timer, while title edits go through the autosave and the local draft.
 * Writes start only while the page is ready and not disposed.
 */
#include "WorkbenchPage.h"
#include "WorkbenchPageParts.h"

#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageStoryboardScreen.h"

#include "WorkbenchPageTakeover.h"

#include "core/async/Detached.h"
#include "core/async/IdSource.h"
#include "core/async/TimerSource.h"
#include "core/async/UiDispatcher.h"
#include "core/logging/LogEvent.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/network/ReachabilityReload.h"
#include "core/result/AppFailure.h"
#include "core/routing/AppNavigator.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/KeyValueStore.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/core/api/WorkbenchPromoteDraftSession.h"
#include "features/workbench/core/api/WorkbenchRouteData.h"
#include "features/workbench/core/api/WorkbenchRouteScope.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchDraftAutosave.h"
#include "features/workbench/core/controller/WorkbenchDraftEditor.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/controller/WorkbenchDurableDraftSaves.h"
#include "features/workbench/core/controller/WorkbenchHydrationComposition.h"
#include "features/workbench/core/controller/WorkbenchNoticeReaction.h"
#include "features/workbench/core/controller/WorkbenchPendingEdits.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/controller/WorkbenchStepNavigator.h"
#include "features/workbench/core/controller/WorkbenchTitleAutosave.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/project/ProjectContextEditor.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/session/AppForegroundState.h"
#include "features/workbench/core/session/AppLifecycleSource.h"
#include "features/workbench/core/session/SyncActiveSession.h"
#include "features/workbench/core/session/WorkbenchLifecycleFlush.h"
#include "features/workbench/core/session/WorkbenchPageFlush.h"
#include "features/workbench/core/session/WorkbenchPageFlushGate.h"
#include "features/workbench/core/session/WorkbenchQuitFlushes.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskReferenceTracker.h"

namespace mz {

namespace {

// The idea has no save of its own: a saved project's typed idea is written to the unsaved texts this long after
// the last change (and at once by every page flush).
constexpr std::chrono::milliseconds ideaPersistDelay{1000};

} // namespace

// Can run again for the same project: seeding skips keys that already have a value, and the
// subscription is replaced only when the runtime scope changes. It needs d->bound to refer to a
// live controller.
void WorkbenchPage::seedAndFollowDrafts() {
    const auto controller = d->bound.lock();
    const WorkbenchProjectionPtr projection = controller->currentProjection();
    const WorkbenchRuntimeScope runtime = WorkbenchRuntimeScope::fromProjection(*projection);
    const std::shared_ptr<WorkbenchDraftRegistry> registry = m_scope.read(workbenchDraftRegistryProvider(runtime));
    if (!registry || registry->isDisposed())
        return;
    const WorkbenchState& state = projection->state;
    const auto seed = [&](WorkbenchDraftKind kind, const WorkbenchDraftValue& value) {
        const WorkbenchDraftKey key = WorkbenchDraftKey::of(runtime, kind);
        // A seeded key may already hold text the user typed, so the projection's value is used
        // only for a key that has none yet.
        if (!registry->isSeeded(key))
            registry->seed(key, value);
    };
    seed(WorkbenchDraftKind::scriptIdea, {state.ideaText, state.referencedAssets});
    seed(WorkbenchDraftKind::scriptText, {state.scriptText, {}});
    seed(WorkbenchDraftKind::projectTitle, {state.projectTitle, {}});

    const WorkbenchDraftKey ideaKey = WorkbenchDraftKey::of(runtime, WorkbenchDraftKind::scriptIdea);
    const WorkbenchDraftKey scriptKey = WorkbenchDraftKey::of(runtime, WorkbenchDraftKind::scriptText);
    if (d->draftScope != runtime) {
        d->draftScope = runtime;
        // Held weakly, because a strong pointer inside a callback that the registry keeps would
        // stop the registry from being freed.
        const std::weak_ptr<WorkbenchDraftRegistry> weak = registry;
        QPointer<WorkbenchPage> self(this);
        d->draftChanges = registry->onChanged([self, weak, ideaKey, scriptKey](const WorkbenchDraftKey& key) {
            const auto held = weak.lock();
            if (!self || !held || held->isDisposed() || !held->isSeeded(key))
                return;
            // A title change matches neither key and leaves both fields alone. Only the idea needs
            // the delayed write here.
            if (key == ideaKey) {
                self->m_ideaField->replaceText(held->valueOf(key).text);
                self->persistUnsavedTextsLater();
            } else if (key == scriptKey)
                self->m_scriptField->replaceText(held->valueOf(key).text);
        });
    }
    // The listener reports later changes only, and on a first run the seeding came before the
    // subscription, so the fields are filled directly.
    m_ideaField->replaceText(registry->valueOf(ideaKey).text);
    m_scriptField->replaceText(registry->valueOf(scriptKey).text);
}

// Matches Qt Quick's text items by class name, which needs none of Qt's private headers. Controls
// built on them, such as TextField and TextArea, match too; a null focus item gives false.
bool WorkbenchPage::editsText(QObject* focusItem) const {
    return focusItem && (focusItem->inherits("QQuickTextInput") || focusItem->inherits("QQuickTextEdit"));
}

void WorkbenchPage::persistLocalDraftLater() {
    if (m_disposed || m_phase != Phase::ready)
        return;
    const std::optional<WorkbenchLocalDraft> draft = d->editor->readWorkbenchLocalDraft();
    // Repeated calls with an equal draft cost no write: drafts A, A, B lead to two writes.
    if (!draft || draft == d->lastLocalDraft)
        return;
    d->lastLocalDraft = draft;
    runDetached(QStringLiteral("page.persist_local_draft"), persistLocalDraft(m_scope, *draft, false));
}

// Needs a saved project, meaning a session project id of at least 1.
void WorkbenchPage::persistUnsavedTextsLater() {
    if (m_disposed || m_phase != Phase::ready || m_sessionProjectId < 1)
        return;
    QPointer<WorkbenchPage> self(this);
    d->ideaPersist->start(ideaPersistDelay, [self]() {
        // The page can be destroyed, disposed or leave the ready phase during the delay, so the
        // checks made before the timer started are made again.
        if (!self || self->m_disposed || self->m_phase != Phase::ready)
            return;
        runDetached(QStringLiteral("page.persist_unsaved_texts"), self->d->saves->persistUnsavedTexts());
    });
}

// Compares with the shot drafts seen last, so a state change that leaves them equal does not start
// the timer.
void WorkbenchPage::persistShotDraftsLater(const WorkbenchState& state) {
    QMap<QString, StoryboardShotDraft> drafts = WorkbenchDraftEditor::unsavedStoryboardDrafts(state);
    if (drafts == d->lastShotDrafts)
        return;
    d->lastShotDrafts = std::move(drafts);
    persistUnsavedTextsLater();
}

void WorkbenchPage::editTitle(const QString& text) {
    if (m_disposed || m_phase != Phase::ready || d->autosaveDisposed)
        return;
    d->autosave->onTitleEdited(text);
    // Runs after the autosave has taken the new text, and skips the write if the local draft reads
    // the same as before.
    persistLocalDraftLater();
}

} // namespace mz
