#include "ShellServices.h"

#include "core/async/Detached.h"
#include "features/account/api/MyDramasController.h"
#include "features/account/profile/PersonalCentreNotifier.h"
#include "features/account/realname/RealNameAuthNotifier.h"

namespace mz {

namespace {
QCoro::Task<> nothing() { co_return; }
} // namespace

const Provider<ShellServices> shellServicesProvider{"shellServicesProvider", [](Ref& ref) {
    Scope* scope = &ref.scope();
    ShellServices services;
    services.resetWorkbenchSession = []() -> std::optional<qint64> { return std::nullopt; };
    services.invalidateTaskState = [] {};
    services.invalidateWorkbenchProject = [](qint64, bool) {};
    services.invalidateStyles = [] {};
    services.workbenchRouteExit = [](std::optional<qint64>) {};
    services.activeWorkbenchProject = []() -> std::optional<qint64> { return std::nullopt; };
    // The account's own screens are real; the workbench's entries stay no-ops until it exists.
    services.refreshMyDramas = [scope] { return scope->read(myDramasControllerProvider)->refresh(); };
    services.loadRealNameStatus = [scope] { return scope->read(realNameAuthNotifierProvider)->loadStatus(); };
    services.reloadProfile = [scope] {
        runDetached(QStringLiteral("app_shell.reload_profile"),
                    scope->read(personalCentreNotifierProvider)->reloadProfile());
    };
    services.openProjectInSession = [] { return nothing(); };
    services.runPendingPaymentRecovery = [](SessionIdentity, PaymentDiagnosticSource, std::function<bool()>) {
        return nothing();
    };
    return services;
}};

} // namespace mz
