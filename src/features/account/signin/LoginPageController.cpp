/*
 * Runs the sign-in gate once for the login page and then navigates. The target is taken from the
 * current location before the gate starts, and the outcome decides between that target and "/".
 */
#include "features/account/signin/LoginPageController.h"

#include "features/account/api/RequireLogin.h"

#include "core/async/Detached.h"
#include "core/routing/AppNavigator.h"
#include "core/routing/RouteLocation.h"

#include <QPointer>

namespace mz {

namespace {

// Replaces the location (the gate's action), unless there is nowhere to go.
QCoro::Task<> goIfGiven(std::shared_ptr<AppNavigator> navigator, QString location) {
    if (!location.isEmpty())
        navigator->go(location);
    co_return;
}

// An already finished task, for callers of start() after the first.
QCoro::Task<> nothing() {
    co_return;
}

} // namespace

struct LoginPageController::Flow {
    static QCoro::Task<> run(QPointer<LoginPageController> self) {
        Scope* scope = self->m_scope;
        const auto navigator = scope->read(appNavigatorProvider);
        const QString from =
            locationQueryValue(navigator->currentLocation(), QStringLiteral("from")).value_or(QString());
        // Captures the navigator and target by value, so the action does not depend on the page
        // still existing.
        auto action = [navigator, from]() { return goIfGiven(navigator, from); };
        const bool ran = co_await requireLogin(*scope, self.data(), action);
        // If the page has gone, another navigation has taken over and must not be overridden.
        if (self && navigator && !ran)
            navigator->go(QStringLiteral("/"));
    }
};

LoginPageController::LoginPageController(Scope& scope, QObject* parent) : QObject(parent), m_scope(&scope) {}

QCoro::Task<> LoginPageController::start() {
    if (m_started)
        return nothing();
    // Set before the flow runs, so a repeated call during the gate's wait does not start a second
    // one.
    m_started = true;
    return Flow::run(this);
}

void LoginPageController::firstFrame() {
    runDetached(QStringLiteral("LoginPage.onFirstFrame"), start());
}

} // namespace mz
