#pragma once

#include "ShellServices.h"

#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class AppRouter;
class BalanceNotifier;
struct SessionIdentity;

// Runs `action` for a signed-in user, or asks the user to sign in first and runs it only after a sign-in.
using SignInGate = std::function<void(std::function<void()> action)>;
extern const Provider<SignInGate> signInGateProvider;

// The decisions of the frame around the shell's tabs: which navigation entries exist and which is active, what a
// press does (with the sign-in gate for protected tabs), the layout for a width, the account-change reset and the
// preloads of the signed-in account.
class AppShellController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app context")
    Q_PROPERTY(QVariantList navigationItems READ navigationItems CONSTANT)
    Q_PROPERTY(QVariantList bottomItems READ bottomItems CONSTANT)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY changed)
    Q_PROPERTY(bool isWorkbenchRoute READ isWorkbenchRoute NOTIFY changed)
    Q_PROPERTY(bool showNavigation READ showNavigation NOTIFY changed)
    Q_PROPERTY(bool prefersBottomNavigation READ prefersBottomNavigation CONSTANT)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    // An account is signed in (the customer-service drawer asks for a sign-in otherwise).
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    // The sidebar badge's points text: the known balance grouped by ",", else "--".
    Q_PROPERTY(QString pointsText READ pointsText NOTIFY pointsChanged)

public:
    AppShellController(Scope& scope, std::shared_ptr<AppRouter> router, TimerSource& timers, QObject* parent = nullptr);
    ~AppShellController() override;

    QVariantList navigationItems() const { return m_items; }
    QVariantList bottomItems() const;
    QString currentPath() const;
    bool isWorkbenchRoute() const;
    bool showNavigation() const;
    bool prefersBottomNavigation() const { return m_prefersBottom; }
    QString avatarUrl() const;
    QString pointsText() const;
    bool signedIn() const;
    // The sign-in that customer service needs: to the sign-in page, back here afterwards.
    Q_INVOKABLE void signInForCustomerService();

    // "compact" below 600, "medium" below 900, else "wide".
    Q_INVOKABLE static QString layoutFor(double width);
    Q_INVOKABLE bool isItemActive(const QString& location) const;
    Q_INVOKABLE void selectShellTab(const QString& location);

    // The app came back (AppResumeDetector): recovers the account's unfinished payments.
    void applicationResumed();
    // The window left or re-entered the foreground: the customer-service chat follows (made now if need be).
    void applicationForegroundChanged(bool foreground);
    // The customer-service chat page's model, owned by `owner` (made, and the chat connected, when the drawer
    // opens).
    Q_INVOKABLE QObject* createCustomerServicePage(QObject* owner);
    Q_INVOKABLE static double customerServiceDrawerWidth(double windowWidth);
    // The sidebar's purchase entry: asks for a sign-in first when nobody is signed in, then asks the shell to show
    // the purchase page (purchaseRequested).
    Q_INVOKABLE void openPurchase();
    // The purchase page's model, owned by `owner` (made when the page opens).
    Q_INVOKABLE QObject* createPurchasePage(QObject* owner);

    // Key of one account in one session: "<user id>:<epoch>".
    static QString scopeKey(const SessionIdentity& identity);

signals:
    void changed();
    void purchaseRequested();
    void pointsChanged();

private:
    void onLocationChanged();
    void onIdentityChanged(const std::optional<SessionIdentity>& previous, const std::optional<SessionIdentity>& next);
    void resetForAccountChange();
    void preloadRealName();
    void preloadMyDramas();
    void recoverPayments(const SessionIdentity& identity, PaymentDiagnosticSource source);

    Scope& m_scope;
    std::shared_ptr<AppRouter> m_router;
    TimerSource& m_timers;
    ShellServices m_services;
    QVariantList m_items;
    bool m_prefersBottom = false;
    bool m_wasOnWorkbench = false;
    bool m_myDramasPrimed = false;
    std::optional<QString> m_myDramasKey;
    int m_myDramasCounter = 0;
    std::optional<QString> m_realNameKey;
    int m_realNameCounter = 0;
    Subscription m_identitySubscription;
    Subscription m_avatarSubscription;
    std::shared_ptr<BalanceNotifier> m_balance;
};

} // namespace mz
