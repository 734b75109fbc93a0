#include "support/TestSupport.h"

#include "account/ViewTestSupport.h"

#include "IntegrationSupport.h"
#include "app/AppContext.h"
#include "app/AppRunner.h"

#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

using namespace mz;
using namespace mz::test;

namespace {

// The app on the system clock, signed in by its first run; restart() makes the next run, over the stand-in and
// storage that outlive it.
struct AppRun : SignedInApp {
    explicit AppRun(const QString& phone = QStringLiteral("13800138000")) : SignedInApp(firstRun(phone)) {}
    static Options firstRun(const QString& phone) {
        Options options;
        options.phone = phone;
        options.systemClock = true;
        return options;
    }

    // An item of the window or of one of its popups (whose items live in the overlay).
    QQuickItem* item(const QString& name) const {
        if (auto* found = window()->findChild<QQuickItem*>(name))
            return found;
        QQuickItem* content = window()->contentItem();
        return findIn(content->parentItem() ? content->parentItem() : content, name);
    }
    // Visual children, so that popups in the overlay are searched too.
    static QQuickItem* findIn(QQuickItem* root, const QString& name) {
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems()) {
            if (auto* found = findIn(child, name))
                return found;
        }
        return nullptr;
    }
    bool visible(const QString& name) const {
        auto* found = item(name);
        return found && found->isVisible() && found->width() > 0;
    }
    void click(const QString& name) {
        QQuickItem* target = item(name);
        if (!target)
            throw std::runtime_error(("no item " + name).toStdString());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }

    void shoot(const QString& name) {
        QCoreApplication::processEvents();
        window()->grabWindow().save(outputDir() + QStringLiteral("/") + name);
    }
};

} // namespace

class AppIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // Signed out, customer service says that it needs a sign-in and offers it; the chat itself is not shown.
    void signedOutCustomerServiceAsksForTheSignIn() {
        AppRun run{QString()};
        QVERIFY(!run.signedIn());
        QVERIFY(waitFor([&] { return run.visible(QStringLiteral("home-sidebar-customer-service")); }));
        run.click(QStringLiteral("home-sidebar-customer-service"));
        auto* drawer = run.window()->findChild<QObject*>(QStringLiteral("customer-service-drawer"));
        QVERIFY(drawer);
        QVERIFY(waitFor([&] { return drawer->property("position").toReal() == 1.0; }));
        QVERIFY(waitFor([&] { return run.visible(QStringLiteral("customer-service-sign-in-text")); }));
        QCOMPARE(run.item(QStringLiteral("customer-service-sign-in-text"))->property("text").toString(),
                 QStringLiteral("登录后即可联系客服"));
        run.shoot(QStringLiteral("app-shell-customer-service-signed-out.png"));
        run.click(QStringLiteral("customer-service-sign-in"));
        QVERIFY(waitFor([&] { return !drawer->property("visible").toBool(); }));
        QVERIFY(waitFor([&] { return run.visible(QStringLiteral("login-dialog-barrier")); }));
    }

    // A location the app has no screen for shows the unavailable page; its button goes back to the home.
    void anUnknownLocationShowsTheUnavailablePage() {
        AppRun run{QString()};
        QVERIFY(waitFor([&] { return run.visible(QStringLiteral("home-page")); }));
        run.router()->go(QStringLiteral("/no-such-feature"));
        QVERIFY(waitFor([&] { return run.visible(QStringLiteral("feature-unavailable-home-button")); }));
        run.click(QStringLiteral("feature-unavailable-home-button"));
        QVERIFY(waitFor([&] { return run.router()->currentPath() == QLatin1String("/"); }));
        QVERIFY(waitFor([&] { return run.visible(QStringLiteral("home-page")); }));
        QVERIFY(!run.visible(QStringLiteral("feature-unavailable-page")));
    }

    // The shell keeps the profile page between visits: each visit opens on the details tab, whose header names the
    // real-name state, whichever tab the last visit ended on.
    void theProfileBadgeShowsOnEveryVisit_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("leftOn");
        QTest::newRow("details tab") << 1280 << "info";
        QTest::newRow("works tab") << 1280 << "works";
        QTest::newRow("orders tab") << 1280 << "orders";
        QTest::newRow("compact, works tab") << 599 << "works";
    }
    void theProfileBadgeShowsOnEveryVisit() {
        QFETCH(int, width);
        QFETCH(QString, leftOn);
        AppRun run{QStringLiteral("13800138051")};
        QVERIFY(waitFor([&] { return run.signedIn(); }));
        run.window()->setMinimumWidth(0);
        run.window()->resize(width, 720);
        QVERIFY(waitFor([&] { return run.window()->width() == width; }));
        // The visible profile page (other tabs' pages are kept hidden).
        const std::function<QQuickItem*(QQuickItem*)> shownPage = [&](QQuickItem* at) -> QQuickItem* {
            if (!at->isVisible())
                return nullptr;
            if (at->objectName() == QLatin1String("profile-page"))
                return at;
            for (QQuickItem* child : at->childItems())
                if (QQuickItem* found = shownPage(child))
                    return found;
            return nullptr;
        };
        for (int visit = 1; visit <= 2; ++visit) {
            run.runner->context()->shell()->selectShellTab(QStringLiteral("/profile"));
            QQuickItem* badge = nullptr;
            const bool shown = waitFor([&] {
                QQuickItem* page = shownPage(run.window()->contentItem());
                badge = page ? AppRun::findIn(page, QStringLiteral("profile-top-card-badge")) : nullptr;
                return badge && badge->isVisible() && badge->width() > 0 &&
                       badge->property("label").toString() == QStringLiteral("未认证");
            });
            QVERIFY2(shown && isInSight(badge), qPrintable(QStringLiteral("visit %1").arg(visit)));
            // Pressed as the user presses them: away to another tab and back, then away again before leaving.
            QQuickItem* page = shownPage(run.window()->contentItem());
            // A press once the tab bar shows: each visit's forced reload of the profile shows the loading view a
            // moment, over which there is nothing to press.
            const auto press = [&](const QString& tab) {
                QQuickItem* button = AppRun::findIn(page, QStringLiteral("profile-tab-") + tab);
                QVERIFY2(button, qPrintable(tab));
                QVERIFY(waitFor([&] { return isShown(button) && isInSight(button); }));
                const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
                QTest::mouseClick(run.window(), Qt::LeftButton, {}, centre.toPoint());
            };
            press(leftOn);
            QVERIFY(waitFor([&] { return badge->isVisible() == (leftOn == QLatin1String("info")); }));
            press(QStringLiteral("info"));
            const bool back = waitFor([&] {
                return badge->isVisible() && badge->width() > 0 && isInSight(badge) &&
                       badge->property("label").toString() == QStringLiteral("未认证");
            });
            QVERIFY2(back, qPrintable(QStringLiteral("visit %1, back from %2").arg(visit).arg(leftOn)));
            press(leftOn);
            QVERIFY(waitFor([&] { return badge->isVisible() == (leftOn == QLatin1String("info")); }));
            run.runner->context()->shell()->selectShellTab(QStringLiteral("/"));
            QVERIFY(waitFor([&] { return run.router()->currentLocation() == QLatin1String("/"); }));
        }
    }

    // On every page the rail marks where the user is with a marker that lies on the marked item itself: a nav
    // entry's bar inside its box, the account pages' ring around the avatar; with labels and without.
    void theRailMarksThePageOnItsOwnItem_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("marked");
        for (const int width : {1280, 800}) {
            const QByteArray labels = width >= 900 ? "labelled" : "icons only";
            const auto row = [&](const char* page, const char* location, const char* marked) {
                QTest::newRow((QByteArray(page) + ", " + labels).constData())
                    << width << QString::fromUtf8(location) << QString::fromUtf8(marked);
            };
            row("home", "/", "/");
            row("gallery", "/commercial", "/");
            row("asset library", "/asset-library", "/asset-library");
            row("my dramas", "/my-dramas", "/my-dramas");
            row("profile", "/profile", "avatar");
            row("settings", "/settings", "avatar");
        }
    }
    void theRailMarksThePageOnItsOwnItem() {
        QFETCH(int, width);
        QFETCH(QString, location);
        QFETCH(QString, marked);
        SignedInApp::Options options;
        options.phone = QStringLiteral("13800138052");
        options.windowSize = QSize(width, 760);
        SignedInApp app(options);
        QVERIFY(app.signedIn());
        app.router()->go(location);
        QVERIFY(app.drive([&] { return app.router()->currentLocation() == location && app.idle(); }));
        app.settle([] { return false; });
        const auto sceneRect = [](QQuickItem* item) {
            return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
        };
        const QStringList entries{QStringLiteral("/"), QStringLiteral("/mv-maker"), QStringLiteral("/asset-library"),
                                  QStringLiteral("/my-dramas")};
        for (const QString& entry : entries) {
            QQuickItem* item = app.item(QStringLiteral("home-sidebar-nav-") + entry);
            QVERIFY2(item, qPrintable(entry));
            QCOMPARE(item->property("active").toBool(), entry == marked);
            if (entry != marked)
                continue;
            const QRectF box = sceneRect(app.item(QStringLiteral("home-sidebar-nav-box-") + entry));
            const QRectF bar = sceneRect(app.item(QStringLiteral("home-sidebar-nav-bar-") + entry));
            QVERIFY(!box.isEmpty() && !bar.isEmpty());
            // Inside the box, along its top, centred on it.
            QVERIFY2(bar.top() >= box.top() && bar.bottom() <= box.top() + box.height() / 4,
                     qPrintable(QStringLiteral("bar %1..%2, box %3..%4")
                                    .arg(bar.top())
                                    .arg(bar.bottom())
                                    .arg(box.top())
                                    .arg(box.bottom())));
            QCOMPARE(bar.center().x(), box.center().x());
        }
        QQuickItem* ring = app.item(QStringLiteral("home-sidebar-avatar-active"));
        QCOMPARE(ring != nullptr, marked == QLatin1String("avatar"));
        if (ring) {
            const QRectF avatar = sceneRect(app.item(QStringLiteral("home-sidebar-avatar-menu")));
            QCOMPARE(sceneRect(ring).center(), avatar.center());
            QVERIFY(sceneRect(ring).contains(avatar));
        }
    }

    void aStoredSessionShowsTheShellSignedInAfterTheFirstFrame() {
        // Every shell screen shown below loads without a QML warning (a missing module or type, a TypeError).
        WarningCatcher warnings;
        AppRun run;
        run.restart(false);
        // Nothing is restored before the first frame is on screen.
        QVERIFY(!run.signedIn());
        run.showWindow();
        QCOMPARE(run.window()->size(), QSize(1280, 720));
        QVERIFY(waitFor([&] { return run.signedIn(); }));
        QVERIFY(run.runner->root()->started());
        QVERIFY(run.window()->findChild<QObject*>(QStringLiteral("home-sidebar-desktop-surface")));
        run.shoot(QStringLiteral("app-shell-wide.png"));

        // The sidebar's foot: the points badge, the purchase entry 6 below it, 12 to the customer-service button,
        // 14 to the avatar, which sits 20 above the bottom.
        const auto rect = [&](const QString& key) {
            QQuickItem* found = run.item(key);
            return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
        };
        const QRectF badge = rect(QStringLiteral("home-sidebar-points-badge"));
        const QRectF purchase = rect(QStringLiteral("home-sidebar-purchase"));
        const QRectF service = rect(QStringLiteral("home-sidebar-customer-service"));
        const QRectF avatar = rect(QStringLiteral("home-sidebar-avatar-menu"));
        const QRectF surface = rect(QStringLiteral("home-sidebar-desktop-surface"));
        QCOMPARE(purchase.top() - badge.bottom(), 6.0);
        QCOMPARE(service.top() - purchase.bottom(), 12.0);
        QCOMPARE(avatar.top() - service.bottom(), 14.0);
        QCOMPARE(surface.bottom() - avatar.bottom(), 20.0);
        QVERIFY(run.item(QStringLiteral("home-sidebar-points-text"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("积分 ")));

        // Tab reaches the sidebar's entries and its avatar menu, each showing the focus ring while it has focus.
        run.window()->requestActivate();
        QStringList reached;
        for (int i = 0; i < 20 && !reached.contains(QLatin1String("home-sidebar-avatar-menu")); ++i) {
            QTest::keyClick(run.window(), Qt::Key_Tab);
            const QString key = focusedKey(*run.window());
            reached << key;
            if (key.startsWith(QLatin1String("home-sidebar-")))
                QVERIFY2(showsFocusRing(run.item(key)), qPrintable(key));
            // Keyboard focus highlights the customer-service button as the pointer does.
            if (key == QLatin1String("home-sidebar-customer-service"))
                QVERIFY(run.item(key)->property("highlighted").toBool());
            if (key == QLatin1String("home-sidebar-nav-/mv-maker"))
                run.shoot(QStringLiteral("app-shell-sidebar-focus.png"));
        }
        QVERIFY2(reached.contains(QLatin1String("home-sidebar-nav-/mv-maker")), qPrintable(reached.join(u' ')));
        QVERIFY2(reached.contains(QLatin1String("home-sidebar-avatar-menu")), qPrintable(reached.join(u' ')));
        QVERIFY2(reached.contains(QLatin1String("home-sidebar-customer-service")), qPrintable(reached.join(u' ')));

        // The avatar menu leads to the settings; the customer-service button opens the chat drawer.
        run.click(QStringLiteral("home-sidebar-avatar-menu"));
        QVERIFY(waitFor([&] { return run.visible(QStringLiteral("home-sidebar-settings-menu")); }));
        run.shoot(QStringLiteral("app-shell-avatar-menu.png"));
        run.click(QStringLiteral("home-sidebar-settings-menu"));
        QVERIFY(waitFor([&] { return run.router()->currentLocation() == QLatin1String("/settings"); }));
        run.click(QStringLiteral("home-sidebar-customer-service"));
        auto* drawer = run.window()->findChild<QObject*>(QStringLiteral("customer-service-drawer"));
        QVERIFY(drawer);
        QVERIFY(waitFor([&] { return drawer->property("position").toReal() == 1.0; }));
        run.shoot(QStringLiteral("app-shell-customer-service.png"));
        run.click(QStringLiteral("customer-service-drawer-close"));
        QVERIFY(waitFor([&] { return !drawer->property("visible").toBool(); }));

        run.runner->context()->shell()->selectShellTab(QStringLiteral("/profile"));
        QVERIFY(waitFor([&] { return run.router()->currentLocation() == QLatin1String("/profile"); }));
        run.shoot(QStringLiteral("app-shell-profile.png"));

        run.runner->context()->shell()->selectShellTab(QStringLiteral("/settings"));
        QVERIFY(waitFor([&] { return run.router()->currentLocation() == QLatin1String("/settings"); }));
        run.shoot(QStringLiteral("app-shell-settings.png"));

        run.runner->context()->shell()->selectShellTab(QStringLiteral("/"));
        run.window()->resize(700, 720);
        run.shoot(QStringLiteral("app-shell-medium.png"));
        // The desktop window stops at 800 wide; the compact layout is shown by lifting that limit.
        run.window()->setMinimumWidth(0);
        run.window()->resize(599, 720);
        QVERIFY(waitFor([&] { return run.window()->width() == 599; }));
        QVERIFY(waitFor([&] {
            auto* bar = run.window()->findChild<QQuickItem*>(QStringLiteral("app-bottom-navigation"));
            return bar && bar->isVisible();
        }));
        run.shoot(QStringLiteral("app-shell-compact.png"));

        QStringList qmlWarnings;
        for (const QString& line : warnings.take()) {
            if (line.contains(QLatin1String(".qml")) || line.contains(QLatin1String("QML")))
                qmlWarnings << line;
        }
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }
};

MZ_TEST(AppIntegrationTest)
#include "AppIntegrationTest.moc"
