/*
 * Copies four of the account actions into the dialog's record.
 */
#include "features/account/settings/AccountCancellationActions.h"

#include "features/account/api/AccountActions.h"

namespace mz {

const Provider<AccountCancellationActions> accountCancellationActionsProvider{
    "accountCancellationActionsProvider", [](Ref& ref) {
        const AccountActions actions = ref.read(accountActionsProvider);
        // Filled by position: the last two fields share a type, so swapping them would still
        // compile.
        return AccountCancellationActions{actions.logout, actions.getAccountCancellationPhone,
                                          actions.sendAccountCancellationCode, actions.cancelAccount};
    }};

} // namespace mz
