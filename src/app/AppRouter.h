#pragma once

#include "core/config/CapabilityGate.h"
#include "core/routing/AppNavigator.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QStringList>

#include <functional>
#include <optional>

namespace mz {

// One route of the app: a path pattern (":id" matches one non-empty segment), the screen it shows, and the
// capability that must be open for it to exist at all.
struct AppRouteEntry {
    QString path;
    QString screen;
    std::optional<AppCapabilityId> capability;
    bool operator==(const AppRouteEntry&) const = default;
};

// The route table, in order.
QList<AppRouteEntry> appRouteEntries();
// The locations whose routes live inside the app shell's tabs.
const QStringList& shellLocations();

// The typed data of "/work-detail/:id".
struct InspirationDetailRouteData {
    QString id;
};

// Locations to screens: shell routes become tabs, each with its own page stack kept across tab switches; the other
// routes are shown above the shell. Every navigation and every refresh runs the sign-in redirect; a location
// without a route (or whose capability is closed) ends at "/feature-unavailable".
class AppRouter : public QObject, public AppNavigator {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the root scope")
    Q_PROPERTY(QString location READ currentLocation NOTIFY locationChanged)
    Q_PROPERTY(QString path READ currentPath NOTIFY locationChanged)
    Q_PROPERTY(QString screen READ currentScreen NOTIFY locationChanged)
    Q_PROPERTY(bool inShell READ inShell NOTIFY locationChanged)
    Q_PROPERTY(int branchIndex READ branchIndex NOTIFY locationChanged)
    Q_PROPERTY(QStringList branchLocations READ branchLocations CONSTANT)
    Q_PROPERTY(QStringList branchScreens READ branchScreens CONSTANT)

public:
    using SignedInCheck = std::function<bool()>;

    AppRouter(const QList<AppRouteEntry>& entries, const AppCapabilityGate& gate, SignedInCheck isSignedIn,
              const QString& initialLocation = QStringLiteral("/"), QObject* parent = nullptr);

    // The routes kept after the capability check, in table order.
    const QList<AppRouteEntry>& routes() const { return m_routes; }

    // The sign-in redirect for a requested location, or none.
    std::optional<QString> authRedirect(const QString& location) const;

    Q_INVOKABLE void go(const QString& location) override;
    Q_INVOKABLE void push(const QString& location) override;
    Q_INVOKABLE bool pop() override;
    // Re-runs the redirect for the current location (the session view changed).
    Q_INVOKABLE void refresh();

    QString currentLocation() const override;
    QString currentPath() const;
    QString currentScreen() const;
    bool inShell() const { return m_overlay.isEmpty(); }
    int branchIndex() const { return m_branch; }
    QStringList branchLocations() const;
    QStringList branchScreens() const;
    // The page stack of a tab (locations, bottom first).
    Q_INVOKABLE QStringList branchStack(int index) const;
    // The pages shown above the shell (locations, bottom first).
    QStringList overlayStack() const { return m_overlay; }

signals:
    void locationChanged();

private:
    std::optional<AppRouteEntry> match(const QString& location) const;
    int branchOf(const AppRouteEntry& route) const;
    // Resolves redirects and unknown locations; none when the location is to be left as it is.
    QString resolve(const QString& location, int depth = 0) const;
    void show(const QString& location, bool pushing);

    QList<AppRouteEntry> m_routes;
    QList<AppRouteEntry> m_branches;
    QList<QStringList> m_stacks;
    QStringList m_overlay;
    int m_branch = 0;
    SignedInCheck m_isSignedIn;
};

extern const Provider<QString> initialLocationProvider;
extern const Provider<std::shared_ptr<AppRouter>> routerProvider;

} // namespace mz
