#pragma once

#include "core/async/AsyncLock.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"
#include "features/workbench/core/session/ActiveWorkbenchSessionHolder.h"
#include "features/workbench/core/session/WorkbenchDraftDiscarder.h"
#include "features/workbench/core/session/WorkbenchOpenRequest.h"
#include "features/workbench/core/session/WorkbenchOpenedProject.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class ActiveSessionStore;
class ActiveSessionWriter;
class Clock;

// The trimmed title unless it is empty or the placeholder "未命名短剧"; else the fallback under the same rule; else
// the empty text.
QString normalizeSessionTitle(const QString& title, const QString& fallback = {});

// The signed-in user's active workbench session in memory, kept in step with the stored record. Every request
// that may change the session is numbered per user, so only the newest one may finish; a reset raises the epoch and
// makes every earlier request stale. The session lock serialises the commits of a session and the record writes
// that go with them (never requested while the store's own lock is held). UI thread only; its coroutines keep what
// they need and do nothing visible once the controller is disposed.
class WorkbenchSessionController {
public:
    using SessionIdFactory = std::function<QString()>;
    // Runs with the new session (or none) whenever the active session changes, unless disposed.
    using ChangeNotification = std::function<void(const std::optional<WorkbenchActiveSession>& session)>;
    using LoadOpenedProject = std::function<QCoro::Task<Result<WorkbenchOpenedProject>>(
        qint64 projectId, std::optional<QString> fallbackTitle)>;
    using HandOffForHydration =
        std::function<void(const WorkbenchOpenedProject& detail, const WorkbenchActiveSession& session)>;

    struct Collaborators {
        std::shared_ptr<ActiveSessionStore> store;
        std::shared_ptr<ActiveSessionWriter> writer;
        LoadOpenedProject loadOpenedProject;
        HandOffForHydration handOffForHydration;
        // Reset and seed of the draft workspace; its discard is reached through the discarder.
        WorkbenchDraftSessionActions draftActions;
        WorkbenchDraftDiscarder discarder{nullptr};
        SessionIdFactory sessionIdFactory;
        const Clock* clock = nullptr;
        ChangeNotification notify;
    };

    explicit WorkbenchSessionController(Collaborators collaborators);
    ~WorkbenchSessionController();
    WorkbenchSessionController(const WorkbenchSessionController&) = delete;
    WorkbenchSessionController& operator=(const WorkbenchSessionController&) = delete;

    // Argument checks shared by every operation: the trimmed user id (ArgumentError "userId" "must not be empty")
    // and a project id of 1 or more (ArgumentError "projectId" "must be positive").
    static QString checkedUserId(const QString& userId);
    static qint64 checkedProjectId(qint64 projectId, const char* name = "projectId");

    // The next request of the user; it makes every earlier request of that user stale.
    WorkbenchOpenRequest beginOpenRequest(const QString& userId);
    bool isCurrent(const WorkbenchOpenRequest& request) const;
    // Runs `action` when the request is still current, else answers superseded without running it.
    QCoro::Task<WorkbenchOpenOutcome> runIfCurrent(WorkbenchOpenRequest request,
                                                   std::function<QCoro::Task<WorkbenchOpenOutcome>()> action);

    // StateError "sessionIdFactory returned an empty session id." when the factory gives only blanks.
    QString newSessionId();
    // A new draft with the default local draft, at the script step, updated now.
    WorkbenchActiveSession newDraftSession();

    // Replaces the in-memory session; a draft replaced by anything but its own promotion has its workspace
    // disposed.
    void setActiveSession(const QString& userId, std::optional<WorkbenchActiveSession> session);

    // The operations that change the session (each checks its arguments first and ends in one outcome; a newer
    // request of the user or a reset makes it superseded, after what it wrote was put back).
    // Opens a saved project from an entry point at the project's resume step; `step` (1..4) only keys the join.
    QCoro::Task<WorkbenchOpenOutcome> openFromEntry(QString userId, qint64 projectId, int step, QString fallbackTitle);
    // Makes the project of the workbench page the active session (nothing when it already is).
    QCoro::Task<WorkbenchOpenOutcome> takeOver(QString userId, qint64 projectId);
    // The active session, else the stored one, else a new draft.
    QCoro::Task<WorkbenchOpenOutcome> resumeForUser(QString userId);
    QCoro::Task<WorkbenchOpenOutcome> startNewDraft(QString userId);
    // After the hydration of the project failed for good: a missing or forbidden project gives a new draft.
    QCoro::Task<WorkbenchOpenOutcome> recoverInvalidProject(QString userId, AppFailure failure, qint64 projectId);
    // The active draft becomes the project just created for it, keeping its session id; without such a draft, a
    // plain open.
    QCoro::Task<WorkbenchOpenOutcome> promoteDraft(QString userId, qint64 projectId, qint64 contentVersion);
    // The plain open at the script step; a content version below 1 counts as none. Hands nothing to the hydration.
    QCoro::Task<WorkbenchOpenOutcome> openProject(QString userId, qint64 contentVersion, qint64 projectId);

    // Records the title and step of the active project in the stored record and in memory; nothing when the
    // project is not the user's active one.
    QCoro::Task<> updateActiveSession(QString userId, qint64 projectId, QString title,
                                      std::optional<WorkbenchStep> step = std::nullopt);
    // After the project was deleted: removes the stored record when it is that project's, and forgets it in memory.
    QCoro::Task<> forgetDeletedProject(QString userId, qint64 projectId);

    // Makes every request stale, forgets the session and unbinds the writer.
    void reset();
    // Once only: from then on no change is notified; then reset.
    void dispose();
    bool isDisposed() const;

    qint64 epoch() const;
    std::optional<QString> activeUserId() const;
    std::optional<WorkbenchActiveSession> activeSession() const;

    AsyncLock& sessionLock();
    WorkbenchOpenJoins<WorkbenchEntryOpenKey>& entryOpens();
    WorkbenchOpenJoins<WorkbenchTakeoverKey>& takeoverOpens();
    WorkbenchOpenJoins<WorkbenchProjectOpenKey>& projectOpens();
    const std::shared_ptr<ActiveSessionStore>& store() const;
    const std::shared_ptr<ActiveSessionWriter>& writer() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

extern const Provider<std::shared_ptr<ActiveWorkbenchSessionHolder>> activeWorkbenchSessionProvider;
// The signed-in user id or none, rebuilt when the signed-in identity changes.
extern const Provider<std::optional<QString>> workbenchUserIdProvider;
// Rebuilt when the draft actions, the supervisor, the store, the writer or the signed-in identity (or its epoch)
// change; the old one is disposed first (its last project detached unless it still has tasks, then reset).
extern const Provider<std::shared_ptr<WorkbenchSessionController>> workbenchSessionControllerProvider;

} // namespace mz
