/*
 * Wraps an AuthController in a record of callable operations, so that callers need only the
 * record. Each closure forwards to the controller and returns its result unchanged. The provider
 * builds the record from the controller it reads at that time.
 */
#include "features/account/api/AccountActions.h"

namespace mz {

// Each closure holds its own shared pointer, so the controller lives at least as long as any copy
// of one of them.
AccountActions AccountActions::of(std::shared_ptr<AuthController> controller) {
    AccountActions actions;
    actions.logout = [controller]() { return controller->logout(); };
    actions.expireSession = [controller](AuthSessionSnapshot snapshot) {
        return controller->expireSession(std::move(snapshot));
    };
    actions.getAccountCancellationPhone = [controller]() { return controller->getAccountCancellationPhone(); };
    actions.sendAccountCancellationCode = [controller](QString phone) {
        return controller->sendAccountCancellationCode(std::move(phone));
    };
    actions.cancelAccount = [controller](QString code) { return controller->cancelAccount(std::move(code)); };
    actions.restoreIdentity = [controller]() { return controller->restoreIdentity(); };
    actions.applyProfileUpdate = [controller](ProfileIdentityUpdate update) { controller->applyProfileUpdate(update); };
    return actions;
}

const Provider<AccountActions> accountActionsProvider{
    "accountActionsProvider", [](Ref& ref) { return AccountActions::of(ref.read(authControllerProvider)); }};

} // namespace mz
