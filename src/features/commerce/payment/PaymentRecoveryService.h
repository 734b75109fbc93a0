#pragma once

#include "features/commerce/api/PendingPaymentRecovery.h"
#include "features/commerce/data/PaymentRecords.h"
#include "features/commerce/payment/PaymentCheckout.h"
#include "features/commerce/payment/PendingPaymentAttempt.h"
#include "features/commerce/payment/PurchaseRefresh.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <QHash>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace mz {

class Clock;
class PaymentCoordinator;
class PaymentDiagnostics;
class PaymentInFlightRegistry;
class TimerSource;

struct PaymentRecoveryResult {
    // Runs since the app started that confirmed at least one payment, this one included.
    int runCounter = 0;
    // Attempts this run found paid and removed.
    int paidCount = 0;
    // The orders this run settled, by id: paid, or the terminal status they ended in.
    QHash<qint64, PaymentSessionStatus> settled;
    bool operator==(const PaymentRecoveryResult&) const = default;
};

// Queries the stored attempts of an account again (62 passes at most, within 300 s; the newest unexpired code of a
// kind until its stored expiry), refreshes the account's data for each one found paid and drops the attempts whose
// orders ended. Runs are shared per session epoch and account; a trigger that joins a run brings in the attempts
// stored since it began.
class PaymentRecoveryService {
public:
    struct Parts {
        Parts() {}
        std::shared_ptr<PaymentCoordinator> coordinator;
        std::shared_ptr<PaymentInFlightRegistry> registry;
        std::function<QCoro::Task<Result<AddonOrderStatus>>(qint64 orderId)> queryAddonOrder;
        // The account's data after a payment of the kind was found paid; only a complete refresh lets the attempt go.
        std::function<QCoro::Task<PurchaseRefreshResult>(PendingPaymentKind kind)> refresh;
        // One pass over the attempts per query of the schedule, its waits between the passes.
        PaymentConfirmationSchedule schedule;
        std::chrono::milliseconds budget{300000};
        const Clock* clock = nullptr;
        // Bounds each order query by the time left to the deadline.
        TimerSource* timers = nullptr;
        std::shared_ptr<const PaymentDiagnostics> diagnostics;
    };

    explicit PaymentRecoveryService(Parts parts);

    // `stillWanted` is asked at every step; the run ends early once it is false.
    QCoro::Task<PaymentRecoveryResult> recover(qint64 sessionEpoch, QString account, std::function<bool()> stillWanted,
                                               PaymentDiagnosticSource source);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

extern const Provider<std::shared_ptr<PaymentRecoveryService>> paymentRecoveryServiceProvider;

} // namespace mz
