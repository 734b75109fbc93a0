/*
 * Moves the workbench from one step to another: check the target, take a ticket, load the step's
 * data, then commit step and data together. The calls that tell the outside about the step run
 * detached beside this, and their failures only produce a notice. The coroutines share one Inner,
 * which they keep alive themselves, and reach the controller through a QPointer because it may
 * disappear while they wait. After each wait the operation's status is checked before anything is
 * written, and a load number lets only the newest load deliver its result.
 */
#include "WorkbenchStepNavigator.h"

#include "WorkbenchController.h"
#include "WorkbenchProjectionStore.h"
#include "WorkbenchStepGuards.h"
#include "WorkbenchStepPorts.h"
#include "WorkbenchStepResourceLoader.h"
#include "core/async/Detached.h"
#include "core/logging/LogEvent.h"
#include "core/result/AppFailure.h"

#include <QPointer>

namespace mz {

QString toString(WorkbenchStepFollowUp followUp) {
    return followUp == WorkbenchStepFollowUp::generateAssets ? QStringLiteral("WorkbenchStepFollowUp.generateAssets")
                                                             : QStringLiteral("WorkbenchStepFollowUp.none");
}

namespace {

// The loader refused the step; the switch answers not moved without a word of its own.
class WorkbenchStepRefused : public Exception {
public:
    WorkbenchStepRefused() : Exception(QStringLiteral("Workbench step refused")) {}
};

// What load() brings back. Exactly one of the three is set: data on success, error on failure or
// refusal, superseded when a newer load or close() overtook it.
struct SwitchLoad {
    std::optional<WorkbenchStepData> data;
    std::exception_ptr error;
    bool superseded = false;
};

LogFields stepFields(std::optional<qint64> projectId, WorkbenchStep step) {
    return {{QStringLiteral("projectId"), projectId ? QVariant(*projectId) : QVariant()},
            {QStringLiteral("targetStep"), workbenchStepName(step)}};
}

// selectStep throws on a disposed store, and the controller may be gone after a wait, so both are
// checked here for all callers.
void selectInStore(WorkbenchController* controller, WorkbenchStep step) {
    if (!controller)
        return;
    WorkbenchProjectionStore* store = controller->projectionStore();
    if (store && !store->isDisposed())
        store->selectStep(step);
}

// The text is moved into the mutation, so it does not depend on the caller's string staying alive.
WorkbenchMutation noticeOf(QString text) {
    return [text = std::move(text)](const WorkbenchState& state) { return state.copyWith({.notice = text}); };
}

// The error must not be null; runAfterTicket tests that before it asks.
bool isRefusal(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const WorkbenchStepRefused&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Held by shared_ptr and passed by value into each coroutine, so a switch still waiting can finish
// after the navigator itself is destroyed.
struct WorkbenchStepNavigator::Inner {
    QPointer<WorkbenchController> controller;
    std::shared_ptr<WorkbenchStepPorts> ports;
    SwitchCurrentStep switchCurrentStep;
    int loadNumber = 0;
    bool closed = false;

    // Wider than canEnterStep: with a project, a target may pass although its data is not in the
    // state yet, because load() fetches it and then asks canEnterStep again. With
    // storyboardGenerated true and an empty storyboard list, preview is refused by canEnterStep
    // but admitted here.
    bool canEnter(WorkbenchStep target) const {
        if (!controller)
            return false;
        const WorkbenchState state = controller->state();
        if (canEnterStep(state, target))
            return true;
        if (!state.projectId)
            return false;
        switch (target) {
        case WorkbenchStep::assets:
            // Without a usable script the attempt still ends as a refusal with a notice, in
            // load().
            return true;
        case WorkbenchStep::preview:
            return state.storyboardGenerated;
        case WorkbenchStep::script:
        case WorkbenchStep::storyboard:
            break;
        }
        return false;
    }

    // With an operation the notice goes through its commit, so it is bound to that operation's
    // ticket; without one, before a ticket exists, it is published directly.
    void rejectStep(WorkbenchStep target, const WorkbenchOperation* operation) {
        if (operation) {
            operation->commit(noticeOf(stepRefusalNotice(target)));
            return;
        }
        if (controller)
            controller->publish(controller->state().copyWith({.notice = stepRefusalNotice(target)}));
    }

    static QCoro::Task<SwitchLoad> load(std::shared_ptr<Inner> inner, WorkbenchOperation operation, qint64 projectId,
                                        WorkbenchStep target);
    static QCoro::Task<WorkbenchStepSwitch> run(std::shared_ptr<Inner> inner, WorkbenchStep target);
    static QCoro::Task<WorkbenchStepSwitch> runAfterTicket(std::shared_ptr<Inner> inner, WorkbenchOperation operation,
                                                           std::optional<qint64> projectId, WorkbenchStep current,
                                                           WorkbenchStep target);
    static QCoro::Task<> enterStepHook(std::shared_ptr<Inner> inner, WorkbenchOperation operation, qint64 projectId,
                                       WorkbenchStep target);
    static QCoro::Task<> syncCurrentStep(std::shared_ptr<Inner> inner, WorkbenchOperation operation, qint64 projectId,
                                         WorkbenchStep target);
};

QCoro::Task<SwitchLoad> WorkbenchStepNavigator::Inner::load(std::shared_ptr<Inner> inner, WorkbenchOperation operation,
                                                            qint64 projectId, WorkbenchStep target) {
    // Taken before the first wait, so a later load raises the shared number and this one can
    // notice that it was overtaken.
    const int number = ++inner->loadNumber;
    // The header shows the target while it loads; assets only once the commit publishes them.
    if (target != WorkbenchStep::assets)
        selectInStore(inner->controller, target);
    SwitchLoad outcome;
    try {
        const WorkbenchState before = operation.state();
        bool previewPrefetched = false;
        // The progress lets the user into assets even when the state holds no script text, so the
        // script copy is read again first.
        if (target == WorkbenchStep::assets && before.committedScriptText.trimmed().isEmpty() &&
            before.progressStep > WorkbenchStep::script) {
            auto prefetch = inner->ports->reloadScriptCopy(operation);
            co_await std::move(prefetch);
        } else if (target == WorkbenchStep::storyboard && before.scenes.isEmpty()) {
            auto prefetch = inner->ports->reloadCopyAssets(operation);
            co_await std::move(prefetch);
        } else if (target == WorkbenchStep::preview && before.projectId && before.storyboards.isEmpty()) {
            auto prefetch = inner->ports->loadStoryboards(projectId, operation);
            co_await std::move(prefetch);
            // Records that storyboards were just asked for, so the loader is not told to fetch
            // them again, even if none came.
            previewPrefetched = true;
        }
        // The prefetch may have taken long enough for the operation to lapse or the controller to
        // go, so both are checked again.
        const bool current = operation.status() == WorkbenchCommitStatus::applied && inner->controller;
        const WorkbenchState state = operation.state();
        // Asked on the state after the prefetch. This is the binding check; canEnter only let the
        // attempt begin.
        if (current && canEnterStep(state, target)) {
            const bool reload = state.storyboards.isEmpty() && !previewPrefetched;
            auto loading = loadStepResources(makeWorkbenchStepResourceLoader(inner->controller, inner->ports),
                                             state.storyboards, projectId, state.currentScriptCopyId, target, reload);
            outcome.data = co_await std::move(loading);
        } else {
            // A lapsed operation is refused without a notice, since its message would concern a
            // switch that no longer counts.
            if (current)
                inner->rejectStep(target, &operation);
            // Caught just below and handed on as outcome.error, where isRefusal tells it from a
            // real load failure.
            throw WorkbenchStepRefused();
        }
    } catch (...) {
        outcome.data.reset();
        outcome.error = std::current_exception();
    }
    // An overtaken load drops its error as well as its data, so it neither logs nor shows a
    // notice. If load 3 is waiting when load 4 starts, load 3 finds the number at 4 and returns
    // superseded.
    if (inner->closed || inner->loadNumber != number) {
        outcome.data.reset();
        outcome.error = nullptr;
        outcome.superseded = true;
    }
    co_return outcome;
}

// Runs beside the load and is not awaited by it. A failure is logged and shown but does not stop
// or undo the switch.
QCoro::Task<> WorkbenchStepNavigator::Inner::enterStepHook(std::shared_ptr<Inner> inner, WorkbenchOperation operation,
                                                           qint64 projectId, WorkbenchStep target) {
    try {
        auto entering = inner->ports->enterStep(projectId, target);
        co_await std::move(entering);
    } catch (...) {
        logEvent(QStringLiteral("session_controller.go_to_step.enter_error"), stepFields(projectId, target));
        if (operation.status() == WorkbenchCommitStatus::applied)
            operation.commit(noticeOf(workbenchStepNotices::stepSyncFailed));
    }
}

// Runs after the step has been committed. Whatever the answer, the committed step stays; a failure
// or a mismatch only adds a notice.
QCoro::Task<> WorkbenchStepNavigator::Inner::syncCurrentStep(std::shared_ptr<Inner> inner, WorkbenchOperation operation,
                                                             qint64 projectId, WorkbenchStep target) {
    try {
        auto switching = inner->switchCurrentStep(target, projectId);
        const CurrentStepSwitch answer = co_await std::move(switching);
        if (operation.status() != WorkbenchCommitStatus::applied)
            co_return;
        // An answer naming another project or another step counts as a failed sync, even though
        // the call itself succeeded.
        if (answer.projectId == projectId && answer.step == target)
            co_return;
        operation.commit(noticeOf(workbenchStepNotices::stepSyncFailed));
    } catch (const AppFailure& failure) {
        if (operation.status() != WorkbenchCommitStatus::applied)
            co_return;
        // A business failure may carry its own message, which stepLoadFailureNotice shows for one
        // particular code; for other codes it gives the target's load failure text.
        if (failure.is<BusinessFailure>())
            operation.commit(noticeOf(stepLoadFailureNotice(target, std::current_exception())));
        else
            operation.commit(noticeOf(workbenchStepNotices::stepSyncFailed));
    } catch (...) {
        if (operation.status() == WorkbenchCommitStatus::applied)
            operation.commit(noticeOf(workbenchStepNotices::stepSyncFailed));
    }
}

QCoro::Task<WorkbenchStepSwitch> WorkbenchStepNavigator::Inner::run(std::shared_ptr<Inner> inner,
                                                                    WorkbenchStep target) {
    QPointer<WorkbenchController> controller = inner->controller;
    if (!controller)
        co_return WorkbenchStepSwitch::notMoved();
    const WorkbenchState state = controller->state();
    const std::optional<qint64> projectId = state.projectId;
    const WorkbenchStep current = state.currentStep;
    // Counts as moved without a ticket or a load. Selecting the step again turns the header back
    // if it was showing another pending step.
    if (target == current) {
        selectInStore(controller, target);
        WorkbenchStepSwitch moved;
        moved.moved = true;
        co_return moved;
    }
    if (state.busy != WorkbenchBusy::none || state.blockingTask) {
        controller->publish(state.copyWith({.notice = workbenchStepNotices::busy}));
        co_return WorkbenchStepSwitch::notMoved();
    }
    if (!inner->canEnter(target)) {
        // No operation exists yet, so the refusal notice is published directly.
        inner->rejectStep(target, nullptr);
        co_return WorkbenchStepSwitch::notMoved();
    }
    const WorkbenchStateTicket ticket = controller->issueTicket();
    const WorkbenchOperation operation = controller->operationForTicketUnchecked(ticket);
    // Only for a step beyond the progress so far. With progress at assets, going to storyboard
    // runs the hook; once the progress covers storyboard, going there again does not. Assets is
    // excluded, whatever the progress.
    if (projectId && target != WorkbenchStep::assets && target > state.progressStep)
        runDetached(QStringLiteral("WorkbenchStepNavigator.enterStep"),
                    enterStepHook(inner, operation, *projectId, target));
    try {
        auto switching = runAfterTicket(inner, operation, projectId, current, target);
        co_return co_await std::move(switching);
    } catch (...) {
        // Logged here and passed on, so the caller of goToStep still has to handle it.
        logEvent(QStringLiteral("session_controller.go_to_step.error"), stepFields(projectId, target));
        throw;
    }
}

QCoro::Task<WorkbenchStepSwitch> WorkbenchStepNavigator::Inner::runAfterTicket(std::shared_ptr<Inner> inner,
                                                                               WorkbenchOperation operation,
                                                                               std::optional<qint64> projectId,
                                                                               WorkbenchStep current,
                                                                               WorkbenchStep target) {
    std::optional<WorkbenchStepData> data;
    WorkbenchStepFollowUp followUp = WorkbenchStepFollowUp::none;
    // Without a project there is nothing to load: the header changes at once and the commit below
    // writes only the step.
    if (!projectId) {
        selectInStore(inner->controller, target);
    } else {
        auto loading = load(inner, operation, *projectId, target);
        SwitchLoad loaded = co_await std::move(loading);
        if (loaded.error) {
            // load() may already have turned the header to the target, so it goes back to the step
            // that is still current.
            selectInStore(inner->controller, current);
            // A refusal has had its notice in load(), so it ends without a log entry or a second
            // message.
            if (isRefusal(loaded.error))
                co_return WorkbenchStepSwitch::notMoved();
            logEvent(QStringLiteral("session_controller.go_to_step.load_error"), stepFields(projectId, target));
            operation.commit(noticeOf(stepLoadFailureNotice(target, loaded.error)));
            co_return WorkbenchStepSwitch::notMoved();
        }
        // The header is left alone here, as a newer load may already have set it to its own
        // target.
        if (loaded.superseded || operation.status() != WorkbenchCommitStatus::applied || !loaded.data)
            co_return WorkbenchStepSwitch::notMoved();
        data = std::move(loaded.data);
        if (const auto* script = std::get_if<WorkbenchScriptStepData>(&*data)) {
            // The loaded text is reported to the ports as the last saved one before the commit
            // puts it into the state.
            inner->ports->setLastSavedScriptText(script->scriptText);
        } else if (const auto* assets = std::get_if<WorkbenchAssetsStepData>(&*data)) {
            // A copy without assets still counts as a successful move; the caller is told through
            // followUp that assets are to be generated.
            if (assets->copy.assetGroups.isEmpty())
                followUp = WorkbenchStepFollowUp::generateAssets;
        }
    }
    // Step and data go into one mutation, so the state never holds the new step with the old
    // step's data. The step is set first, so applyStepData already works on a state at the target.
    const WorkbenchCommitStatus committed = operation.commit([target, &data](const WorkbenchState& state) {
        const WorkbenchState moved = state.copyWith({.currentStep = target});
        return data ? applyStepData(moved, *data) : moved;
    });
    if (committed != WorkbenchCommitStatus::applied)
        co_return WorkbenchStepSwitch::notMoved();
    // Started only once the commit was applied, and not awaited, so the answer does not depend on
    // the sync.
    if (projectId)
        runDetached(QStringLiteral("WorkbenchStepNavigator.syncCurrentStep"),
                    syncCurrentStep(inner, operation, *projectId, target));
    if (data) {
        if (const auto* preview = std::get_if<WorkbenchPreviewStepData>(&*data)) {
            // The commit wrote only storyboards and episode options; the whole preview state goes
            // to the controller separately.
            if (inner->controller)
                inner->controller->publishPreviewState(preview->previewState);
        }
    }
    WorkbenchStepSwitch answer;
    answer.moved = true;
    answer.followUp = followUp;
    // The context is given only with a follow-up, where the caller carries on with work that
    // belongs to this switch.
    if (followUp == WorkbenchStepFollowUp::generateAssets)
        answer.context = operation.context();
    co_return answer;
}

WorkbenchStepNavigator::WorkbenchStepNavigator(WorkbenchController* controller,
                                               std::shared_ptr<WorkbenchStepPorts> ports,
                                               SwitchCurrentStep switchCurrentStep)
    : m_inner(std::make_shared<Inner>()) {
    m_inner->controller = controller;
    m_inner->ports = std::move(ports);
    m_inner->switchCurrentStep = std::move(switchCurrentStep);
}

WorkbenchStepNavigator::~WorkbenchStepNavigator() = default;

// The coroutine gets its own reference to Inner, not to the navigator.
QCoro::Task<WorkbenchStepSwitch> WorkbenchStepNavigator::goToStep(WorkbenchStep target) {
    return Inner::run(m_inner, target);
}

bool WorkbenchStepNavigator::canEnter(WorkbenchStep target) const {
    return m_inner->canEnter(target);
}

void WorkbenchStepNavigator::rejectStep(WorkbenchStep target, const WorkbenchOperation* operation) {
    m_inner->rejectStep(target, operation);
}

void WorkbenchStepNavigator::close() {
    // The flag stays set, so loads started after closing also end as superseded.
    m_inner->closed = true;
    // Makes a load that is waiting now see a foreign number when it resumes.
    ++m_inner->loadNumber;
}

bool WorkbenchStepNavigator::isClosed() const {
    return m_inner->closed;
}

int WorkbenchStepNavigator::loadNumber() const {
    return m_inner->loadNumber;
}

} // namespace mz
