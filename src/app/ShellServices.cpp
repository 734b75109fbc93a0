#include "ShellServices.h"

namespace mz {

QCoro::Task<> IdlePendingPaymentRecovery::runPendingPaymentRecovery(SessionIdentity, PaymentDiagnosticSource,
                                                                    std::function<bool()>) {
    co_return;
}

const Provider<std::shared_ptr<PendingPaymentRecovery>> pendingPaymentRecoveryProvider{
    "pendingPaymentRecoveryProvider",
    [](Ref&) -> std::shared_ptr<PendingPaymentRecovery> { return std::make_shared<IdlePendingPaymentRecovery>(); }};

const Provider<ShellServices> shellServicesProvider{
    "shellServicesProvider", [](Ref& ref) {
        return ShellServices{ref.read(workbenchShellHooksProvider), ref.read(workbenchTaskStateHooksProvider),
                             ref.read(workbenchStyleHooksProvider), ref.read(accountShellPreloadsProvider),
                             ref.read(pendingPaymentRecoveryProvider)};
    }};

} // namespace mz
