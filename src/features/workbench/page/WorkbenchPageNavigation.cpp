/*
 * Moves the page between steps and back to the home screen, and packs what the page's commands
 * need from it. Leaving first runs the flush gate and navigates once the gate reports the drafts
 * saved. A step change, from goToStep or from a command through actionInputs, ends in
 * switchAndRecord: it asks the step navigator to move, may start the assets generation, then
 * records title and step in the active session. These waits can outlast the page, so the
 * coroutines that use it afterwards hold a QPointer and test it again on resuming.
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

// The gate is copied into the coroutine frame, so it stays alive while the flush runs even if the
// page and its parts are destroyed. Nothing of the page is touched after the wait, which is why no
// QPointer is needed here.
QCoro::Task<bool> WorkbenchPage::requestPageFlush() {
    const std::shared_ptr<WorkbenchPageFlushGate> gate = d->gate;
    auto flushing = gate->requestPageFlush();
    co_return co_await std::move(flushing);
}

void WorkbenchPage::backToHome() {
    if (m_disposed)
        return;
    runDetached(QStringLiteral("page.back_to_home"), leaveThroughFlush(QPointer<WorkbenchPage>(this)));
}

// The page must exist when this starts, because the gate is taken from it before any test. After
// the wait it may be gone or disposed, and then no navigation happens.
QCoro::Task<> WorkbenchPage::leaveThroughFlush(QPointer<WorkbenchPage> page) {
    const std::shared_ptr<WorkbenchPageFlushGate> gate = page->d->gate;
    auto flushing = gate->requestPageFlush();
    const bool saved = co_await std::move(flushing);
    // A flush that could not save the drafts keeps the user on the page.
    if (!saved || !page || page->m_disposed)
        co_return;
    const auto navigator = page->m_scope.read(appNavigatorProvider);
    if (navigator)
        navigator->go(QStringLiteral("/"));
}

void WorkbenchPage::goToStep(int stepNumber) {
    if (m_disposed || m_phase != Phase::ready || !workbenchStepFromNumber(stepNumber))
        return;
    runDetached(QStringLiteral("page.go_to_step"), recordActiveStep(QPointer<WorkbenchPage>(this), stepNumber));
}

// Dereferences the converted step without a test: goToStep has already dropped numbers that map to
// no step.
QCoro::Task<> WorkbenchPage::recordActiveStep(QPointer<WorkbenchPage> page, int stepNumber) {
    auto switching = switchAndRecord(page, *workbenchStepFromNumber(stepNumber));
    co_await std::move(switching);
}

// Not a coroutine itself: the guard runs at the call, and a refused switch comes back as a
// finished task holding notMoved, so a caller can await both cases alike.
QCoro::Task<WorkbenchStepSwitch> WorkbenchPage::switchStep(WorkbenchStep step) {
    if (m_disposed || m_phase != Phase::ready)
        return []() -> QCoro::Task<WorkbenchStepSwitch> { co_return WorkbenchStepSwitch::notMoved(); }();
    return switchAndRecord(QPointer<WorkbenchPage>(this), step);
}

QCoro::Task<WorkbenchStepSwitch> WorkbenchPage::switchAndRecord(QPointer<WorkbenchPage> page, WorkbenchStep target) {
    const std::shared_ptr<WorkbenchController> controller = page ? page->d->bound.lock() : nullptr;
    if (!controller)
        co_return WorkbenchStepSwitch::notMoved();
    // Read before the switch and compared with the active session afterwards. A draft that had no
    // project id at this point therefore records no location, even if the move succeeds.
    const std::optional<qint64> projectId = controller->state().projectId;
    const auto navigator = page->m_scope.read(workbenchStepNavigatorProvider(page->controllerKey()));
    // The step bar shows the switch's progress while it loads (a service out of reach takes seconds to answer).
    const int run = ++page->m_switchRuns;
    page->m_switchingStep = workbenchStepNumber(target);
    emit page->switchingStepChanged();
    auto switching = navigator->goToStep(target);
    const WorkbenchStepSwitch moved = co_await std::move(switching);
    // Overlapping switches share m_switchingStep, so only the latest run may clear it. If run 1
    // heads for step 2 and run 2 for step 3, m_switchRuns is 2 when run 1 ends, and the bar keeps
    // showing 3 until run 2 ends and sets 0.
    if (page && page->m_switchRuns == run && page->m_switchingStep != 0) {
        page->m_switchingStep = 0;
        emit page->switchingStepChanged();
    }
    // The follow-up and the recording are for a page that still stands on the target. If another
    // switch changed currentStep during the wait, this run returns its result and does neither.
    if (!page || page->m_disposed || page->m_phase != Phase::ready || !moved.moved ||
        controller->state().currentStep != target)
        co_return moved;
    // Entering the assets step of a copy without assets extracts them from the script (a priced task).
    if (moved.followUp == WorkbenchStepFollowUp::generateAssets && moved.context)
        WorkbenchPageActions(page->actionInputs(nullptr)).startAssetsGenerationAfterStepSwitch(*moved.context);
    const std::optional<QString> userId = page->signedInUserId();
    const auto sessions = page->m_scope.read(workbenchSessionControllerProvider);
    const std::optional<WorkbenchActiveSession> active = sessions->activeSession();
    // Only the page's own project is recorded: another project's session is never given this title and step.
    if (!userId || !active || !active->projectId() || !projectId || *active->projectId() != *projectId)
        co_return moved;
    const qint64 activeProject = *active->projectId();
    // The move has already happened, so a failure to record it is logged and the caller still gets
    // the result. Letting it escape would turn a finished switch into a failed task.
    try {
        auto recording =
            sessions->updateActiveSession(*userId, activeProject, controller->state().projectTitle, target);
        co_await std::move(recording);
    } catch (...) {
        logEvent(QStringLiteral("page.record_active_location.failed"),
                 {{QStringLiteral("projectId"), projectId ? *projectId : 0},
                  {QStringLiteral("currentStep"), workbenchStepName(target)}});
    }
    co_return moved;
}

// Each call builds a fresh bundle, while the presenter is made on the first call and shared by the
// later ones. The closures that reach back to the page test a QPointer, since a command may still
// be running when the page has gone.
WorkbenchPageInputs WorkbenchPage::actionInputs(QObject* dialogContext) {
    QPointer<WorkbenchPage> self(this);
    if (!d->presenter)
        d->presenter = std::make_shared<PageCommandPresenter>(
            [self]() { return self && !self->m_disposed && self->m_phase == Phase::ready; }, nullptr,
            m_scope.read(appToastPresenterProvider));
    WorkbenchPageInputs inputs;
    inputs.scope = &m_scope;
    // The id is captured by value, so a command keeps the project it was started for even if
    // m_sessionProjectId changes later. An id of 42 is passed on as 42, while 0 gives nullopt.
    const qint64 key = m_sessionProjectId;
    inputs.projectId = [key]() -> std::optional<qint64> {
        if (key < 1)
            return std::nullopt;
        return key;
    };
    inputs.draftAutosave = d->autosaveDisposed ? nullptr : d->autosave;
    inputs.presenter = d->presenter;
    inputs.goToStep = [self](WorkbenchStep step) -> QCoro::Task<WorkbenchStepSwitch> {
        if (!self)
            co_return WorkbenchStepSwitch::notMoved();
        // The captured self lives in the lambda object, not in the coroutine frame, so it is read
        // before the first suspension. switchStep passes on a QPointer of its own for the rest.
        auto switching = self->switchStep(step);
        co_return co_await std::move(switching);
    };
    Scope* held = &m_scope;
    inputs.navigate = [held](const QString& location) {
        if (const auto navigator = held->read(appNavigatorProvider))
            navigator->go(location);
    };
    inputs.isMounted = [self]() { return self && !self->m_disposed; };
    inputs.dialogContext = dialogContext;
    inputs.ideaField = m_ideaField;
    inputs.scriptField = m_scriptField;
    return inputs;
}

// The changes name only exportCompleted and are applied to the state that commit passes in, so the
// other fields carry over. Without a bound controller there is nothing to change.
void WorkbenchPage::closeNotice() {
    const auto controller = d->bound.lock();
    if (m_disposed || !controller)
        return;
    const WorkbenchOperation operation = controller->beginOperation();
    operation.commit([](const WorkbenchState& state) {
        WorkbenchStateChanges changes;
        changes.exportCompleted = false;
        return state.copyWith(changes);
    });
}

QString WorkbenchPage::stepTitle(int stepNumber) const {
    const std::optional<WorkbenchStep> step = workbenchStepFromNumber(stepNumber);
    return step ? WorkbenchPageBody::titleOf(*step) : QString();
}

} // namespace mz
