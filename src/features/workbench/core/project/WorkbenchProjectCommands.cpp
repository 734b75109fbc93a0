/*
 * Creates a project on the service when the workbench has none and makes it the controller's
 * project, for callers holding a ticket, a lease or just a draft. The three tasks follow one path:
 * runCreate sends or joins the single request, announceCreated runs the hook, and
 * commitWithVersion puts the project id and title into the state. The controller can go away or
 * change meanwhile, so they check it again after the request and after the hook and answer nullopt
 * when the result no longer fits. The tasks hold Inner by shared pointer.
 */
#include "WorkbenchProjectCommands.h"

#include "WorkbenchCommandQueue.h"
#include "WorkbenchProjectRepository.h"

#include "core/async/IdSource.h"
#include "core/async/SharedFuture.h"
#include "core/logging/LogEvent.h"
#include "core/result/Exceptions.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/model/RecordText.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QPointer>

namespace mz {

using namespace recordtext;

QString WorkbenchCreatedProject::toString() const {
    return record("WorkbenchCreatedProject",
                  {field("projectId", value(projectId)), field("projectEpoch", value(projectEpoch)),
                   field("projectVersion", value(projectVersion))});
}

using CreateOutcome = std::optional<WorkbenchCreatedProject>;

struct WorkbenchProjectCommands::Inner {
    // Becomes null when the controller is destroyed, so each use after a wait needs a test.
    QPointer<WorkbenchController> controller;
    WorkbenchProjectCommandsServices services;
    // The runner's own request number; the controller's create number moves when it drops its project.
    int requestNumber = 0;
    // A running create request with the two numbers it was started under; a later caller may join
    // only while both still match.
    struct InFlight {
        int requestNumber = 0;
        int controllerCreateNumber = 0;
        SharedFuture<CreateOutcome> future;
    };
    std::optional<InFlight> inFlight;

    bool isAlive() const { return controller && !controller->isDisposed(); }
    // False once a newer request was started or the controller's create number moved, for example
    // from 5 to 6 during the request.
    bool isCurrentRequest(int number, int controllerNumber) const {
        return controller && requestNumber == number && controller->createRequestNumber() == controllerNumber;
    }
};

namespace {

using Inner = WorkbenchProjectCommands::Inner;

// Blank counts as missing: a title of spaces and a state title " Night " give "Night".
QString titleFor(const Inner& inner, const std::optional<QString>& title) {
    if (title) {
        const QString trimmed = title->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (inner.controller) {
        const QString fromState = inner.controller->state().projectTitle.trimmed();
        if (!fromState.isEmpty())
            return fromState;
    }
    return QStringLiteral("未命名短剧");
}

// A title the caller gave that differs from the name every new project gets anyway.
bool namesTheProject(const std::optional<QString>& title) {
    if (!title)
        return false;
    // Trimmed before comparing, so the standard name with spaces around it does not count either.
    const QString trimmed = title->trimmed();
    return !trimmed.isEmpty() && trimmed != QStringLiteral("未命名短剧");
}

// The mutation ignores the state it is handed and puts newState in its place, so callers must
// build newState from the current state with no wait in between. The version is set inside the
// mutation, so it stays as it was if commit never runs it.
bool commitWithVersion(const Inner& inner, const WorkbenchOperation& operation, const WorkbenchState& newState,
                       qint64 projectVersion) {
    QPointer<WorkbenchController> controller = inner.controller;
    const WorkbenchMutation mutation = [controller, newState, projectVersion](const WorkbenchState&) {
        if (controller)
            controller->setProjectVersion(projectVersion);
        return newState;
    };
    return operation.commit(mutation) == WorkbenchCommitStatus::applied;
}

WorkbenchState adopted(const WorkbenchState& state, qint64 projectId, const QString& title) {
    WorkbenchState next = state;
    next.projectId = projectId;
    next.projectTitle = title;
    return next;
}

// A ticket is usable while the controller lives and the ticket's generation and revision are the controller's.
bool ticketMatches(const Inner& inner, const WorkbenchStateTicket& ticket) {
    return inner.isAlive() && ticket.sessionGeneration == inner.controller->sessionGeneration() &&
           ticket.revision == inner.controller->revision();
}

bool ticketCurrent(const Inner& inner, const WorkbenchStateTicket& ticket) {
    return inner.isAlive() && inner.controller->isTicketCurrent(ticket) == WorkbenchCommitStatus::applied;
}

// The hook is taken by value: if it is a coroutine lambda, its captures live in the function
// object, which must last until the task is done.
QCoro::Task<> announceCreated(std::function<QCoro::Task<>(CreatedProjectRef)> projectCreated,
                              CreatedProjectRef created) {
    if (!projectCreated)
        co_return;
    auto hook = projectCreated(created);
    co_await std::move(hook);
}

QCoro::Task<CreateOutcome> createRequest(std::shared_ptr<Inner> inner, int number, int controllerNumber,
                                         WorkbenchProjectCreateSource createSource,
                                         std::optional<WorkbenchProjectContext> context) {
    // Only a weak reference is kept across the request, so the request by itself does not keep
    // Inner alive; the repository is copied out because it is needed after the reset.
    const std::weak_ptr<Inner> weak = inner;
    auto repository = inner->services.repository;
    // Every try of the controller's creation carries the same key until one succeeds: the service answers a
    // repeated key with the project it made, so a lost reply never makes a second project.
    const std::function<QString()> makeKey = inner->services.newIdempotencyKey
                                                 ? inner->services.newIdempotencyKey
                                                 : std::function<QString()>(generateUuidV4);
    const QString key = inner->controller ? inner->controller->projectCreateKey(makeKey) : makeKey();
    inner.reset();
    std::exception_ptr error;
    CreateOutcome outcome;
    try {
        auto create = repository->createBlankProject(createSource, std::move(context), key);
        const CreatedProjectRef created = co_await std::move(create);
        auto alive = weak.lock();
        // The key is forgotten on success even for an outdated request, since the project exists
        // and the next creation needs a new key. After an error it stays for the retry.
        if (alive && alive->controller)
            alive->controller->forgetProjectCreateKey(key);
        if (alive && alive->isCurrentRequest(number, controllerNumber)) {
            // The epoch is raised before it is read, so the outcome carries the new project's
            // epoch. This happens once per request, however many callers joined it; an outdated
            // request leaves the outcome empty.
            alive->controller->bumpProjectEpoch();
            outcome =
                WorkbenchCreatedProject{created.projectId, alive->controller->projectEpoch(), created.projectVersion};
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Clears the slot only if it is still this request's, as a newer one may have taken it.
    if (auto alive = weak.lock(); alive && alive->inFlight && alive->inFlight->requestNumber == number)
        alive->inFlight.reset();
    if (error)
        std::rethrow_exception(error);
    co_return outcome;
}

QCoro::Task<CreateOutcome> runCreate(std::shared_ptr<Inner> inner, WorkbenchProjectCreateSource createSource,
                                     std::optional<WorkbenchProjectContext> context) {
    if (!inner->controller)
        co_return std::nullopt;
    const int controllerNumber = inner->controller->createRequestNumber();
    // A joining caller gets the outcome of the running request; its own source and context are not
    // sent. If the controller's create number moved meanwhile, a second request starts and the
    // first one's outcome turns out empty.
    if (inner->inFlight && inner->inFlight->requestNumber == inner->requestNumber &&
        inner->inFlight->controllerCreateNumber == controllerNumber) {
        const SharedFuture<CreateOutcome> joined = inner->inFlight->future;
        co_return co_await joined;
    }
    const int number = ++inner->requestNumber;
    inner->inFlight.reset();
    auto future =
        SharedFuture<CreateOutcome>::fromTask(createRequest(inner, number, controllerNumber, createSource, context));
    // The task can finish before fromTask returns, and then its own clearing step has already run;
    // storing the future now would leave isCreating true with nothing under way.
    if (!future.isDone())
        inner->inFlight = Inner::InFlight{number, controllerNumber, future};
    co_return co_await future;
}

QCoro::Task<CreateOutcome> createFromTicketTask(std::shared_ptr<Inner> inner, WorkbenchStateTicket ticket,
                                                WorkbenchProjectCreateSource createSource,
                                                std::optional<QString> fallbackTitle) {
    if (!ticketMatches(*inner, ticket))
        co_return std::nullopt;
    // Copied before the wait: title and context belong to the moment of the call.
    const WorkbenchState state = inner->controller->state();
    // An existing project is returned without a request or a commit, and its version is given as
    // 0.
    if (state.projectId)
        co_return WorkbenchCreatedProject{*state.projectId, inner->controller->projectEpoch(), 0};
    const QString title = titleFor(*inner, fallbackTitle);

    auto run = runCreate(inner, createSource, state.projectContext);
    const CreateOutcome created = co_await std::move(run);
    // The project stays on the service when nobody can adopt it any more.
    if (!created || !ticketCurrent(*inner, ticket))
        co_return std::nullopt;

    // The hook is awaited before the commit, so its work is done by the time the state shows the
    // new project.
    auto hook =
        announceCreated(inner->services.projectCreated, CreatedProjectRef{created->projectId, created->projectVersion});
    co_await std::move(hook);
    if (!ticketCurrent(*inner, ticket))
        co_return std::nullopt;

    // The ticket was tested just above with no wait in between, so it is not tested again here.
    const WorkbenchOperation operation = inner->controller->operationForTicketUnchecked(ticket);
    // Built from the state as it is now, not from the copy taken before the request.
    const WorkbenchState next = adopted(inner->controller->state(), created->projectId, title);
    if (!commitWithVersion(*inner, operation, next, created->projectVersion))
        co_return std::nullopt;
    co_return created;
}

QCoro::Task<std::optional<WorkbenchOperation>>
createAndBeginTask(std::shared_ptr<Inner> inner, WorkbenchStateTicket ticket, WorkbenchProjectCreateSource createSource,
                   WorkbenchFollowUp followUp, std::optional<QString> fallbackTitle) {
    auto create = createFromTicketTask(inner, ticket, createSource, std::move(fallbackTitle));
    const CreateOutcome created = co_await std::move(create);
    // The controller is used right below, so it must have survived the create.
    if (!created || !inner->isAlive())
        co_return std::nullopt;
    co_return inner->controller->operationForTicket(ticket, created->projectId, created->projectEpoch,
                                                    std::move(followUp));
}

// No ticket is involved: edits made during the request do not stop the adoption, as long as the
// controller is alive and its create number has not moved.
QCoro::Task<std::optional<qint64>> ensureForDraftTask(std::shared_ptr<Inner> inner,
                                                      WorkbenchProjectCreateSource createSource,
                                                      std::optional<QString> title) {
    if (!inner->isAlive())
        co_return std::nullopt;
    const WorkbenchState state = inner->controller->state();
    if (state.projectId)
        co_return state.projectId;
    const QString newTitle = titleFor(*inner, title);
    auto run = runCreate(inner, createSource, state.projectContext);
    const CreateOutcome created = co_await std::move(run);
    if (!created || !inner->isAlive())
        co_return std::nullopt;
    auto hook =
        announceCreated(inner->services.projectCreated, CreatedProjectRef{created->projectId, created->projectVersion});
    co_await std::move(hook);
    if (!inner->isAlive())
        co_return std::nullopt;
    // Another caller of the shared create adopted it already: committing again would put this caller's title over
    // the one that caller gave.
    if (inner->controller->stateProjectId() == created->projectId)
        co_return created->projectId;
    // Begun only now, since this path has no ticket or lease to carry over the waits.
    const WorkbenchOperation operation = inner->controller->beginOperation();
    const WorkbenchState next = adopted(inner->controller->state(), created->projectId, newTitle);
    if (!commitWithVersion(*inner, operation, next, created->projectVersion))
        co_return std::nullopt;
    // The creation carries no title: the one the caller asked for is saved right after, before anyone opens the
    // project. The project exists either way, so a failed save only leaves the service's own title.
    if (namesTheProject(title) && inner->services.repository) {
        // Only a title the caller gave gets here; one taken over from the state or the standard
        // name is not saved. A failure is logged and the id still returned.
        QString failure;
        try {
            auto saving = inner->services.repository->updateProjectTitle(created->projectId, newTitle);
            co_await std::move(saving);
        } catch (...) {
            failure = describeException(std::current_exception());
        }
        if (!failure.isEmpty())
            logEvent(QStringLiteral("workbench.create_project.title_failed"),
                     {{QStringLiteral("projectId"), created->projectId}, {QStringLiteral("error"), failure}});
    }
    co_return created->projectId;
}

bool leaseApplied(const Inner& inner, const WorkbenchOperationLeaseRef& lease) {
    return inner.isAlive() && inner.controller->checkLease(lease) == WorkbenchCommitStatus::applied;
}

QCoro::Task<std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>>>
ensureForLeaseTask(std::shared_ptr<Inner> inner, WorkbenchOperationLeaseRef lease,
                   WorkbenchProjectCreateSource createSource) {
    if (!leaseApplied(*inner, lease))
        co_return std::nullopt;
    // The lease in force: rekey replaces it when the project or epoch changes, so later checks use
    // this and not the argument.
    WorkbenchOperationLeaseRef held = lease;
    const WorkbenchState state = inner->controller->state();
    if (!state.projectId) {
        const QString title = titleFor(*inner, std::nullopt);
        auto run = runCreate(inner, createSource, state.projectContext);
        const CreateOutcome created = co_await std::move(run);
        if (!created || !leaseApplied(*inner, held))
            co_return std::nullopt;
        // If another caller of the shared create adopted the project first, the hook and the
        // commit are not repeated.
        if (!inner->controller->stateProjectId()) {
            auto hook = announceCreated(inner->services.projectCreated,
                                        CreatedProjectRef{created->projectId, created->projectVersion});
            co_await std::move(hook);
            if (!leaseApplied(*inner, held))
                co_return std::nullopt;
            // Asked again because an adoption can also happen while the hook is awaited.
            if (!inner->controller->stateProjectId()) {
                const WorkbenchOperation operation = inner->controller->beginOperation();
                const WorkbenchState next = adopted(inner->controller->state(), created->projectId, title);
                if (!commitWithVersion(*inner, operation, next, created->projectVersion))
                    co_return std::nullopt;
            }
        }
        // With project 42 created but 57 in the state by now, the lease must not be moved to 42,
        // so the caller gets nothing.
        if (inner->controller->stateProjectId() != created->projectId)
            co_return std::nullopt;
        held = inner->controller->operationRegistry().rekey(held, created->projectId, created->projectEpoch);
    } else {
        const qint64 projectId = *state.projectId;
        const int epoch = inner->controller->projectEpoch();
        // A lease already under this project and epoch is kept as it is.
        if (held->key.projectId != projectId || held->key.projectEpoch != epoch)
            held = inner->controller->operationRegistry().rekey(held, projectId, epoch);
    }
    // The null test comes first because both branches may have replaced held with what rekey
    // returned.
    if (!held || inner->controller->leaseStatus(held) != WorkbenchCommitStatus::applied)
        co_return std::nullopt;
    co_return std::make_pair(inner->controller->operationForLease(held), held);
}

QCoro::Task<> saveStepDraftTask(std::shared_ptr<Inner> inner, int stepNumber, std::optional<QString> coalesceKey) {
    if (!inner->controller)
        co_return;
    const std::optional<qint64> projectId = inner->controller->stateProjectId();
    if (!projectId)
        co_return;
    // The local shared pointer keeps the queue alive while the draft waits for its turn.
    const std::shared_ptr<WorkbenchCommandQueue> queue =
        inner->services.commandQueue ? inner->services.commandQueue() : nullptr;
    if (!queue)
        throw StateError(QStringLiteral("Workbench command queue is unavailable"));
    // Drafts live locally: the command only takes its turn behind the commands queued before it.
    WorkbenchCommandQueue::Action<void> action = [](ProjectCommandGuard) -> QCoro::Task<> { co_return; };
    // For step 3 the label is "save-draft-step-3". With a coalesce key, a newer draft replaces
    // this one while it waits, and the co_await below then throws WorkbenchCommandSuperseded to
    // the caller.
    auto queued = queue->enqueue<void>(std::move(action), QStringLiteral("save-draft-step-%1").arg(stepNumber),
                                       *projectId, std::move(coalesceKey));
    co_await std::move(queued);
}

} // namespace

WorkbenchProjectCommands::WorkbenchProjectCommands(WorkbenchController* controller,
                                                   WorkbenchProjectCommandsServices services)
    : m_inner(std::make_shared<Inner>()) {
    m_inner->controller = controller;
    m_inner->services = std::move(services);
}

// Tasks still running keep their own share of Inner, so they can finish after this object is gone.
WorkbenchProjectCommands::~WorkbenchProjectCommands() = default;

QString WorkbenchProjectCommands::newProjectTitle(const std::optional<QString>& title) const {
    return titleFor(*m_inner, title);
}

bool WorkbenchProjectCommands::commitState(const WorkbenchOperation& operation, const WorkbenchState& newState,
                                           qint64 projectVersion) const {
    return commitWithVersion(*m_inner, operation, newState, projectVersion);
}

QCoro::Task<CreateOutcome> WorkbenchProjectCommands::runCreateRequest(WorkbenchProjectCreateSource createSource,
                                                                      std::optional<WorkbenchProjectContext> context) {
    return runCreate(m_inner, createSource, std::move(context));
}

QCoro::Task<CreateOutcome> WorkbenchProjectCommands::createFromTicket(WorkbenchStateTicket ticket,
                                                                      WorkbenchProjectCreateSource createSource,
                                                                      std::optional<QString> fallbackTitle) {
    return createFromTicketTask(m_inner, ticket, createSource, std::move(fallbackTitle));
}

QCoro::Task<std::optional<WorkbenchOperation>>
WorkbenchProjectCommands::createAndBegin(WorkbenchStateTicket ticket, WorkbenchProjectCreateSource createSource,
                                         WorkbenchFollowUp followUp, std::optional<QString> fallbackTitle) {
    return createAndBeginTask(m_inner, ticket, createSource, std::move(followUp), std::move(fallbackTitle));
}

QCoro::Task<std::optional<qint64>>
WorkbenchProjectCommands::ensureProjectForDraft(WorkbenchProjectCreateSource createSource,
                                                std::optional<QString> title) {
    return ensureForDraftTask(m_inner, createSource, std::move(title));
}

QCoro::Task<std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>>>
WorkbenchProjectCommands::ensureProjectForLease(WorkbenchOperationLeaseRef lease,
                                                WorkbenchProjectCreateSource createSource) {
    return ensureForLeaseTask(m_inner, std::move(lease), createSource);
}

QCoro::Task<> WorkbenchProjectCommands::saveStepDraft(int stepNumber, std::optional<QString> coalesceKey) {
    return saveStepDraftTask(m_inner, stepNumber, std::move(coalesceKey));
}

// Sets the working text and the committed text together, so both are equal afterwards. It starts
// from the state the mutation is handed, so the other fields keep the values they have there.
WorkbenchCommandResult<> WorkbenchProjectCommands::commitScriptText(const WorkbenchOperation& operation,
                                                                    const QString& text) {
    return operation.commitResult([text](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.scriptText = text;
        next.committedScriptText = text;
        return next;
    });
}

// Also true for a request whose result will be thrown away because the controller's create number
// moved, until it ends or a new one replaces it.
bool WorkbenchProjectCommands::isCreating() const {
    return m_inner->inFlight.has_value();
}

} // namespace mz
