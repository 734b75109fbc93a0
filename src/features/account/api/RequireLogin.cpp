#include "features/account/api/RequireLogin.h"

#include "features/account/session/AuthController.h"
#include "features/account/signin/LoginDialogHost.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace mz {

namespace {

QCoro::Task<bool> showThrough(std::shared_ptr<LoginDialogHost> host) {
    co_return co_await host->show();
}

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
    return showThrough(scope.read(loginDialogHostProvider));
}

QCoro::Task<bool> requireLogin(Scope& scope, QObject* context, LoginGatedAction action) {
    return gate(&scope, GateContext{context, context != nullptr}, std::move(action));
}

} // namespace mz
