#include "support/TestSupport.h"

#include "app/AppRouter.h"
#include "app/AppShellController.h"
#include "app/RootProviders.h"

#include "core/async/ManualClock.h"
#include "core/config/CapabilityGate.h"
#include "features/account/AuthSessionView.h"

using namespace mz;
using namespace std::chrono_literals;

namespace {

struct Fixture {
    ManualClock clock;
    QStringList calls;
    bool signedIn = true;
    std::optional<Ref> identityRef;
    std::optional<qint64> activeProject;
    std::unique_ptr<Scope> scope;
    std::shared_ptr<AppRouter> router;
    std::unique_ptr<AppShellController> shell;

    explicit Fixture(bool mvMaker = true) {
        ShellServices services;
        services.resetWorkbenchSession = [this] {
            calls << "reset-session";
            return activeProject;
        };
        services.invalidateTaskState = [this] { calls << "invalidate-tasks"; };
        services.invalidateWorkbenchProject = [this](qint64 key, bool withState) {
            calls << QStringLiteral("invalidate-project-%1%2").arg(key).arg(withState ? "+state" : "");
        };
        services.invalidateStyles = [this] { calls << "invalidate-styles"; };
        services.workbenchRouteExit = [this](std::optional<qint64> id) {
            calls << QStringLiteral("route-exit-%1").arg(id ? QString::number(*id) : QStringLiteral("none"));
        };
        services.activeWorkbenchProject = [this] { return activeProject; };
        services.refreshMyDramas = [this]() -> QCoro::Task<> {
            calls << "refresh-my-dramas";
            co_return;
        };
        services.loadRealNameStatus = [this]() -> QCoro::Task<> {
            calls << "load-real-name";
            co_return;
        };
        services.reloadProfile = [this] { calls << "reload-profile"; };
        services.openProjectInSession = [this]() -> QCoro::Task<> {
            calls << "open-workbench";
            co_return;
        };
        scope = std::make_unique<Scope>(std::vector<Override>{
            platformCapabilitiesProvider.overrideWithValue(kDesktopPlatformCapabilities),
            featureFlagsProvider.overrideWithValue(FeatureFlags{true, mvMaker}),
            shellServicesProvider.overrideWithValue(services),
            sessionIdentityProvider.overrideWith([this](Ref& ref) -> std::optional<SessionIdentity> {
                identityRef = ref;
                return SessionIdentity{QStringLiteral("42"), 1};
            }),
            signInGateProvider.overrideWithValue(SignInGate([this](std::function<void()> action) {
                calls << "gate";
                if (signedIn) action();
            })),
        });
        router = std::make_shared<AppRouter>(appRouteEntries(), AppCapabilityGate(CapabilityTable::standard(), {true, mvMaker}, kDesktopPlatformCapabilities),
                                             [this] { return signedIn; });
        shell = std::make_unique<AppShellController>(*scope, router, clock);
        clock.flush();
        calls.clear();
    }

    QStringList labels() const {
        QStringList out;
        for (const auto& v : shell->navigationItems()) out << v.toMap().value("label").toString();
        return out;
    }
};

} // namespace

class AppShellControllerTest : public QObject {
    Q_OBJECT
private slots:
    void layoutWidths() {
        QCOMPARE(AppShellController::layoutFor(599), QStringLiteral("compact"));
        QCOMPARE(AppShellController::layoutFor(600), QStringLiteral("medium"));
        QCOMPARE(AppShellController::layoutFor(899), QStringLiteral("medium"));
        QCOMPARE(AppShellController::layoutFor(900), QStringLiteral("wide"));
    }

    void navigationItemsFollowCapabilities() {
        Fixture open;
        QCOMPARE(open.labels(), (QStringList{"首页", "工作台", "资产库", "我的短剧"}));
        QCOMPARE(open.shell->bottomItems().size(), 5);
        Fixture closed(false);
        QCOMPARE(closed.labels(), (QStringList{"首页", "资产库", "我的短剧"}));
    }

    void activeItems() {
        Fixture f;
        QVERIFY(f.shell->isItemActive("/"));
        f.router->go("/mv-maker?project-id=3");
        QVERIFY(f.shell->isItemActive("/mv-maker"));
        QVERIFY(!f.shell->isItemActive("/"));
        QVERIFY(!f.shell->showNavigation());
    }

    void tabRules() {
        Fixture f;
        f.shell->selectShellTab("/my-dramas");
        QCOMPARE(f.router->currentPath(), QStringLiteral("/my-dramas"));
        f.clock.flush();
        f.calls.clear();
        // Pressing the current tab again refreshes instead of navigating.
        f.shell->selectShellTab("/my-dramas");
        QCOMPARE(f.calls, (QStringList{"gate", "refresh-my-dramas"}));
        f.calls.clear();
        // The profile entry always reloads the profile, also when already there.
        f.shell->selectShellTab("/profile");
        f.shell->selectShellTab("/profile");
        f.clock.flush();
        QCOMPARE(f.calls.count("reload-profile"), 2);
        QCOMPARE(f.router->currentPath(), QStringLiteral("/profile"));
        f.calls.clear();
        f.router->go("/mv-maker?project-id=5");
        f.shell->selectShellTab("/mv-maker");
        QVERIFY(!f.calls.contains("open-workbench"));
    }

    void signedOutTabs() {
        Fixture f;
        f.signedIn = false;
        f.shell->selectShellTab("/");
        QVERIFY(!f.calls.contains("gate")); // public: no sign-in asked
        f.shell->selectShellTab("/my-dramas");
        QCOMPARE(f.calls, QStringList{"gate"}); // refused sign-in: tab unchanged
        QCOMPARE(f.router->currentPath(), QStringLiteral("/"));
    }

    void accountChangeResets() {
        Fixture f;
        f.activeProject = 7;
        f.identityRef->setSelf(std::optional<SessionIdentity>(SessionIdentity{QStringLiteral("42"), 1}));
        QVERIFY(f.calls.isEmpty()); // same identity: nothing
        f.identityRef->setSelf(std::optional<SessionIdentity>(SessionIdentity{QStringLiteral("42"), 2}));
        QCOMPARE(f.calls.mid(0, 5), (QStringList{"reset-session", "invalidate-tasks", "invalidate-project-0",
                                                 "invalidate-project-7+state", "invalidate-styles"}));
        f.clock.flush();
        QVERIFY(f.calls.contains("load-real-name"));
    }

    void leavingTheWorkbenchHandsOverTheProject() {
        Fixture f;
        f.activeProject = 9;
        f.router->go("/mv-maker");
        f.router->go("/");
        QVERIFY(f.calls.contains("route-exit-9"));
    }
};

MZ_TEST(AppShellControllerTest)
#include "AppShellControllerTest.moc"
