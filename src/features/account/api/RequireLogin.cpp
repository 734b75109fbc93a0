#include "features/account/api/RequireLogin.h"

#include "features/account/session/AuthController.h"
#include "features/account/signin/LoginDialogHost.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace mz {

namespace {

struct GateContext {
    QPointer<QObject> object;
    bool given = false;
    bool mounted() const { return !given || object; }
};

QCoro::Task<bool> gate(Scope* scope, GateContext context, LoginGatedAction action) {
    if (scope->read(authStateProvider).isSignedIn()) {
        co_await action();
        co_return true;
    }
    const bool signedIn = co_await showLoginDialog(*scope);
    if (!context.mounted() || !signedIn)
        co_return false;
    // One turn of the event loop, so that everything the sign-in changed has been applied.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!context.mounted() || scope->isDisposed())
        co_return false;
    if (!scope->read(authStateProvider).isSignedIn())
        co_return false;
    co_await action();
    co_return true;
}

} // namespace

QCoro::Task<bool> showLoginDialog(Scope& scope) {
    // The wait holds only the dialog's answer, not the host: the scope owns the host, and a host that goes (the app
    // quitting with the dialog open) answers false. A wait that kept the host alive would wait for ever.
    return scope.read(loginDialogHostProvider)->show();
}

QCoro::Task<bool> requireLogin(Scope& scope, QObject* context, LoginGatedAction action) {
    return gate(&scope, GateContext{context, context != nullptr}, std::move(action));
}

} // namespace mz
