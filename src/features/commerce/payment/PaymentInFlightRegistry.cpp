/*
 * Claims an account by inserting it only when it is absent, and provides the registry that
 * checkouts share.
 */
#include "features/commerce/payment/PaymentInFlightRegistry.h"

namespace mz {

bool PaymentInFlightRegistry::addAccount(const QString& account) {
    if (m_accounts.contains(account))
        return false;
    m_accounts.insert(account);
    return true;
}

const Provider<std::shared_ptr<PaymentInFlightRegistry>> paymentInFlightRegistryProvider{
    "paymentInFlightRegistryProvider", [](Ref&) { return std::make_shared<PaymentInFlightRegistry>(); }};

} // namespace mz
