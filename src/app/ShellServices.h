#pragma once

#include "core/scope/Scope.h"
#include "features/account/api/AccountShellPreloads.h"
#include "features/account/api/AuthSessionView.h"
#include "features/commerce/api/PendingPaymentRecovery.h"
#include "features/workbench/assets/api/WorkbenchStyleHooks.h"
#include "features/workbench/core/api/WorkbenchShellHooks.h"
#include "features/workbench/operations/api/WorkbenchTaskStateHooks.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

// What the app shell asks of the other features when the signed-in account changes, and for its preloads: each
// interface is owned by the feature that implements it, read from that feature's provider.
struct ShellServices {
    std::shared_ptr<WorkbenchShellHooks> workbench;
    std::shared_ptr<WorkbenchTaskStateHooks> tasks;
    std::shared_ptr<WorkbenchStyleHooks> styles;
    std::shared_ptr<AccountShellPreloads> account;
    std::shared_ptr<PendingPaymentRecovery> payments;
};

extern const Provider<ShellServices> shellServicesProvider;

} // namespace mz
