/*
 * Builds an AppShellController over a real router and a provider scope, then reads what it did
 * from a list of recorded calls. The features behind the shell are replaced by one recorder, time
 * by a ManualClock, and the account by an identity the tests change through a provider Ref. A test
 * acts on the shell, the router or the identity, flushes the clock where work is deferred, and
 * compares the calls or the location. The resume detector is tested alone, with only a clock.
 */
#include "support/TestSupport.h"

#include "features/workbench/assets/api/WorkbenchStyleHooks.h"
#include "features/workbench/assets/styles/WorkbenchStyleApi.h"
#include "features/workbench/assets/styles/WorkbenchStyleProviders.h"
#include "features/workbench/core/api/WorkbenchRouteScope.h"

#include "app/AppResumeDetector.h"
#include "app/AppRouter.h"
#include "app/AppShellController.h"
#include "app/RootProviders.h"

#include "core/async/ManualClock.h"
#include "core/config/CapabilityGate.h"
#include "features/account/api/AuthSessionView.h"

using namespace mz;
using namespace std::chrono_literals;

namespace {

// Every feature the shell asks of, recording the calls.
class RecordingServices final : public WorkbenchShellHooks,
                                public WorkbenchTaskStateHooks,
                                public WorkbenchStyleHooks,
                                public AccountShellPreloads,
                                public PendingPaymentRecovery {
public:
    // These three are references to variables of the test, so recorded calls show up there
    // directly and a test can change activeProject after the recorder is built. The variables have
    // to outlive the recorder.
    QStringList& calls;
    std::optional<qint64>& activeProject;
    std::function<bool()>& wanted;

    RecordingServices(QStringList& calls, std::optional<qint64>& activeProject, std::function<bool()>& wanted)
        : calls(calls), activeProject(activeProject), wanted(wanted) {}

    // The result is whatever project the test has set, so an account change can be followed
    // through to that project's invalidation.
    std::optional<qint64> resetWorkbenchSession() override {
        calls << "reset-session";
        return activeProject;
    }
    void invalidateTaskState() override { calls << "invalidate-tasks"; }
    void invalidateWorkbenchProject(qint64 key, bool withState) override {
        // The suffix tells the two forms apart: key 7 with state gives invalidate-project-7+state,
        // key 0 without it gives invalidate-project-0.
        calls << QStringLiteral("invalidate-project-%1%2").arg(key).arg(withState ? "+state" : "");
    }
    void invalidateStyles() override { calls << "invalidate-styles"; }
    void workbenchRouteExit(std::optional<qint64> id) override {
        calls << QStringLiteral("route-exit-%1").arg(id ? QString::number(*id) : QStringLiteral("none"));
    }
    std::optional<qint64> activeWorkbenchProject() override { return activeProject; }
    // A QCoro::Task starts running when called and this body never suspends, so the entry is in
    // the list before the caller continues. The other coroutines here work the same way.
    QCoro::Task<> refreshMyDramas() override {
        calls << "refresh-my-dramas";
        co_return;
    }
    QCoro::Task<> loadRealNameStatus() override {
        calls << "load-real-name";
        co_return;
    }
    void reloadProfile() override { calls << "reload-profile"; }
    QCoro::Task<> runPendingPaymentRecovery(SessionIdentity identity, PaymentDiagnosticSource source,
                                            std::function<bool()> stillWanted) override {
        // The entry reads recover-, the identity, then the source. Any source other than resume is
        // written as startup.
        calls << QStringLiteral("recover-%1-%2")
                     .arg(identity.toString(), source == PaymentDiagnosticSource::resume ? "resume" : "startup");
        // Keeps the caller's check so that a test can ask later whether the result would still be
        // used. Each recovery overwrites the one before.
        wanted = stillWanted;
        co_return;
    }
    QCoro::Task<> openProjectInSession() override {
        calls << "open-workbench";
        co_return;
    }
};

// A catalog per load, counting the loads.
class ShellCountingStyleApi final : public WorkbenchStyleApi {
public:
    ShellCountingStyleApi() : WorkbenchStyleApi(nullptr) {}
    QCoro::Task<WorkbenchStyleCatalog> loadStyles() const override {
        ++loads;
        co_return WorkbenchStyleCatalog{};
    }
    // Mutable because loadStyles() is const in the interface and still has to count.
    mutable int loads = 0;
};

// Wraps the shared future in a Task, the form handed to test::await here. The future is taken by
// value, so the coroutine frame holds its own copy while it is suspended.
template <class T> QCoro::Task<T> shellStylesRead(SharedFuture<T> future) {
    co_return co_await future;
}

// One shell with everything it needs, already past its start-up work. Members are destroyed in
// reverse order, so the shell, router and scope go before the calls and flags their callbacks
// refer to. Those callbacks also capture this, so a Fixture has to stay where it was built.
struct Fixture {
    ManualClock clock;
    QStringList calls;
    // Shared by the router's sign-in check and the sign-in gate, so both see a change at once. It
    // is separate from the identity, which tests change through identityRef.
    bool signedIn = true;
    // Filled when the identity provider is first built, which happens during construction. Tests
    // then use it to publish a new identity.
    std::optional<Ref> identityRef;
    std::optional<qint64> activeProject;
    std::function<bool()> wanted;
    // Calls made during start-up, kept apart so that calls is empty when a test begins.
    QStringList startCalls;
    std::unique_ptr<Scope> scope;
    std::shared_ptr<AppRouter> router;
    std::unique_ptr<AppShellController> shell;

    explicit Fixture(bool mvMaker = true) {
        auto recording = std::make_shared<RecordingServices>(calls, activeProject, wanted);
        // The same recorder fills all five roles, so calls to different features land in one list
        // in the order they happened.
        const ShellServices services{recording, recording, recording, recording, recording};
        scope = std::make_unique<Scope>(std::vector<Override>{
            platformCapabilitiesProvider.overrideWithValue(kDesktopPlatformCapabilities),
            featureFlagsProvider.overrideWithValue(FeatureFlags{true, mvMaker}),
            shellServicesProvider.overrideWithValue(services),
            sessionIdentityProvider.overrideWith([this](Ref& ref) -> std::optional<SessionIdentity> {
                // Keeping the Ref lets a test call setSelf() later, as a sign-in or sign-out
                // would.
                identityRef = ref;
                return SessionIdentity{QStringLiteral("42"), 1};
            }),
            signInGateProvider.overrideWithValue(SignInGate([this](std::function<void()> action) {
                // The gate is recorded even when it refuses. The action runs at once if signedIn
                // is true and is dropped otherwise.
                calls << "gate";
                if (signedIn)
                    action();
            })),
        });
        // The router's gate gets the same flags as featureFlagsProvider above. If they differed,
        // the navigation could offer a tab the router treats as unknown.
        router = std::make_shared<AppRouter>(
            appRouteEntries(),
            AppCapabilityGate(CapabilityTable::standard(), {true, mvMaker}, kDesktopPlatformCapabilities),
            [this] { return signedIn; });
        shell = std::make_unique<AppShellController>(*scope, router, clock);
        // Runs the work the controller deferred to after the first frame. Without this it would
        // turn up later among a test's own calls.
        clock.flush();
        startCalls = calls;
        calls.clear();
    }

    QStringList labels() const {
        QStringList out;
        for (const auto& v : shell->navigationItems())
            out << v.toMap().value("label").toString();
        return out;
    }
};

} // namespace

class AppShellControllerTest : public QObject {
    Q_OBJECT
private slots:
    // Each width tested is the last or first of a band: compact ends at 599, medium covers 600 to
    // 899, and wide begins at 900.
    void layoutWidths() {
        QCOMPARE(AppShellController::layoutFor(599), QStringLiteral("compact"));
        QCOMPARE(AppShellController::layoutFor(600), QStringLiteral("medium"));
        QCOMPARE(AppShellController::layoutFor(899), QStringLiteral("medium"));
        QCOMPARE(AppShellController::layoutFor(900), QStringLiteral("wide"));
    }

    void navigationItemsFollowCapabilities() {
        Fixture open;
        QCOMPARE(open.labels(), (QStringList{"首页", "工作台", "资产库", "我的短剧"}));
        // The bottom bar has a list of its own, one longer than the four labels of the rail.
        QCOMPARE(open.shell->bottomItems().size(), 5);
        // Closing the flag removes the second label and leaves the rest in the same order.
        Fixture closed(false);
        QCOMPARE(closed.labels(), (QStringList{"首页", "资产库", "我的短剧"}));
    }

    // Every shell page marks an item of the rail: the gallery its home, the account's pages the avatar's.
    void eachPageMarksAnItem_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("marked");
        QTest::newRow("home") << "/"
                              << "/";
        QTest::newRow("gallery") << "/commercial"
                                 << "/";
        QTest::newRow("my dramas") << "/my-dramas"
                                   << "/my-dramas";
        // The query plays no part in marking an item.
        QTest::newRow("profile") << "/profile?tab=orders"
                                 << "/profile";
    }
    void eachPageMarksAnItem() {
        QFETCH(QString, location);
        QFETCH(QString, marked);
        Fixture f;
        f.router->go(location);
        // Goes through the other items as well, so a page that marks two items at once fails. The
        // workbench item is unmarked in every row.
        for (const QString& item : {QStringLiteral("/"), QStringLiteral("/my-dramas"), QStringLiteral("/profile"),
                                    QStringLiteral("/mv-maker")})
            QCOMPARE(f.shell->isItemActive(item), item == marked);
    }

    void activeItems() {
        Fixture f;
        QVERIFY(f.shell->isItemActive("/"));
        f.router->go("/mv-maker?project-id=3");
        QVERIFY(f.shell->isItemActive("/mv-maker"));
        QVERIFY(!f.shell->isItemActive("/"));
        // The workbench marks its own item although the navigation is hidden there.
        QVERIFY(!f.shell->showNavigation());
    }

    void tabRules() {
        Fixture f;
        f.shell->selectShellTab("/my-dramas");
        QCOMPARE(f.router->currentPath(), QStringLiteral("/my-dramas"));
        // Lets the deferred work of the first press finish before clearing, since the comparison
        // after the second press is exact.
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
        // Two presses give two reloads: the first navigates, the second finds the page already
        // open.
        QCOMPARE(f.calls.count("reload-profile"), 2);
        QCOMPARE(f.router->currentPath(), QStringLiteral("/profile"));
        f.calls.clear();
        f.router->go("/mv-maker?project-id=5");
        // A project is already open at this location, so pressing the tab must not start opening
        // one again.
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

    // A change is judged on the whole identity: the user stays 42, but moving from session 1 to 2
    // is enough to reset everything.
    void accountChangeResets() {
        Fixture f;
        f.activeProject = 7;
        f.identityRef->setSelf(std::optional<SessionIdentity>(SessionIdentity{QStringLiteral("42"), 1}));
        QVERIFY(f.calls.isEmpty()); // same identity: nothing
        f.identityRef->setSelf(std::optional<SessionIdentity>(SessionIdentity{QStringLiteral("42"), 2}));
        // The order of the first five calls is fixed. Project 0 is invalidated without its state,
        // then active project 7 with it. Calls after these are left open, because a new session
        // also starts its own loads.
        QCOMPARE(f.calls.mid(0, 5), (QStringList{"reset-session", "invalidate-tasks", "invalidate-project-0",
                                                 "invalidate-project-7+state", "invalidate-styles"}));
        // The real-name status is looked for only after the flush, as it may be loaded later than
        // the reset.
        f.clock.flush();
        QVERIFY(f.calls.contains("load-real-name"));
    }

    // An account change drops the style catalog of the scope's own hooks: the next read loads it again.
    void accountChangeDropsTheStyleCatalog() {
        // Fixture is not used because its style hooks are the recorder, which would only note the
        // call. Here the real hooks have to drop a real cached catalog.
        ManualClock clock;
        QStringList calls;
        std::optional<qint64> activeProject;
        std::function<bool()> wanted;
        std::optional<Ref> identity;
        auto recording = std::make_shared<RecordingServices>(calls, activeProject, wanted);
        auto api = std::make_shared<ShellCountingStyleApi>();
        Scope scope(std::vector<Override>{
            platformCapabilitiesProvider.overrideWithValue(kDesktopPlatformCapabilities),
            featureFlagsProvider.overrideWithValue(FeatureFlags{true, true}),
            signInGateProvider.overrideWithValue(SignInGate([](std::function<void()> action) { action(); })),
            workbenchStyleApiProvider.overrideWithValue(std::shared_ptr<WorkbenchStyleApi>(api)),
            shellServicesProvider.overrideWith([recording](Ref& ref) {
                // Only the third role comes from the scope itself. The other four stay with the
                // recorder.
                return ShellServices{recording, recording, ref.read(workbenchStyleHooksProvider), recording, recording};
            }),
            sessionIdentityProvider.overrideWith([&identity](Ref& ref) -> std::optional<SessionIdentity> {
                identity = ref;
                return SessionIdentity{QStringLiteral("42"), 1};
            }),
        });
        auto router = std::make_shared<AppRouter>(
            appRouteEntries(),
            AppCapabilityGate(CapabilityTable::standard(), {true, true}, kDesktopPlatformCapabilities),
            [] { return true; });
        AppShellController shell(scope, router, clock);
        clock.flush();
        test::await(shellStylesRead(scope.read(workbenchStylesProvider)));
        // The first read loads once. After the identity changes from 42 to 43 the same read has to
        // load again, which makes two. A catalog kept across the change would leave the count at
        // 1.
        QCOMPARE(api->loads, 1);
        identity->setSelf(std::optional<SessionIdentity>(SessionIdentity{QStringLiteral("43"), 2}));
        clock.flush();
        test::await(shellStylesRead(scope.read(workbenchStylesProvider)));
        QCOMPARE(api->loads, 2);
        scope.dispose();
    }

    void paymentRecovery() {
        Fixture f;
        // Built with toString() so that the expected entries do not depend on how an identity is
        // written.
        const QString first = SessionIdentity{QStringLiteral("42"), 1}.toString();
        // Once after the first frame for the account already signed in.
        QCOMPARE(f.startCalls.filter("recover-"), QStringList{"recover-" + first + "-startup"});
        f.shell->applicationResumed();
        QCOMPARE(f.calls, QStringList{"recover-" + first + "-resume"});
        QVERIFY(f.wanted());
        f.calls.clear();
        // A new session: its own recovery, and the earlier one's result is no longer wanted.
        auto previousWanted = f.wanted;
        // The check was copied above because the next recovery stores its own in wanted, and both
        // have to be asked afterwards.
        const SessionIdentity next{QStringLiteral("42"), 2};
        f.identityRef->setSelf(std::optional<SessionIdentity>(next));
        // Only the session number differs, yet this is a new identity. Its recovery counts as
        // startup, although the app has long been running.
        QVERIFY(f.calls.contains("recover-" + next.toString() + "-startup"));
        QVERIFY(!previousWanted());
        QVERIFY(f.wanted());
        // Signed out: no recovery, on resume neither.
        f.calls.clear();
        f.identityRef->setSelf(std::optional<SessionIdentity>());
        f.shell->applicationResumed();
        QVERIFY(f.calls.filter("recover-").isEmpty());
        auto lastWanted = f.wanted;
        // A recovery may finish after the shell is gone. Its check must still be callable then,
        // and answer false.
        f.shell.reset();
        QVERIFY(!lastWanted());
    }

    void resumeDetection() {
        ManualClock clock;
        AppResumeDetector detector(clock);
        int resumes = 0;
        connect(&detector, &AppResumeDetector::resumed, [&resumes] { ++resumes; });
        // Focus moving to another window and back at once is not a resume.
        detector.applicationStateChanged(Qt::ApplicationInactive);
        clock.advance(std::chrono::seconds(59));
        detector.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(resumes, 0);
        // Away for a minute is.
        detector.applicationStateChanged(Qt::ApplicationInactive);
        // Exactly the threshold already counts as away, while the 59 seconds before did not.
        clock.advance(AppResumeDetector::kAwayThreshold);
        detector.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(resumes, 1);
        // Back from minimised is, however short, and counts once with the activation that follows.
        detector.applicationStateChanged(Qt::ApplicationInactive);
        detector.windowVisibilityChanged(QWindow::Minimized);
        clock.advance(std::chrono::seconds(120));
        // Restoring the window raises the count from 1 to 2. The activation after it would qualify
        // too, 120 seconds being past the threshold, but both belong to one return.
        detector.windowVisibilityChanged(QWindow::Windowed);
        detector.applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(resumes, 2);
        // Going from windowed to maximised is not a return from minimised, so nothing is counted.
        detector.windowVisibilityChanged(QWindow::Maximized);
        QCOMPARE(resumes, 2);
    }

    // The project is reported when the route is left, without a clock flush, and its id comes from
    // the session: the location /mv-maker carries none.
    void leavingTheWorkbenchHandsOverTheProject() {
        Fixture f;
        f.activeProject = 9;
        f.router->go("/mv-maker");
        f.router->go("/");
        QVERIFY(f.calls.contains("route-exit-9"));
    }

    // The shell publishes whether its location is the workbench's; readers rebuild only when the flag changes.
    void theWorkbenchRouteScopeFollowsTheLocation() {
        Fixture f;
        int builds = 0;
        // Counts how often the reader is rebuilt. The reads give false, true, true, false, but the
        // move from /mv-maker?project-id=5 to /mv-maker leaves the flag true, so the count goes 1,
        // 2, 2, 3.
        const Provider<bool> reader{"routeScopeReader", [&builds](Ref& ref) {
                                        ++builds;
                                        return isWorkbenchRouteActive(ref);
                                    }};
        QCOMPARE(f.scope->read(reader), false);
        f.router->go("/mv-maker?project-id=5");
        QCOMPARE(f.scope->read(reader), true);
        f.router->go("/mv-maker");
        QCOMPARE(f.scope->read(reader), true);
        QCOMPARE(builds, 2);
        f.router->go("/my-dramas");
        QCOMPARE(f.scope->read(reader), false);
        QCOMPARE(builds, 3);
    }
};

MZ_TEST(AppShellControllerTest)
#include "AppShellControllerTest.moc"
