/*
 * Runs a real AppRouter over the app's route entries, with a sign-in callback and a capability
 * gate chosen by each test, and compares the location strings it settles on. A requested location
 * passes the gate and the sign-in check first, so the location shown may be the login page or the
 * unavailable page instead. Inside the shell each tab keeps a stack of its own, and pages outside
 * the shell stack above it. The string helpers routeLocation and isPublicLocation are checked on
 * their own, without a router.
 */
#include "support/TestSupport.h"

#include "app/AppRouter.h"
#include "core/routing/RouteLocation.h"

using namespace mz;

namespace {
// FeatureFlags is filled by position with commercial first, the reverse of the parameter order
// here. gateWith(false) therefore closes only the mvMaker flag and leaves commercial open.
AppCapabilityGate gateWith(bool mvMaker = true, bool commercial = true) {
    return AppCapabilityGate(CapabilityTable::standard(), FeatureFlags{commercial, mvMaker},
                             kDesktopPlatformCapabilities);
}
} // namespace

class AppRouterTest : public QObject {
    Q_OBJECT
private slots:
    void redirect_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("shown");
        // The whole requested location travels in from, percent-encoded, so its own ? and = cannot
        // be read as part of the login page's query: /my-dramas?tab=2 becomes
        // %2Fmy-dramas%3Ftab%3D2.
        QTest::newRow("protected to login with from") << false << "/my-dramas?tab=2"
                                                      << "/login?from=%2Fmy-dramas%3Ftab%3D2";
        QTest::newRow("work detail public") << false << "/work-detail/42"
                                            << "/work-detail/42";
        QTest::newRow("commercial public") << false << "/commercial"
                                           << "/commercial";
        QTest::newRow("settings public") << false << "/settings"
                                         << "/settings";
        // The detail route takes exactly one id segment. With none, or with more after it, the
        // path counts as unknown and does not ask for a sign-in, although the user is signed out.
        QTest::newRow("work detail without id") << false << "/work-detail/"
                                                << "/feature-unavailable";
        QTest::newRow("work detail extra segment") << false << "/work-detail/42/extra"
                                                   << "/feature-unavailable";
        // A signed-in user has no use for the login page and is sent on to from. The value is also
        // accepted with its slash unencoded.
        QTest::newRow("login from profile") << true << "/login?from=/profile"
                                            << "/profile";
        // A from that is absent and one that is present but empty both fall back to the home.
        QTest::newRow("login without from") << true << "/login"
                                            << "/";
        QTest::newRow("login empty from") << true << "/login?from="
                                          << "/";
        QTest::newRow("signed in protected") << true << "/my-dramas"
                                             << "/my-dramas";
        QTest::newRow("unknown") << true << "/nowhere"
                                 << "/feature-unavailable";
        // The gate is open in this data set, so the redirect comes from the sign-in check alone,
        // and the project id survives inside from.
        QTest::newRow("protected workbench") << false << "/mv-maker?project-id=5"
                                             << "/login?from=%2Fmv-maker%3Fproject-id%3D5";
    }
    void redirect() {
        QFETCH(bool, signedIn);
        QFETCH(QString, requested);
        QFETCH(QString, shown);
        AppRouter router(appRouteEntries(), gateWith(), [signedIn] { return signedIn; });
        router.go(requested);
        QCOMPARE(router.currentLocation(), shown);
    }

    // A closed capability makes its path behave like one that does not exist, even for a signed-in
    // user, and takes its tab out of the branches. The asset library still opens, so closing one
    // flag does not spill over to other tabs.
    void closedCapabilityIsUnknown() {
        AppRouter router(appRouteEntries(), gateWith(false), [] { return true; });
        router.go(QStringLiteral("/mv-maker"));
        QCOMPARE(router.currentLocation(), QStringLiteral("/feature-unavailable"));
        QVERIFY(!router.branchLocations().contains(QStringLiteral("/mv-maker")));
        router.go(QStringLiteral("/asset-library"));
        QCOMPARE(router.currentLocation(), QStringLiteral("/asset-library"));
    }

    // Branch indexes follow this order, so a route added or moved in the entries shifts them. The
    // router starts on the home without any go().
    void branchOrder() {
        AppRouter router(appRouteEntries(), gateWith(), [] { return true; });
        QCOMPARE(router.branchLocations(), (QStringList{"/", "/settings", "/profile", "/my-dramas", "/asset-library",
                                                        "/mv-maker", "/commercial"}));
        QCOMPARE(router.currentLocation(), QStringLiteral("/"));
        QVERIFY(router.inShell());
    }

    void refreshFollowsSignIn() {
        bool signedIn = false;
        // The callback captures signedIn by reference, so flipping the variable changes the
        // router's next answer. The test calls refresh() after each flip to have the current
        // location judged again.
        AppRouter router(appRouteEntries(), gateWith(), [&] { return signedIn; });
        router.go(QStringLiteral("/profile"));
        QCOMPARE(router.currentLocation(), QStringLiteral("/login?from=%2Fprofile"));
        QVERIFY(!router.inShell());
        signedIn = true;
        router.refresh();
        // The refresh on the login page decodes from and goes there: %2Fprofile becomes /profile.
        // Signing out on that page leads back to the same login location.
        QCOMPARE(router.currentLocation(), QStringLiteral("/profile"));
        QCOMPARE(router.currentScreen(), QStringLiteral("ProfilePage"));
        signedIn = false;
        router.refresh();
        QCOMPARE(router.currentLocation(), QStringLiteral("/login?from=%2Fprofile"));
    }

    void tabsKeepTheirStacks() {
        AppRouter router(appRouteEntries(), gateWith(), [] { return true; });
        router.go(QStringLiteral("/my-dramas"));
        router.push(QStringLiteral("/my-dramas?tab=2"));
        // The index is taken while the tab is current, to look up its stack later without relying
        // on a fixed number.
        const int dramas = router.branchIndex();
        router.go(QStringLiteral("/profile"));
        QCOMPARE(router.currentLocation(), QStringLiteral("/profile"));
        // Coming from another tab, go() to a tab's root brings back the stack that tab had. The
        // location is then the pushed /my-dramas?tab=2, not the one asked for.
        router.go(QStringLiteral("/my-dramas"));
        QCOMPARE(router.branchIndex(), dramas);
        QCOMPARE(router.branchStack(dramas), (QStringList{"/my-dramas", "/my-dramas?tab=2"}));
        QCOMPARE(router.currentLocation(), QStringLiteral("/my-dramas?tab=2"));
        // Going to the current tab's own location starts it over.
        router.go(QStringLiteral("/my-dramas"));
        QCOMPARE(router.branchStack(dramas), QStringList{"/my-dramas"});
        // Pages outside the shell stack above it and pop back.
        router.push(QStringLiteral("/work-detail/7"));
        QVERIFY(!router.inShell());
        QVERIFY(router.pop());
        QCOMPARE(router.currentLocation(), QStringLiteral("/my-dramas"));
        // With one entry left there is nothing to return to: pop() reports false.
        QVERIFY(!router.pop());
    }

    void routeLocation_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QueryParameters>("query");
        QTest::addColumn<QString>("location");
        const QueryParameters none;
        const QueryParameters orders{{QStringLiteral("tab"), QStringLiteral("orders")}};
        QTest::newRow("no query") << "/commercial" << none << "/commercial";
        QTest::newRow("one parameter") << "/profile" << orders << "/profile?tab=orders";
        // The map replaces the path's query as a whole and is not merged into it, so in the next
        // row x=1 disappears too.
        QTest::newRow("replaces the query") << "/profile?tab=details" << orders << "/profile?tab=orders";
        QTest::newRow("replaces several") << "/profile?tab=details&x=1" << orders << "/profile?tab=orders";
        // An empty map is not "leave as is": it removes the query together with its question mark.
        QTest::newRow("empty map drops the query") << "/profile?tab=details" << none << "/profile";
        QTest::newRow("empty query mark") << "/profile?" << none << "/profile";
        // The new query has to go in before the fragment. Appended to the end, it would become
        // part of #top.
        QTest::newRow("keeps the fragment") << "/profile?tab=details#top" << orders << "/profile?tab=orders#top";
        QTest::newRow("fragment without query") << "/profile#top" << none << "/profile#top";
        // A space and an ampersand are encoded, since & would start another parameter, but the
        // slash stays as it is.
        QTest::newRow("encodes values") << "/login"
                                        << QueryParameters{{QStringLiteral("from"), QStringLiteral("/a b&c")}}
                                        << "/login?from=/a%20b%26c";
        // Parameters come out in the order given. Sorted by key, a=1 would stand before tab=2.
        QTest::newRow("keeps the order") << "/my-dramas"
                                         << QueryParameters{{QStringLiteral("tab"), QStringLiteral("2")},
                                                            {QStringLiteral("a"), QStringLiteral("1")}}
                                         << "/my-dramas?tab=2&a=1";
    }
    void routeLocation() {
        QFETCH(QString, path);
        QFETCH(QueryParameters, query);
        QFETCH(QString, location);
        // The mz:: is required: inside the class, the plain name finds this slot and hides the
        // free function.
        QCOMPARE(mz::routeLocation(path, query), location);
    }

    // The path is matched with regard to case, the id need not be a number, and a query does not
    // change the answer.
    void publicLocations() {
        QVERIFY(isPublicLocation(QStringLiteral("/work-detail/abc")));
        QVERIFY(!isPublicLocation(QStringLiteral("/Work-detail/abc")));
        QVERIFY(!isPublicLocation(QStringLiteral("/profile")));
        QVERIFY(isPublicLocation(QStringLiteral("/settings?x=1")));
    }
};

MZ_TEST(AppRouterTest)
#include "AppRouterTest.moc"
