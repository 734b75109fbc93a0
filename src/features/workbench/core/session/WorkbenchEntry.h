#pragma once

#include "core/scope/Scope.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/session/WorkbenchOpenOutcome.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class AppNavigator;

// The session operations the entries start: opening a given project and resuming the user's session.
class WorkbenchSessionOpener {
public:
    virtual ~WorkbenchSessionOpener() = default;
    virtual QCoro::Task<WorkbenchOpenOutcome> openFromEntry(QString userId, qint64 projectId, int step,
                                                            QString fallbackTitle) = 0;
    virtual QCoro::Task<WorkbenchOpenOutcome> resumeForUser(QString userId) = 0;
};

// The signed-in user id, trimmed; StateError "Workbench entry requires an authenticated user." without one.
QString requireWorkbenchUser(Scope& scope);

// Goes to the workbench route of the project (the draft without one): replacing the stack, or on top of it.
void openWorkbenchProject(AppNavigator& navigator, std::optional<qint64> projectId, bool replace);

// Turns an outcome into navigation and a toast; true when it navigated. A draft fallback warns with the failure's
// message followed by "，已为你开启新的创作草稿" and opens the new draft; a failure shows an error toast and stays.
bool handleWorkbenchEntryResult(AppNavigator& navigator, const AppToastPresenter& toast, QObject* context,
                                const WorkbenchOpenOutcome& outcome, bool replace = true);

// Opens a given project from a screen; repeated taps on the same entry share one open. The outcome is handled only
// while `context` still exists. An error of the open is logged ("entry_action.open_project.error") and passed on.
QCoro::Task<> openProjectFromEntry(Scope& scope, std::shared_ptr<WorkbenchSessionOpener> opener, QObject* context,
                                   QString fallbackTitle, qint64 projectId, int step, bool replace = true);

// Resumes the user's session from the workbench tab and handles the outcome (replacing the stack).
QCoro::Task<> openProjectInSession(Scope& scope, std::shared_ptr<WorkbenchSessionOpener> opener, QObject* context);

} // namespace mz
