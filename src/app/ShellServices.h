#pragma once

#include "core/scope/Scope.h"
#include "features/account/api/AuthSessionView.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>

namespace mz {

// Where a payment step started; the recovery of unfinished payments reports it.
enum class PaymentDiagnosticSource { checkout, resume, startup };

// What the app shell asks of the workbench, the AI tasks and the styles when the signed-in account changes, and of
// the home and account screens for its preloads. The defaults do nothing; each subsystem installs its own.
struct ShellServices {
    // Resets the workbench session controller and gives the project id of the session that was active, if any.
    std::function<std::optional<qint64>()> resetWorkbenchSession;
    // Discards the registry of observed AI tasks and the task supervisor of the previous account.
    std::function<void()> invalidateTaskState;
    // Discards the workbench controller (and per-project state) of a project key; 0 is the unsaved project.
    std::function<void(qint64 projectKey, bool withProjectState)> invalidateWorkbenchProject;
    std::function<void()> invalidateStyles;
    // Hands the active project id (or none) to the workbench when its route is left.
    std::function<void(std::optional<qint64>)> workbenchRouteExit;
    std::function<std::optional<qint64>()> activeWorkbenchProject;
    // Preloads of the signed-in account.
    std::function<QCoro::Task<>()> refreshMyDramas;
    std::function<QCoro::Task<>()> loadRealNameStatus;
    std::function<void()> reloadProfile;
    // Recovers the account's unfinished payments; `stillWanted` is false once the result no longer matters.
    std::function<QCoro::Task<>(SessionIdentity identity, PaymentDiagnosticSource source,
                                std::function<bool()> stillWanted)>
        runPendingPaymentRecovery;
    // Opens the workbench for the user's active or a new project.
    std::function<QCoro::Task<>()> openProjectInSession;
};

extern const Provider<ShellServices> shellServicesProvider;

} // namespace mz
