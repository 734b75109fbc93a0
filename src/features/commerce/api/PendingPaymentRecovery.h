#pragma once

#include "features/account/api/AuthSessionView.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

// Where a payment step started: a purchase in progress, the recovery on return to the foreground, or the recovery
// after start-up or a sign-in.
enum class PaymentDiagnosticSource { checkout, resume, startup };
QString toString(PaymentDiagnosticSource source);
QString memberName(PaymentDiagnosticSource source);

// The app shell's trigger of the recovery of the account's unconfirmed app payments: after the first frame and on
// every change to another signed-in identity (startup), and on return to the foreground (resume).
class PendingPaymentRecovery {
public:
    virtual ~PendingPaymentRecovery() = default;
    // `stillWanted` is false once the shell is gone or the identity changed. Never throws.
    virtual QCoro::Task<> runPendingPaymentRecovery(SessionIdentity identity, PaymentDiagnosticSource source,
                                                    std::function<bool()> stillWanted) = 0;
};

// The commerce recovery: one shared run per session epoch and account, one toast per run that confirmed a payment.
extern const Provider<std::shared_ptr<PendingPaymentRecovery>> pendingPaymentRecoveryProvider;

} // namespace mz
