#pragma once

#include "core/async/AsyncLock.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"
#include "features/workbench/core/session/ActiveWorkbenchSessionHolder.h"
#include "features/workbench/core/session/WorkbenchDraftDiscarder.h"
#include "features/workbench/core/session/WorkbenchOpenRequest.h"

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

    struct Collaborators {
        std::shared_ptr<ActiveSessionStore> store;
        std::shared_ptr<ActiveSessionWriter> writer;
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

    // Records the title and step of the active project in the stored record and in memory; nothing when the
    // project is not the user's active one.
    QCoro::Task<> updateActiveSession(QString userId, qint64 projectId, QString title,
                                      std::optional<WorkbenchStep> step = std::nullopt);
    // After the project was deleted: removes the stored record when it is that project's, and forgets it in memory.
    QCoro::Task<> forgetProject(QString userId, qint64 projectId);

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
