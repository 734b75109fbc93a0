/*
 * Supplies the provider's own value, the idle state, for purchase accounts.
 */
#include "features/commerce/purchase/PurchaseAccount.h"

namespace mz {

const Provider<LoadState<PurchaseAccount>> purchaseAccountProvider{
    "purchaseAccountProvider", [](Ref&) { return LoadState<PurchaseAccount>::idle(); }};

} // namespace mz
