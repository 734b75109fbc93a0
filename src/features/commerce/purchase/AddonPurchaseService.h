#pragma once

#include "features/commerce/data/PaymentRecords.h"
#include "features/commerce/payment/PaymentCheckout.h"
#include "features/commerce/payment/PaymentLaunchResult.h"
#include "features/commerce/payment/PurchaseRefresh.h"

#include "features/account/api/AuthSessionView.h"

#include "core/async/Clock.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class AddonPackageRepo;
class PaymentCheckoutGate;
class PaymentDiagnostics;
class PaymentLauncher;

struct AddonPurchaseRun {
    PaymentCheckoutOutcome outcome;
    // Only after a paid outcome that was still wanted.
    std::optional<PurchaseRefreshResult> refresh;
};

// Runs one add-on purchase from the trade type to the refresh of the account's data after a paid order.
class AddonPurchaseService {
public:
    struct Parts {
        Parts() {}
        std::shared_ptr<AddonPackageRepo> repo;
        std::shared_ptr<PaymentLauncher> launcher;
        PaymentConfirmationSchedule schedule;
        PurchaseRefreshers refreshers;
        PaymentAppCapabilities capabilities;
        std::optional<SessionIdentity> identity;
        std::function<std::optional<SessionIdentity>()> currentIdentity;
        std::shared_ptr<PaymentCheckoutGate> gate;
        std::shared_ptr<const PaymentDiagnostics> diagnostics;
        // The clock a shown code is followed by until its order expires (none: the query limit ends the wait).
        const Clock* clock = nullptr;
    };

    explicit AddonPurchaseService(Parts parts) : m_parts(std::make_shared<Parts>(std::move(parts))) {}

    QCoro::Task<AddonPurchaseRun> runAddonPurchase(AddonPurchaseRequest request, std::function<bool()> isStale,
                                                   std::function<void(const PaymentPrepay&)> onPrepay);

private:
    std::shared_ptr<Parts> m_parts;
};

extern const Provider<std::shared_ptr<AddonPurchaseService>> addonPurchaseServiceProvider;

} // namespace mz
