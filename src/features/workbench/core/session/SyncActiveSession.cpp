/*
 * Passes the page's title and step to the session controller under the trimmed user id.
 */
#include "features/workbench/core/session/SyncActiveSession.h"

#include "features/workbench/core/session/WorkbenchSessionController.h"

namespace mz {

namespace {
// Gives the signed-out case a finished task, since syncActiveSessionFromPage is no coroutine and
// has to return one.
QCoro::Task<> syncActiveSessionNothing() {
    co_return;
}
} // namespace

QCoro::Task<> syncActiveSessionFromPage(Scope& scope, qint64 projectId, QString title,
                                        std::optional<WorkbenchStep> step) {
    const std::optional<QString> userId = scope.read(workbenchUserIdProvider);
    if (!userId || userId->trimmed().isEmpty())
        return syncActiveSessionNothing();
    return scope.read(workbenchSessionControllerProvider)
        ->updateActiveSession(userId->trimmed(), projectId, std::move(title), step);
}

} // namespace mz
