/*
 * Drives the app shell: its navigation items, tab selection, and the background work tied to the
 * account and the current location. Router changes arrive in onLocationChanged and identity
 * changes in onIdentityChanged; both start preloads and emit changed so that views read again.
 * Actions that need an account pass through the sign-in gate, and slower work runs detached or
 * from a zero-delay timer. Such callbacks can outlive the controller, so those that use it hold a
 * QPointer and test it first. Keys and counters keep the same preload from running twice.
 */
#include "AppShellController.h"

#include "features/account/api/RequireLogin.h"

#include "AppRouter.h"
#include "RootProviders.h"

#include "core/async/Detached.h"
#include "core/config/CapabilityGate.h"
#include "core/logging/LogEvent.h"
#include "core/routing/RouteLocation.h"
#include "features/account/api/AuthSessionView.h"
#include "features/commerce/ui/PurchasePageController.h"
#include "features/home/ui/HomeSidebarPoints.h"
#include "features/support/session/ChatSessionController.h"
#include "features/support/ui/CustomerServiceChatPageModel.h"
#include "features/support/ui/FormatChatTime.h"
#include "features/workbench/assets/styles/WorkbenchStyleProviders.h"
#include "features/workbench/core/api/WorkbenchRouteScope.h"
#include "features/workbench/library/controller/PersonalAssetTaskKeeper.h"
#include "features/workbench/operations/pricing/BalanceNotifier.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace mz {

const Provider<SignInGate> signInGateProvider{"signInGateProvider", [](Ref& ref) {
                                                  Scope* scope = &ref.scope();
                                                  // The gate hands the action to a detached login flow
                                                  // and returns nothing, so a caller cannot learn the
                                                  // outcome and its action must cope with running
                                                  // later.
                                                  return SignInGate([scope](std::function<void()> action) {
                                                      // The login dialog opens over the current tab; the action runs
                                                      // only after a sign-in through it.
                                                      LoginGatedAction gated = [action]() -> QCoro::Task<> {
                                                          // Called before any suspension: the captured action
                                                          // lives in the lambda object, not in the coroutine's
                                                          // frame, so a co_await placed ahead of it could
                                                          // resume after that object is gone.
                                                          action();
                                                          co_return;
                                                      };
                                                      runDetached(QStringLiteral("app_shell.require_login"),
                                                                  requireLogin(*scope, nullptr, std::move(gated)));
                                                  });
                                              }};

namespace {
// Takes its arguments by value because the coroutine's frame must own them across the co_await. A
// failure is logged and goes no further, as no caller waits for the result.
QCoro::Task<> preloadRealNameStatus(ShellServices services, QString scope, int preloadId) {
    try {
        QCoro::Task<> loading = services.account->loadRealNameStatus();
        co_await std::move(loading);
    } catch (...) {
        logEvent(QStringLiteral("app_shell.real_name_auth_preload.failed"),
                 {{QStringLiteral("scope"), scope}, {QStringLiteral("preloadId"), QString::number(preloadId)}});
    }
}

QVariantMap item(const QString& icon, const QString& label, const QString& location, const QString& key) {
    return {{QStringLiteral("icon"), icon},
            {QStringLiteral("label"), label},
            {QStringLiteral("location"), location},
            {QStringLiteral("key"), key}};
}
} // namespace

AppShellController::AppShellController(Scope& scope, std::shared_ptr<AppRouter> router, TimerSource& timers,
                                       QObject* parent)
    : QObject(parent), m_scope(scope), m_router(std::move(router)), m_timers(timers),
      m_services(scope.read(shellServicesProvider)) {
    // Read once, so the items stay fixed for the controller's life. They come from the same table,
    // flags and platform providers that routerProvider gives its gate, which keeps the items in
    // step with the routes.
    const auto flags = scope.read(featureFlagsProvider);
    const auto platform = scope.read(platformCapabilitiesProvider);
    const auto table = scope.read(capabilityTableProvider);
    m_prefersBottom = platform.prefersBottomNavigation;
    m_items << item(QStringLiteral("home"), QStringLiteral("首页"), QStringLiteral("/"),
                    QStringLiteral("bottom-nav-home"));
    if (isCapabilityEnabled(table, AppCapabilityId::workbench, flags, platform)) {
        m_items << item(QStringLiteral("work"), QStringLiteral("工作台"), QStringLiteral("/mv-maker"),
                        QStringLiteral("bottom-nav-workbench"));
    }
    if (isCapabilityEnabled(table, AppCapabilityId::assetLibrary, flags, platform)) {
        m_items << item(QStringLiteral("inventory"), QStringLiteral("资产库"), QStringLiteral("/asset-library"),
                        QStringLiteral("bottom-nav-asset-library"));
    }
    m_items << item(QStringLiteral("movie"), QStringLiteral("我的短剧"), QStringLiteral("/my-dramas"),
                    QStringLiteral("bottom-nav-my-dramas"));

    connect(m_router.get(), &AppRouter::locationChanged, this, &AppShellController::onLocationChanged);
    m_identitySubscription = scope.listen<std::optional<SessionIdentity>>(
        sessionIdentityProvider,
        [this](const std::optional<SessionIdentity>& previous, const std::optional<SessionIdentity>& next) {
            onIdentityChanged(previous, next);
        });
    m_avatarSubscription = scope.listen<std::optional<QString>>(
        shellAvatarUrlProvider,
        [this](const std::optional<QString>&, const std::optional<QString>&) { emit changed(); });
    m_balance = scope.read(balanceProvider);
    connect(m_balance.get(), &BalanceNotifier::stateChanged, this, &AppShellController::pointsChanged);
    // Covers an account signed in before the controller existed; m_realNameKey turns a later call
    // for the same session into nothing.
    preloadRealName();
    // The router took its first location before the connection above, so that location is handled
    // by hand: it sets m_wasOnWorkbench, publishes the workbench flag and starts a preload if
    // needed.
    onLocationChanged();
    // After the first frame: the recovery for an account already signed in when the shell appears.
    QPointer<AppShellController> self(this);
    m_timers.schedule(std::chrono::milliseconds(0), [self] {
        if (!self)
            return;
        // The identity is read when the timer fires, not when it is set, so an account that has
        // left by then starts no recovery.
        if (const auto identity = self->m_scope.read(sessionIdentityProvider)) {
            self->recoverPayments(*identity, PaymentDiagnosticSource::startup);
            recoverPersonalAssetTasks(self->m_scope);
            recoverStyleReferenceTasks(self->m_scope);
        }
    });
}

// A resume repeats only the payment recovery; the asset and style task recoveries run at start-up
// and on a change of identity.
void AppShellController::applicationResumed() {
    if (const auto identity = m_scope.read(sessionIdentityProvider))
        recoverPayments(*identity, PaymentDiagnosticSource::resume);
}

void AppShellController::applicationForegroundChanged(bool foreground) {
    m_scope.read(chatSessionControllerProvider)->onForegroundChanged(foreground);
}

QObject* AppShellController::createCustomerServicePage(QObject* owner) {
    auto* model = new CustomerServiceChatPageModel(m_scope, owner);
    // With C++ ownership the QML garbage collector does not delete the model, even when no script
    // refers to it any more.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// The signal waits for the gate, so a view hears purchaseRequested only once the action is let
// through, and not at all if the controller has gone by then.
void AppShellController::openPurchase() {
    QPointer<AppShellController> self(this);
    m_scope.read(signInGateProvider)([self] {
        if (self)
            emit self->purchaseRequested();
    });
}

bool AppShellController::signedIn() const {
    return m_scope.read(sessionIdentityProvider).has_value();
}

void AppShellController::signInForCustomerService() {
    // The gate asks for the sign-in; once signed in nothing more is needed (the drawer then shows the chat).
    m_scope.read(signInGateProvider)([] {});
}

QObject* AppShellController::createPurchasePage(QObject* owner) {
    auto* model = new PurchasePageController(m_scope, owner);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

double AppShellController::customerServiceDrawerWidth(double windowWidth) {
    // The mz:: qualifier is needed: inside the class the bare name finds this method itself, which
    // would call itself without end.
    return mz::customerServiceDrawerWidth(windowWidth);
}

void AppShellController::recoverPayments(const SessionIdentity& identity, PaymentDiagnosticSource source) {
    QPointer<AppShellController> self(this);
    // Lets the recovery ask whether it still serves the current session. It compares the whole
    // identity, so another account or a sign-out makes it false, and a destroyed controller gives
    // false before its scope is touched.
    auto stillWanted = [self, identity] {
        return self && self->m_scope.read(sessionIdentityProvider) == std::optional<SessionIdentity>(identity);
    };
    runDetached(QStringLiteral("app_shell.payment_recovery"),
                m_services.payments->runPendingPaymentRecovery(identity, source, std::move(stillWanted)));
}

AppShellController::~AppShellController() = default;

QVariantList AppShellController::bottomItems() const {
    // Works on a copy, since m_items itself holds no profile entry and must not gain one at each
    // call.
    QVariantList items = m_items;
    items << item(QStringLiteral("person"), QStringLiteral("我的"), QStringLiteral("/profile"),
                  QStringLiteral("bottom-nav-profile"));
    return items;
}

QString AppShellController::currentPath() const {
    return m_router->currentPath();
}

// The slash in the prefix matters: "/mv-maker/7" counts as the workbench, "/mv-maker2" does not.
bool AppShellController::isWorkbenchRoute() const {
    const QString path = currentPath();
    return path == QLatin1String("/mv-maker") || path.startsWith(QLatin1String("/mv-maker/"));
}

bool AppShellController::showNavigation() const {
    return !currentPath().startsWith(QLatin1String("/mv-maker"));
}

QString AppShellController::avatarUrl() const {
    return m_scope.read(shellAvatarUrlProvider).value_or(QString());
}

QString AppShellController::pointsText() const {
    // Data, or an error keeping the last value; a reload keeps the shown state until it lands.
    return homeSidebarPointsText(m_balance->state().value);
}

// Each limit belongs to the wider layout: 599 is compact, 600 to 899 medium, and 900 wide.
QString AppShellController::layoutFor(double width) {
    if (width < 600)
        return QStringLiteral("compact");
    if (width < 900)
        return QStringLiteral("medium");
    return QStringLiteral("wide");
}

// "/" needs its own case because every path begins with it, and the prefix test below would leave
// the home item always active. For the other items the prefix keeps them lit on deeper pages, as
// "/asset-library/x" does for "/asset-library".
bool AppShellController::isItemActive(const QString& location) const {
    const QString path = currentPath();
    // The gallery is reached from the home and belongs to it.
    if (location == QLatin1String("/"))
        return path == QLatin1String("/") || path == QLatin1String("/home") ||
               path.startsWith(QLatin1String("/commercial"));
    return path.startsWith(location);
}

// Sends a chosen tab to the right action: the workbench opens through its service, the dramas tab
// refreshes when already shown, the profile also reloads, and other tabs just navigate. Non-public
// locations pass the gate first, which asks for the sign-in over the current tab; the router alone
// would move to its login page.
void AppShellController::selectShellTab(const QString& location) {
    auto gate = m_scope.read(signInGateProvider);
    QPointer<AppShellController> self(this);
    const QString path = currentPath();
    if (location == QLatin1String("/mv-maker")) {
        // Choosing the workbench while on it does nothing, so the open project stays as it is.
        if (path.startsWith(QLatin1String("/mv-maker")))
            return;
        gate([self] {
            if (self)
                runDetached(QStringLiteral("app_shell.open_workbench"),
                            self->m_services.workbench->openProjectInSession());
        });
        return;
    }
    if (location == QLatin1String("/my-dramas")) {
        gate([self, path] {
            if (!self)
                return;
            // Uses the path from the moment of the choice, not from after the sign-in: chosen on
            // "/my-dramas" it refreshes, chosen on "/" it navigates, and preloadMyDramas then
            // loads the list.
            if (path == QLatin1String("/my-dramas")) {
                runDetached(QStringLiteral("app_shell.refresh_my_dramas"), self->m_services.account->refreshMyDramas());
            } else {
                self->m_router->go(QStringLiteral("/my-dramas"));
            }
        });
        return;
    }
    if (location == QLatin1String("/profile")) {
        gate([self] {
            if (!self)
                return;
            auto account = self->m_services.account;
            // Reloads even when the profile is already shown. The callback holds the account
            // service rather than the controller, so it needs no check on self.
            self->m_timers.schedule(std::chrono::milliseconds(0), [account] { account->reloadProfile(); });
            if (self->currentPath() != QLatin1String("/profile"))
                self->m_router->go(QStringLiteral("/profile"));
        });
        return;
    }
    if (isPublicLocation(location)) {
        m_router->go(location);
        return;
    }
    gate([self, location] {
        if (self)
            self->m_router->go(location);
    });
}

// Identifies one session rather than one user: user "u1" in epoch 3 gives "u1:3", and a new epoch
// for the same user gives a different key, so preloads run again.
QString AppShellController::scopeKey(const SessionIdentity& identity) {
    return identity.userId + QStringLiteral(":") + QString::number(identity.sessionEpoch);
}

void AppShellController::onLocationChanged() {
    const bool onWorkbench = isWorkbenchRoute();
    // Only a move from a workbench location to another kind is an exit; going from one workbench
    // page to another is not. The old flag must be compared before the line below overwrites it.
    if (m_wasOnWorkbench && !onWorkbench)
        m_services.workbench->workbenchRouteExit(m_services.workbench->activeWorkbenchProject());
    m_wasOnWorkbench = onWorkbench;
    // The screens below the shell read the flag through the workbench's route scope.
    m_scope.read(workbenchRouteScopeHolderProvider)->publish(onWorkbench);
    preloadMyDramas();
    emit changed();
}

void AppShellController::onIdentityChanged(const std::optional<SessionIdentity>& previous,
                                           const std::optional<SessionIdentity>& next) {
    if (previous == next)
        return;
    // Runs on sign-in, sign-out and account switch alike, and before the recoveries, so that work
    // started for the new account is not wiped by the reset.
    resetForAccountChange();
    if (next) {
        recoverPayments(*next, PaymentDiagnosticSource::startup);
        recoverPersonalAssetTasks(m_scope);
        recoverStyleReferenceTasks(m_scope);
    }
    preloadRealName();
    preloadMyDramas();
    emit changed();
}

void AppShellController::resetForAccountChange() {
    // The reset hands back the project that was active; it is kept so that its data can be
    // invalidated below, after the session has let go of it.
    const auto activeProject = m_services.workbench->resetWorkbenchSession();
    m_services.tasks->invalidateTaskState();
    m_services.workbench->invalidateWorkbenchProject(0, false);
    if (activeProject)
        m_services.workbench->invalidateWorkbenchProject(*activeProject, true);
    m_services.styles->invalidateStyles();
}

// Preloads once per session. The key is stored before the load starts, so a failed load is not
// tried again under the same key; signing out clears the key, and the next sign-in loads anew.
void AppShellController::preloadRealName() {
    const auto identity = m_scope.read(sessionIdentityProvider);
    if (!identity) {
        m_realNameKey.reset();
        return;
    }
    const QString key = scopeKey(*identity);
    if (m_realNameKey == key)
        return;
    m_realNameKey = key;
    const int id = ++m_realNameCounter;
    QPointer<AppShellController> self(this);
    m_timers.schedule(std::chrono::milliseconds(0), [self, id, key] {
        // A newer request makes an older timer give up: if a second account replaces the first
        // before the timer fires, ids 1 and 2 are both waiting and only 2 loads.
        if (!self || self->m_realNameCounter != id)
            return;
        runDetached(QStringLiteral("app_shell.real_name_auth_preload"),
                    preloadRealNameStatus(self->m_services, key, id));
    });
}

// Refreshes the list once per visit and session, although both location and identity changes call
// it. Leaving the page clears m_myDramasPrimed, so coming back counts as a new visit.
void AppShellController::preloadMyDramas() {
    const QString path = currentPath();
    if (path != QLatin1String("/my-dramas")) {
        m_myDramasPrimed = false;
        return;
    }
    const auto identity = m_scope.read(sessionIdentityProvider);
    // Without an identity the key is "anonymous|/my-dramas" and nothing loads; a sign-in on the
    // page changes it to, say, "u1:3|/my-dramas", which starts the refresh.
    const QString key = (identity ? scopeKey(*identity) : QStringLiteral("anonymous")) + QStringLiteral("|") + path;
    const bool changedKey = !m_myDramasPrimed || m_myDramasKey != key;
    m_myDramasPrimed = true;
    m_myDramasKey = key;
    if (!changedKey || !identity)
        return;
    const int id = ++m_myDramasCounter;
    QPointer<AppShellController> self(this);
    m_timers.schedule(std::chrono::milliseconds(0), [self, id] {
        // Leaving and returning before the timer fires schedules a second refresh; the counter
        // lets only the latest one run.
        if (!self || self->m_myDramasCounter != id)
            return;
        runDetached(QStringLiteral("app_shell.my_dramas_preload"), self->m_services.account->refreshMyDramas());
    });
}

} // namespace mz
