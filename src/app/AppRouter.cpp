/*
 * Holds the navigation state as one page stack per shell tab plus an overlay of pages above the
 * shell. go and push send a location through resolve, which applies the sign-in redirect and the
 * fallback, and show then places the result and emits locationChanged. The current location is the
 * last overlay page or, without one, the top of the current tab's stack. routerProvider builds the
 * router over the capability gate and refreshes it when the session view changes.
 */
#include "AppRouter.h"

#include "core/routing/RouteLocation.h"
#include "features/account/api/AuthSessionView.h"

#include <QUrl>

namespace mz {

QList<AppRouteEntry> appRouteEntries() {
    return {
        {QStringLiteral("/"), QStringLiteral("HomePage"), std::nullopt},
        {QStringLiteral("/login"), QStringLiteral("LoginPage"), std::nullopt},
        {QStringLiteral("/work-detail/:id"), QStringLiteral("InspirationDetailPage"), std::nullopt},
        {QStringLiteral("/settings"), QStringLiteral("SettingsPage"), std::nullopt},
        {QStringLiteral("/feature-unavailable"), QStringLiteral("FeatureUnavailablePage"), std::nullopt},
        {QStringLiteral("/profile"), QStringLiteral("ProfilePage"), std::nullopt},
        {QStringLiteral("/my-dramas"), QStringLiteral("MyDramasPage"), std::nullopt},
        {QStringLiteral("/asset-library"), QStringLiteral("AssetLibraryPage"), AppCapabilityId::assetLibrary},
        {QStringLiteral("/mv-maker"), QStringLiteral("WorkbenchPage"), AppCapabilityId::workbench},
        {QStringLiteral("/commercial"), QStringLiteral("CommercialPage"), AppCapabilityId::inspirationSource},
    };
}

const QStringList& shellLocations() {
    static const QStringList locations{QStringLiteral("/"),          QStringLiteral("/profile"),
                                       QStringLiteral("/my-dramas"), QStringLiteral("/asset-library"),
                                       QStringLiteral("/settings"),  QStringLiteral("/mv-maker"),
                                       QStringLiteral("/commercial")};
    return locations;
}

namespace {
// Compares segment by segment, so the counts must agree: "/work-detail/7" splits into "",
// "work-detail" and "7" and matches "/work-detail/:id", while "/work-detail/" ends in an empty
// segment and does not.
bool pathMatches(const QString& pattern, const QString& path) {
    const auto patternParts = pattern.split(u'/');
    const auto pathParts = path.split(u'/');
    if (patternParts.size() != pathParts.size()) return false;
    for (qsizetype i = 0; i < patternParts.size(); ++i) {
        if (patternParts[i].startsWith(u':')) {
            if (pathParts[i].isEmpty()) return false;
        } else if (patternParts[i] != pathParts[i]) {
            return false;
        }
    }
    return true;
}
} // namespace

AppRouter::AppRouter(const QList<AppRouteEntry>& entries, const AppCapabilityGate& gate, SignedInCheck isSignedIn,
                     const QString& initialLocation, QObject* parent)
    : QObject(parent), m_isSignedIn(std::move(isSignedIn)) {
    for (const auto& entry : entries) {
        // A route with a closed capability is left out altogether, so its location later resolves
        // like an unknown one.
        if (entry.capability && !gate.isEnabled(*entry.capability)) continue;
        m_routes.append(entry);
        // m_branches and m_stacks grow together and only here, so one index serves both, and each
        // stack starts with its tab's own path.
        if (shellLocations().contains(entry.path)) {
            m_branches.append(entry);
            m_stacks.append(QStringList{entry.path});
        }
    }
    show(resolve(initialLocation), false);
}

std::optional<AppRouteEntry> AppRouter::match(const QString& location) const {
    const QString path = locationPath(location);
    for (const auto& route : m_routes) {
        if (pathMatches(route.path, path)) return route;
    }
    return std::nullopt;
}

int AppRouter::branchOf(const AppRouteEntry& route) const {
    for (int i = 0; i < m_branches.size(); ++i) {
        if (m_branches[i].path == route.path) return i;
    }
    return -1;
}

// A missing sign-in check counts as signed out. The requested location is percent-encoded so that
// its own "?" and "&" stay inside the from value: a non-public "/settings?tab=1" gives
// "/login?from=%2Fsettings%3Ftab%3D1". Once signed in, "/login" leads back to from, or to "/" when
// that is absent or empty.
std::optional<QString> AppRouter::authRedirect(const QString& location) const {
    const bool signedIn = m_isSignedIn && m_isSignedIn();
    const QString path = locationPath(location);
    if (!signedIn && !isPublicLocation(location)) {
        return QStringLiteral("/login?from=") + QString::fromUtf8(QUrl::toPercentEncoding(location));
    }
    if (signedIn && path == QLatin1String("/login")) {
        const auto from = locationQueryValue(location, QStringLiteral("from"));
        return from && !from->isEmpty() ? *from : QStringLiteral("/");
    }
    return std::nullopt;
}

QString AppRouter::resolve(const QString& location, int depth) const {
    // Redirects can chain ("/login?from=/x" signed in goes to "/x", which may itself redirect) but never loop.
    if (depth > 4) return QStringLiteral("/feature-unavailable");
    if (!match(location)) {
        // A route table without "/feature-unavailable" ends here; otherwise the fallback would
        // keep resolving to itself until the depth limit.
        if (locationPath(location) == QLatin1String("/feature-unavailable")) return location;
        return resolve(QStringLiteral("/feature-unavailable"), depth + 1);
    }
    if (const auto redirect = authRedirect(location)) return resolve(*redirect, depth + 1);
    return location;
}

// Places a location that is already resolved. A route outside the shell goes to the overlay, on
// top when pushed or as its only page otherwise. A shell route pushed while the overlay is open
// joins the overlay too, so it shows above what is there; without an overlay it lands on its own
// tab's stack and that tab becomes current. A location without a route changes nothing and emits
// nothing.
void AppRouter::show(const QString& location, bool pushing) {
    const auto route = match(location);
    if (!route) return;
    const int branch = branchOf(*route);
    if (branch < 0) {
        if (pushing) {
            m_overlay.append(location);
        } else {
            m_overlay = {location};
        }
    } else if (pushing) {
        if (!m_overlay.isEmpty()) {
            m_overlay.append(location);
        } else {
            m_branch = branch;
            m_stacks[branch].append(location);
        }
    } else {
        // A plain go to a tab uncovers the shell. With "/profile" holding two pages, going to
        // "/profile" from another tab keeps both, and going there again drops the stack to that
        // one page.
        m_overlay.clear();
        auto& stack = m_stacks[branch];
        // Switching back to a tab by its own location keeps the pages it had; anything else replaces them.
        if (branch == m_branch || stack.first() != location) stack = {location};
        m_branch = branch;
    }
    emit locationChanged();
}

void AppRouter::go(const QString& location) { show(resolve(location), false); }

void AppRouter::push(const QString& location) { show(resolve(location), true); }

// Takes pages off the overlay first, then off the current tab. A tab's last page stays, and false
// tells the caller there was nothing to go back to.
bool AppRouter::pop() {
    if (!m_overlay.isEmpty()) {
        m_overlay.removeLast();
        emit locationChanged();
        return true;
    }
    auto& stack = m_stacks[m_branch];
    if (stack.size() < 2) return false;
    stack.removeLast();
    emit locationChanged();
    return true;
}

// Shows the target without pushing, so the page it leaves is not kept beneath: a sign-in on
// "/login?from=%2Fprofile" clears the overlay and shows "/profile". An unchanged target emits no
// signal.
void AppRouter::refresh() {
    const QString current = currentLocation();
    const QString target = resolve(current);
    if (target != current) show(target, false);
}

QString AppRouter::currentLocation() const {
    if (!m_overlay.isEmpty()) return m_overlay.last();
    // With no tab kept by the capability check there is no stack to index.
    if (m_stacks.isEmpty()) return QStringLiteral("/feature-unavailable");
    return m_stacks[m_branch].last();
}

QString AppRouter::currentPath() const { return locationPath(currentLocation()); }

QString AppRouter::currentScreen() const {
    const auto route = match(currentLocation());
    return route ? route->screen : QStringLiteral("FeatureUnavailablePage");
}

QStringList AppRouter::branchLocations() const {
    QStringList out;
    for (const auto& b : m_branches) out << b.path;
    return out;
}

QStringList AppRouter::branchScreens() const {
    QStringList out;
    for (const auto& b : m_branches) out << b.screen;
    return out;
}

// An index outside the tabs gives an empty list, so a view may ask with any number.
QStringList AppRouter::branchStack(int index) const {
    return index >= 0 && index < m_stacks.size() ? m_stacks[index] : QStringList{};
}

const Provider<QString> initialLocationProvider{"initialLocationProvider", [](Ref&) { return QStringLiteral("/"); }};

const Provider<std::shared_ptr<AppRouter>> routerProvider{"routerProvider", [](Ref& ref) {
    const AppCapabilityGate gate(ref.read(capabilityTableProvider), ref.watch(featureFlagsProvider),
                                 ref.watch(platformCapabilitiesProvider));
    Scope* scope = &ref.scope();
    auto router = std::make_shared<AppRouter>(
        appRouteEntries(), gate,
        [scope] { return !scope->isDisposed() && scope->read(authSessionViewProvider).userId.has_value(); },
        ref.watch(initialLocationProvider));
    // The listener holds the router weakly, so the subscription does not keep it alive.
    std::weak_ptr<AppRouter> weak = router;
    ref.listen<AuthSessionView>(authSessionViewProvider, [weak](const AuthSessionView&, const AuthSessionView&) {
        if (auto r = weak.lock()) r->refresh();
    });
    return router;
}};

} // namespace mz
