/*
 * Decides which request may finish and what replacing the active session sets off. A request is
 * current while its number and its epoch both match the state; the transitions ask this after
 * their waits and give up when it no longer holds. A transition that succeeds ends in
 * setActiveSession, which lets go of the draft left behind, stores user and session, and then
 * notifies. Nothing here takes sessionLock by itself; that is left to the callers.
 */
#pragma once

// The session controller's state, shared by the controller and its transitions (their coroutines hold it, so it
// outlives a controller that is disposed while they wait). Only the session room includes it.
#include "core/async/AsyncLock.h"
#include "core/async/Clock.h"
#include "core/result/Exceptions.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/ActiveSessionWriter.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

#include <QHash>

namespace mz {

struct WorkbenchSessionController::State {
    Collaborators with;
    qint64 epoch = 0;
    // The last number handed out per trimmed user id; a user without an entry counts as 0.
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

    // A user's third request in epoch 2 becomes {id, 3, 2}, and from then on the one numbered 2 no
    // longer matches. Requests of other users are not affected.
    WorkbenchOpenRequest beginOpenRequest(const QString& userId) {
        const QString id = checkedUserId(userId);
        const qint64 number = latestRequestNumbers.value(id, 0) + 1;
        latestRequestNumbers.insert(id, number);
        return WorkbenchOpenRequest{id, number, epoch};
    }

    bool isCurrent(const WorkbenchOpenRequest& request) const {
        const auto it = latestRequestNumbers.constFind(request.userId);
        // After a reset the user has no entry until the next request begins, so nothing is current
        // in between.
        return request.epoch == epoch && it != latestRequestNumbers.constEnd() && *it == request.requestNumber;
    }

    QString newSessionId() const {
        const QString id = with.sessionIdFactory ? with.sessionIdFactory().trimmed() : QString();
        if (id.isEmpty())
            throw StateError(QStringLiteral("sessionIdFactory returned an empty session id."));
        return id;
    }

    TimePoint now() const { return with.clock->now(); }

    WorkbenchActiveSession newDraftSession() const {
        return WorkbenchActiveSession(newSessionId(), std::nullopt, {}, WorkbenchStep::script, std::nullopt, now(),
                                      WorkbenchLocalDraft{});
    }

    std::optional<WorkbenchActiveSession> activeSessionOf(const QString& userId) const {
        return activeUserId == userId ? activeSession : std::nullopt;
    }

    void setActiveSession(const QString& userId, std::optional<WorkbenchActiveSession> session) {
        const std::optional<WorkbenchActiveSession> previous = activeSession;
        const std::optional<qint64> nextProject = session ? session->projectId() : std::nullopt;
        // A project where there was a draft, under the same session id, is a promotion: the draft
        // lives on as the project, so the discarder is not called.
        const bool promoted =
            previous && previous->isDraft() && nextProject && session->sessionId() == previous->sessionId();
        if (!promoted && previous) {
            if (previous->projectId() != nextProject)
                with.discarder.discardIfDraft(previous->projectId());
            // Two drafts share the empty project id, so the comparison above cannot tell them
            // apart and the session id has to. Going from a draft to no session ends up here as
            // well.
            const bool bothDrafts = previous->isDraft() && !nextProject;
            if (bothDrafts && (!session || session->sessionId() != previous->sessionId()))
                with.discarder.discardIfDraft(std::nullopt);
        }
        activeUserId = userId;
        activeSession = std::move(session);
        // Notified last, so a listener that reads the state back finds the new user and session.
        notify(activeSession);
    }
};

} // namespace mz
