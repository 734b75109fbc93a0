/*
 * Bundles the hooks of several features into one value for the shell.
 */
#include "ShellServices.h"

namespace mz {

const Provider<ShellServices> shellServicesProvider{
    "shellServicesProvider", [](Ref& ref) {
        // Filled by position, so the reads follow the struct's field order.
        return ShellServices{ref.read(workbenchShellHooksProvider), ref.read(workbenchTaskStateHooksProvider),
                             ref.read(workbenchStyleHooksProvider), ref.read(accountShellPreloadsProvider),
                             ref.read(pendingPaymentRecoveryProvider)};
    }};

} // namespace mz
