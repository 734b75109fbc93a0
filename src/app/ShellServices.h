#pragma once

#include "core/scope/Scope.h"
#include "features/account/api/AccountShellPreloads.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/assets/api/WorkbenchStyleHooks.h"
#include "features/workbench/core/api/WorkbenchShellHooks.h"
#include "features/workbench/operations/api/WorkbenchTaskStateHooks.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

// Where a payment step started; the recovery of unfinished payments reports it.
enum class PaymentDiagnosticSource { checkout, resume, startup };

// The recovery of the account's unfinished payments. The commerce feature will implement it; until it exists the
// app holds this port and the provider gives IdlePendingPaymentRecovery.
class PendingPaymentRecovery {
public:
    virtual ~PendingPaymentRecovery() = default;
    // `stillWanted` is false once the result no longer matters.
    virtual QCoro::Task<> runPendingPaymentRecovery(SessionIdentity identity, PaymentDiagnosticSource source,
                                                    std::function<bool()> stillWanted) = 0;
};

class IdlePendingPaymentRecovery final : public PendingPaymentRecovery {
public:
    QCoro::Task<> runPendingPaymentRecovery(SessionIdentity, PaymentDiagnosticSource, std::function<bool()>) override;
};

extern const Provider<std::shared_ptr<PendingPaymentRecovery>> pendingPaymentRecoveryProvider;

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
