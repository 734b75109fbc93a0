/*
 * Fronts the shared session state: the open operations are passed on to the transitions, while
 * updating a record, forgetting a deleted project, resetting and disposing are done here. The two
 * record operations take the session lock before they look at the active session, and the update
 * compares memory again after waiting on the store. A provider at the end builds the controller
 * from its collaborators. Changes leave through one notification, which first tells the project
 * tracker and then the holder.
 */
#include "features/workbench/core/session/WorkbenchSessionController.h"

#include "core/async/Clock.h"
#include "core/async/IdSource.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/api/WorkbenchProjectSupervision.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/ActiveSessionWriter.h"
#include "features/workbench/core/session/SupervisedProjectTracker.h"
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"
#include "features/workbench/core/session/WorkbenchSessionControllerState.h"
#include "features/workbench/core/session/WorkbenchSessionTransitions.h"

#include <QHash>

namespace mz {

namespace {

using StatePtr = std::shared_ptr<WorkbenchSessionController::State>;

const QString workbenchSessionControllerPlaceholderTitle = QStringLiteral("未命名短剧");

// Changes the stored record through the store's update and then copies the result into memory, so
// both hold the same title, step and time. The state is taken by value because the coroutine has
// to keep it alive across its waits.
QCoro::Task<> updateActiveSessionImpl(StatePtr d, QString userId, qint64 projectId, QString title,
                                      std::optional<WorkbenchStep> step) {
    userId = WorkbenchSessionController::checkedUserId(userId);
    WorkbenchSessionController::checkedProjectId(projectId);
    auto guard = co_await d->sessionLock.acquire();
    // Read only once the lock is held: a commit that ran while this waited may have replaced the
    // session, and a check made earlier would then be about the old one.
    const std::optional<WorkbenchActiveSession> active = d->activeSession;
    if (d->activeUserId != userId || !active || active->projectId() != projectId)
        co_return;
    const QString sessionId = active->sessionId();
    const Clock* clock = d->with.clock;
    // Runs on the record the store holds at that moment, which may belong to another session than
    // the one in memory. Session id and project id must both match: if project 7 is being updated
    // and the record is of project 8, the record goes back unchanged.
    ActiveSessionStore::Mutation mutate = [sessionId, projectId, title, step,
                                           clock](const WorkbenchActiveSession& stored) {
        if (stored.sessionId() != sessionId || stored.projectId() != projectId)
            return stored;
        WorkbenchActiveSessionChanges changes;
        changes.updatedAt = clock->now();
        // A blank or placeholder title keeps the stored one, so an update without a real name does
        // not wipe the name already recorded.
        changes.projectTitle = normalizeSessionTitle(title, stored.projectTitle());
        changes.currentStep = step;
        return stored.copyWith(changes);
    };
    std::shared_ptr<ActiveSessionStore> store = d->with.store;
    const std::optional<WorkbenchActiveSession> stored = co_await store->update(userId, std::move(mutate));
    // No record, or one of another session, means that nothing was updated, so memory keeps what
    // it has.
    if (!stored || stored->sessionId() != sessionId || stored->projectId() != projectId)
        co_return;
    // Memory is compared once more, because setActiveSession and reset do not take the lock and
    // may have run while the store was awaited. Without this check a session that was just dropped
    // would come back.
    const bool stillActive = d->activeUserId == userId && d->activeSession &&
                             d->activeSession->sessionId() == sessionId && d->activeSession->projectId() == projectId;
    if (stillActive)
        d->setActiveSession(userId, stored);
}

// Holds the session lock so that it does not interleave with a commit that is writing the same
// user's record. The stored record is looked at even when memory holds another session or none.
QCoro::Task<> forgetDeletedProjectImpl(StatePtr d, QString userId, qint64 projectId) {
    userId = WorkbenchSessionController::checkedUserId(userId);
    WorkbenchSessionController::checkedProjectId(projectId);
    auto guard = co_await d->sessionLock.acquire();
    // Memory forgets the project before the store is touched: a store that fails to read or remove must not leave
    // the deleted project as the session a workbench press resumes.
    if (d->activeUserId == userId && d->activeSession && d->activeSession->projectId() == projectId) {
        d->with.writer->reset();
        d->activeSession.reset();
        // The user id stays set; only the session goes.
        d->notify(std::nullopt);
    }
    std::shared_ptr<ActiveSessionStore> store = d->with.store;
    const std::optional<WorkbenchActiveSession> stored = co_await store->read(userId);
    // The record may by now belong to another project or to a draft, whose project id is empty. It
    // is then left in place.
    if (!stored || stored->projectId() != projectId)
        co_return;
    co_await store->remove(userId);
}

QCoro::Task<WorkbenchOpenOutcome> superseded() {
    co_return WorkbenchOpenOutcome::superseded();
}

} // namespace

QString normalizeSessionTitle(const QString& title, const QString& fallback) {
    // A title of " Pilot " gives "Pilot". The placeholder with the fallback "Pilot" gives "Pilot"
    // too, and the placeholder with a blank fallback gives the empty text.
    for (const QString& candidate : {title.trimmed(), fallback.trimmed()})
        if (!candidate.isEmpty() && candidate != workbenchSessionControllerPlaceholderTitle)
            return candidate;
    return {};
}

WorkbenchSessionController::WorkbenchSessionController(Collaborators collaborators) : d(std::make_shared<State>()) {
    d->with = std::move(collaborators);
}

WorkbenchSessionController::~WorkbenchSessionController() = default;

QString WorkbenchSessionController::checkedUserId(const QString& userId) {
    const QString trimmed = userId.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("userId"), userId);
    return trimmed;
}

// The name goes into the error alone, so the same check serves other numbers that start at 1, such
// as a content version.
qint64 WorkbenchSessionController::checkedProjectId(qint64 projectId, const char* name) {
    if (projectId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QString::fromLatin1(name), projectId);
    return projectId;
}

WorkbenchOpenRequest WorkbenchSessionController::beginOpenRequest(const QString& userId) {
    return d->beginOpenRequest(userId);
}

bool WorkbenchSessionController::isCurrent(const WorkbenchOpenRequest& request) const {
    return d->isCurrent(request);
}

// Not a coroutine itself: the request is checked once, at the call, and the action's own task is
// returned. An action that waits has to check the request again afterwards.
QCoro::Task<WorkbenchOpenOutcome>
WorkbenchSessionController::runIfCurrent(WorkbenchOpenRequest request,
                                         std::function<QCoro::Task<WorkbenchOpenOutcome>()> action) {
    if (!isCurrent(request))
        return superseded();
    return action();
}

QString WorkbenchSessionController::newSessionId() {
    return d->newSessionId();
}

WorkbenchActiveSession WorkbenchSessionController::newDraftSession() {
    return d->newDraftSession();
}

// This and the operations below pass on the shared state instead of this object, so a transition
// that is still waiting keeps valid state even after the controller is destroyed.
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionController::openFromEntry(QString userId, qint64 projectId, int step,
                                                                            QString fallbackTitle) {
    return WorkbenchSessionTransitions::openFromEntry(d, std::move(userId), projectId, step, std::move(fallbackTitle));
}
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionController::takeOver(QString userId, qint64 projectId) {
    return WorkbenchSessionTransitions::takeOver(d, std::move(userId), projectId);
}
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionController::resumeForUser(QString userId) {
    return WorkbenchSessionTransitions::resumeForUser(d, std::move(userId));
}
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionController::startNewDraft(QString userId) {
    return WorkbenchSessionTransitions::startNewDraft(d, std::move(userId));
}
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionController::recoverInvalidProject(QString userId, AppFailure failure,
                                                                                    qint64 projectId) {
    return WorkbenchSessionTransitions::recoverInvalidProject(d, std::move(userId), std::move(failure), projectId);
}
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionController::promoteDraft(QString userId, qint64 projectId,
                                                                           qint64 contentVersion) {
    return WorkbenchSessionTransitions::promoteDraft(d, std::move(userId), projectId, contentVersion);
}
QCoro::Task<WorkbenchOpenOutcome> WorkbenchSessionController::openProject(QString userId, qint64 contentVersion,
                                                                          qint64 projectId) {
    return WorkbenchSessionTransitions::openProject(d, std::move(userId), contentVersion, projectId);
}

void WorkbenchSessionController::setActiveSession(const QString& userId,
                                                  std::optional<WorkbenchActiveSession> session) {
    d->setActiveSession(userId, std::move(session));
}

QCoro::Task<> WorkbenchSessionController::updateActiveSession(QString userId, qint64 projectId, QString title,
                                                              std::optional<WorkbenchStep> step) {
    return updateActiveSessionImpl(d, std::move(userId), projectId, std::move(title), step);
}

QCoro::Task<> WorkbenchSessionController::forgetDeletedProject(QString userId, qint64 projectId) {
    return forgetDeletedProjectImpl(d, std::move(userId), projectId);
}

// Raising the epoch is what makes earlier requests stale for good. The numbers start again at 1
// after the clear, so without the new epoch a request numbered 1 from before the reset would match
// the first one begun after it.
void WorkbenchSessionController::reset() {
    ++d->epoch;
    d->latestRequestNumbers.clear();
    d->activeUserId.reset();
    d->activeSession.reset();
    d->notify(std::nullopt);
    // The writer is optional here. It is unbound after the session is gone from memory, so nothing
    // in between sees an active session without its writer.
    if (d->with.writer)
        d->with.writer->reset();
}

void WorkbenchSessionController::dispose() {
    if (d->disposed)
        return;
    // Set before the reset, because the reset notifies: the other way round, listeners would still
    // be told that the session vanished.
    d->disposed = true;
    reset();
}

bool WorkbenchSessionController::isDisposed() const {
    return d->disposed;
}
qint64 WorkbenchSessionController::epoch() const {
    return d->epoch;
}
std::optional<QString> WorkbenchSessionController::activeUserId() const {
    return d->activeUserId;
}
std::optional<WorkbenchActiveSession> WorkbenchSessionController::activeSession() const {
    return d->activeSession;
}
// Handed out by reference, so callers queue on the very lock that the transitions use.
AsyncLock& WorkbenchSessionController::sessionLock() {
    return d->sessionLock;
}
WorkbenchOpenJoins<WorkbenchEntryOpenKey>& WorkbenchSessionController::entryOpens() {
    return d->entryOpens;
}
WorkbenchOpenJoins<WorkbenchTakeoverKey>& WorkbenchSessionController::takeoverOpens() {
    return d->takeoverOpens;
}
WorkbenchOpenJoins<WorkbenchProjectOpenKey>& WorkbenchSessionController::projectOpens() {
    return d->projectOpens;
}
const std::shared_ptr<ActiveSessionStore>& WorkbenchSessionController::store() const {
    return d->with.store;
}
const std::shared_ptr<ActiveSessionWriter>& WorkbenchSessionController::writer() const {
    return d->with.writer;
}

// Watches nothing, so the holder stays the same while controllers are rebuilt around it.
const Provider<std::shared_ptr<ActiveWorkbenchSessionHolder>> activeWorkbenchSessionProvider{
    "activeWorkbenchSessionProvider", [](Ref&) { return std::make_shared<ActiveWorkbenchSessionHolder>(); }};

const Provider<std::optional<QString>> workbenchUserIdProvider{
    "workbenchUserIdProvider", [](Ref& ref) { return ref.watch(currentUserIdProvider); }};

const Provider<std::shared_ptr<WorkbenchSessionController>> workbenchSessionControllerProvider{
    "workbenchSessionControllerProvider", [](Ref& ref) {
        const WorkbenchDraftDiscarder discarder = ref.watch(workbenchDraftDiscarderProvider);
        const WorkbenchDraftSessionActions draftActions = ref.watch(workbenchDraftSessionActionsProvider);
        const auto repository = ref.watch(workbenchProjectRepositoryProvider);
        const auto handoff = ref.read(workbenchHydrationHandoffProvider);
        const auto supervisor = ref.watch(workbenchProjectSupervisionProvider);
        // The value is dropped. The watch is there for the rebuild, which gives a new identity a
        // controller without the sessions and request numbers of the old one.
        ref.watch(sessionIdentityProvider); // per identity and session epoch
        const auto store = ref.watch(activeSessionStoreProvider);
        const auto writer = ref.watch(activeSessionWriterProvider);
        const auto holder = ref.read(activeWorkbenchSessionProvider);
        const WorkbenchProjectTasksProbe probe = ref.read(workbenchProjectTasksProbeProvider);
        IdSource* ids = ref.read(idSourceProvider);

        auto tracker = std::make_shared<SupervisedProjectTracker>(supervisor, probe);
        WorkbenchSessionController::Collaborators with;
        with.store = store;
        with.writer = writer;
        with.discarder = discarder;
        with.draftActions = draftActions;
        with.loadOpenedProject = [repository](qint64 projectId, std::optional<QString> fallbackTitle) {
            return loadOpenedProject(repository, projectId, std::move(fallbackTitle));
        };
        with.handOffForHydration = [handoff](const WorkbenchOpenedProject& detail,
                                             const WorkbenchActiveSession& session) {
            handoff->put(WorkbenchHydrationSeed::of(detail, session));
        };
        with.sessionIdFactory = [ids]() { return ids->nextId(); };
        with.clock = ref.read(clockProvider);
        // The controller owns the tracker through this callback but holds the holder weakly, so a
        // controller kept alive by a waiting coroutine does not keep the holder alive with it.
        with.notify = [tracker, weakHolder = std::weak_ptr<ActiveWorkbenchSessionHolder>(holder)](
                          const std::optional<WorkbenchActiveSession>& session) {
            // A draft and an absent session both pass no project here, so moving from project 7 to
            // a draft tells the tracker the same as closing the session.
            tracker->update(session ? session->projectId() : std::nullopt);
            if (auto h = weakHolder.lock())
                h->setState(session);
        };
        auto controller = std::make_shared<WorkbenchSessionController>(std::move(with));
        ref.onDispose([controller, tracker]() {
            // Disposed first, so its reset reaches neither the tracker nor the holder; the last project is detached
            // unless it still has tasks.
            controller->dispose();
            tracker->update(std::nullopt);
        });
        return controller;
    }};

} // namespace mz
