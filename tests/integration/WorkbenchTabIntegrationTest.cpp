#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "app/AppContext.h"
#include "app/AppRouter.h"
#include "app/AppRunner.h"
#include "app/AppShellController.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace mz;
using namespace mz::test;

namespace {
// Visual children, as delegates are not always object children.
} // namespace

// The shipped app (root overrides, window and shell) against the stand-in: signed in, the workbench tab resumes the
// session through the workbench's entry and leads to "/mv-maker".
class WorkbenchTabIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void theWorkbenchTabOpensTheWorkbenchRoute() {
        SignedInApp::Options options;
        options.phone = QStringLiteral("13800138001");
        options.systemClock = true;
        SignedInApp app(options);
        QQuickWindow* window = app.window();
        Scope& scope = app.scope();
        const QString userId = app.userId;

        AppRouter* router = app.router();
        QQuickItem* tab = nullptr;
        QVERIFY(waitFor([&] {
            tab = findIn(window->contentItem(), QStringLiteral("home-sidebar-nav-/mv-maker"), false);
            return tab && tab->isVisible() && tab->width() > 0;
        }));
        const QPointF centre = tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(waitFor([&] { return router->currentLocation() == QLatin1String("/mv-maker"); }));

        // A new draft is the active session, stored for the next start.
        const auto controller = scope.read(workbenchSessionControllerProvider);
        QVERIFY(controller->activeSession() && controller->activeSession()->isDraft());
        const auto stored = await(scope.read(activeSessionStoreProvider)->read(userId));
        QCOMPARE(stored, controller->activeSession());
        // The shell marks its tab once it has seen the new location.
        QVERIFY(waitFor([&] { return tab->property("active").toBool(); }));
        // Frames drawn after that.
        int frames = 0;
        const auto counting = connect(window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        window->update();
        // Enough frames for the sidebar's highlight to settle (it animates).
        QVERIFY(waitFor([&] {
            window->update();
            return frames > 40;
        }));
        disconnect(counting);
        window->grabWindow().save(outputDir() + QStringLiteral("/workbench-tab-mv-maker.png"));

        // On the workbench the tab does nothing; the same draft is resumed from elsewhere.
        app.runner->context()->shell()->selectShellTab(QStringLiteral("/mv-maker"));
        QCOMPARE(router->currentLocation(), QStringLiteral("/mv-maker"));
        const QString draftId = controller->activeSession()->sessionId();
        app.runner->context()->shell()->selectShellTab(QStringLiteral("/"));
        QVERIFY(waitFor([&] { return router->currentLocation() != QLatin1String("/mv-maker"); }));
        app.runner->context()->shell()->selectShellTab(QStringLiteral("/mv-maker"));
        QVERIFY(waitFor([&] { return router->currentLocation() == QLatin1String("/mv-maker"); }));
        QCOMPARE(controller->activeSession()->sessionId(), draftId);
    }
};

MZ_TEST(WorkbenchTabIntegrationTest)
#include "WorkbenchTabIntegrationTest.moc"
