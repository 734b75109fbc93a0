#include "features/workbench/core/session/WorkbenchSessionController.h"

#include "core/async/Clock.h"
#include "core/async/IdSource.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"
#include "features/workbench/core/api/WorkbenchProjectSupervision.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/ActiveSessionWriter.h"
#include "features/workbench/core/session/SupervisedProjectTracker.h"

#include <QHash>

namespace mz {

struct WorkbenchSessionController::State {
    Collaborators with;
    qint64 epoch = 0;
    QHash<QString, qint64> latestRequestNumbers;
    std::optional<QString> activeUserId;
    std::optional<WorkbenchActiveSession> activeSession;
    WorkbenchOpenJoins<WorkbenchEntryOpenKey> entryOpens;
    WorkbenchOpenJoins<WorkbenchTakeoverKey> takeoverOpens;
    WorkbenchOpenJoins<WorkbenchProjectOpenKey> projectOpens;
    AsyncLock sessionLock;
    bool disposed = false;

    void notify(const std::optional<WorkbenchActiveSession>& session) const {
        if (!disposed && with.notify)
            with.notify(session);
    }

    void setActiveSession(const QString& userId, std::optional<WorkbenchActiveSession> session) {
        const std::optional<WorkbenchActiveSession> previous = activeSession;
        const std::optional<qint64> nextProject = session ? session->projectId() : std::nullopt;
        const bool promoted = previous && previous->isDraft() && nextProject &&
                              session->sessionId() == previous->sessionId();
        if (!promoted && previous) {
            if (previous->projectId() != nextProject)
                with.discarder.discardIfDraft(previous->projectId());
            const bool bothDrafts = previous->isDraft() && !nextProject;
            if (bothDrafts && (!session || session->sessionId() != previous->sessionId()))
                with.discarder.discardIfDraft(std::nullopt);
        }
        activeUserId = userId;
        activeSession = std::move(session);
        notify(activeSession);
    }
};

namespace {

using StatePtr = std::shared_ptr<WorkbenchSessionController::State>;

const QString placeholderTitle = QStringLiteral("未命名短剧");

QCoro::Task<> updateActiveSessionImpl(StatePtr d, QString userId, qint64 projectId, QString title,
                                      std::optional<WorkbenchStep> step) {
    userId = WorkbenchSessionController::checkedUserId(userId);
    WorkbenchSessionController::checkedProjectId(projectId);
    auto guard = co_await d->sessionLock.acquire();
    const std::optional<WorkbenchActiveSession> active = d->activeSession;
    if (d->activeUserId != userId || !active || active->projectId() != projectId)
        co_return;
    const QString sessionId = active->sessionId();
    const Clock* clock = d->with.clock;
    ActiveSessionStore::Mutation mutate = [sessionId, projectId, title, step,
                                           clock](const WorkbenchActiveSession& stored) {
        if (stored.sessionId() != sessionId || stored.projectId() != projectId)
            return stored;
        WorkbenchActiveSessionChanges changes;
        changes.updatedAt = clock->now();
        changes.projectTitle = normalizeSessionTitle(title, stored.projectTitle());
        changes.currentStep = step;
        return stored.copyWith(changes);
    };
    std::shared_ptr<ActiveSessionStore> store = d->with.store;
    const std::optional<WorkbenchActiveSession> stored = co_await store->update(userId, std::move(mutate));
    if (!stored || stored->sessionId() != sessionId || stored->projectId() != projectId)
        co_return;
    const bool stillActive = d->activeUserId == userId && d->activeSession &&
                             d->activeSession->sessionId() == sessionId && d->activeSession->projectId() == projectId;
    if (stillActive)
        d->setActiveSession(userId, stored);
}

QCoro::Task<> forgetProjectImpl(StatePtr d, QString userId, qint64 projectId) {
    userId = WorkbenchSessionController::checkedUserId(userId);
    WorkbenchSessionController::checkedProjectId(projectId);
    auto guard = co_await d->sessionLock.acquire();
    std::shared_ptr<ActiveSessionStore> store = d->with.store;
    const std::optional<WorkbenchActiveSession> stored = co_await store->read(userId);
    if (!stored || stored->projectId() != projectId)
        co_return;
    co_await store->remove(userId);
    if (d->activeUserId == userId && d->activeSession && d->activeSession->projectId() == projectId) {
        d->activeSession.reset();
        d->notify(std::nullopt);
        d->with.writer->reset();
    }
}

QCoro::Task<WorkbenchOpenOutcome> superseded() { co_return WorkbenchOpenOutcome::superseded(); }

} // namespace

QString normalizeSessionTitle(const QString& title, const QString& fallback) {
    for (const QString& candidate : {title.trimmed(), fallback.trimmed()})
        if (!candidate.isEmpty() && candidate != placeholderTitle)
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

qint64 WorkbenchSessionController::checkedProjectId(qint64 projectId, const char* name) {
    if (projectId < 1)
        throw ArgumentError(QStringLiteral("must be positive"), QString::fromLatin1(name), projectId);
    return projectId;
}

WorkbenchOpenRequest WorkbenchSessionController::beginOpenRequest(const QString& userId) {
    const QString id = checkedUserId(userId);
    const qint64 number = d->latestRequestNumbers.value(id, 0) + 1;
    d->latestRequestNumbers.insert(id, number);
    return WorkbenchOpenRequest{id, number, d->epoch};
}

bool WorkbenchSessionController::isCurrent(const WorkbenchOpenRequest& request) const {
    const auto it = d->latestRequestNumbers.constFind(request.userId);
    return request.epoch == d->epoch && it != d->latestRequestNumbers.constEnd() && *it == request.requestNumber;
}

QCoro::Task<WorkbenchOpenOutcome>
WorkbenchSessionController::runIfCurrent(WorkbenchOpenRequest request,
                                         std::function<QCoro::Task<WorkbenchOpenOutcome>()> action) {
    if (!isCurrent(request))
        return superseded();
    return action();
}

QString WorkbenchSessionController::newSessionId() {
    const QString id = d->with.sessionIdFactory ? d->with.sessionIdFactory().trimmed() : QString();
    if (id.isEmpty())
        throw StateError(QStringLiteral("sessionIdFactory returned an empty session id."));
    return id;
}

WorkbenchActiveSession WorkbenchSessionController::newDraftSession() {
    return WorkbenchActiveSession(newSessionId(), std::nullopt, {}, WorkbenchStep::script, std::nullopt,
                                  d->with.clock->now(), WorkbenchLocalDraft{});
}

void WorkbenchSessionController::setActiveSession(const QString& userId,
                                                  std::optional<WorkbenchActiveSession> session) {
    d->setActiveSession(userId, std::move(session));
}

QCoro::Task<> WorkbenchSessionController::updateActiveSession(QString userId, qint64 projectId, QString title,
                                                              std::optional<WorkbenchStep> step) {
    return updateActiveSessionImpl(d, std::move(userId), projectId, std::move(title), step);
}

QCoro::Task<> WorkbenchSessionController::forgetProject(QString userId, qint64 projectId) {
    return forgetProjectImpl(d, std::move(userId), projectId);
}

void WorkbenchSessionController::reset() {
    ++d->epoch;
    d->latestRequestNumbers.clear();
    d->activeUserId.reset();
    d->activeSession.reset();
    d->notify(std::nullopt);
    if (d->with.writer)
        d->with.writer->reset();
}

void WorkbenchSessionController::dispose() {
    if (d->disposed)
        return;
    d->disposed = true;
    reset();
}

bool WorkbenchSessionController::isDisposed() const { return d->disposed; }
qint64 WorkbenchSessionController::epoch() const { return d->epoch; }
std::optional<QString> WorkbenchSessionController::activeUserId() const { return d->activeUserId; }
std::optional<WorkbenchActiveSession> WorkbenchSessionController::activeSession() const { return d->activeSession; }
AsyncLock& WorkbenchSessionController::sessionLock() { return d->sessionLock; }
WorkbenchOpenJoins<WorkbenchEntryOpenKey>& WorkbenchSessionController::entryOpens() { return d->entryOpens; }
WorkbenchOpenJoins<WorkbenchTakeoverKey>& WorkbenchSessionController::takeoverOpens() { return d->takeoverOpens; }
WorkbenchOpenJoins<WorkbenchProjectOpenKey>& WorkbenchSessionController::projectOpens() { return d->projectOpens; }
const std::shared_ptr<ActiveSessionStore>& WorkbenchSessionController::store() const { return d->with.store; }
const std::shared_ptr<ActiveSessionWriter>& WorkbenchSessionController::writer() const { return d->with.writer; }

const Provider<std::shared_ptr<ActiveWorkbenchSessionHolder>> activeWorkbenchSessionProvider{
    "activeWorkbenchSessionProvider", [](Ref&) { return std::make_shared<ActiveWorkbenchSessionHolder>(); }};

const Provider<std::optional<QString>> workbenchUserIdProvider{
    "workbenchUserIdProvider", [](Ref& ref) { return ref.watch(currentUserIdProvider); }};

const Provider<std::shared_ptr<WorkbenchSessionController>> workbenchSessionControllerProvider{
    "workbenchSessionControllerProvider", [](Ref& ref) {
        const WorkbenchDraftSessionActions actions = ref.watch(workbenchDraftSessionActionsProvider);
        const auto supervisor = ref.watch(workbenchProjectSupervisionProvider);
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
        with.discarder = WorkbenchDraftDiscarder(actions.discardWorkbenchController);
        with.sessionIdFactory = [ids]() { return ids->nextId(); };
        with.clock = ref.read(clockProvider);
        with.notify = [tracker, weakHolder = std::weak_ptr<ActiveWorkbenchSessionHolder>(holder)](
                          const std::optional<WorkbenchActiveSession>& session) {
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
