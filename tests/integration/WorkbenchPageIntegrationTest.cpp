// The workbench page in the shipped app (root overrides, window, shell and route) against the stand-in: the
// takeover and hydration phases as the QML shows them, the invalid-project recovery, a retry after a network
// failure, the back guard's flush, the page kept out of sight, and a picked script imported once.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinWorkbench.h"
#include "app/AppContext.h"
#include "app/AppRouter.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/KeyValueStore.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/api/WorkbenchRouteScope.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchProjectionStore.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/page/WorkbenchPage.h"

#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// The shipped app on the manual clock (its HTTP retries and autosave timers move only when told), signed in
// against the in-process stand-in.
struct WorkbenchPageApp : SignedInApp {
    explicit WorkbenchPageApp(bool signIn = true) : SignedInApp(as(signIn)) {}
    static Options as(bool signIn) {
        Options options;
        options.phone = signIn ? QStringLiteral("13800000412") : QString();
        return options;
    }

    QQuickItem* item(const QString& name) { return findIn(window()->contentItem(), name, false); }
    // The route's page model, as the QML holds it.
    WorkbenchPage* page() {
        QQuickItem* root = item(QStringLiteral("workbench-page"));
        return root ? qobject_cast<WorkbenchPage*>(root->property("page").value<QObject*>()) : nullptr;
    }
    std::shared_ptr<WorkbenchSessionController> sessions() { return scope().read(workbenchSessionControllerProvider); }

    // A project of the signed-in account; with `wanted`, projects are made until one has that id (the stand-in
    // counts ids across all records).
    qint64 makeProject(std::optional<qint64> wanted = std::nullopt) {
        StandinWorkbench wb(server.store());
        for (;;) {
            const qint64 id = wb.createProject(userId.toLongLong(), QStringLiteral("home_start"), {}, Json(nullptr),
                                               QStringLiteral("测试项目"))["projectId"]
                                  .get<qint64>();
            if (!wanted || id >= *wanted)
                return id;
        }
    }
    void deleteProject(qint64 id) {
        StandinWorkbench wb(server.store());
        Json& projects = wb.projects();
        for (auto it = projects.begin(); it != projects.end(); ++it) {
            if ((*it)["projectId"].get<qint64>() == id) {
                projects.erase(it);
                return;
            }
        }
    }
    // Makes the project the active session without handing a snapshot to the hydration.
    bool activate(qint64 id) { return await(sessions()->openProject(userId, 1, id)).isOpened(); }
    void open(qint64 id) { SignedInApp::open(id); }
    bool waitForPhase(const QString& phase) {
        return waitFor([&] {
            WorkbenchPage* shown = page();
            return shown && shown->phase() == phase;
        });
    }
};

} // namespace

class WorkbenchPageIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:"))); }

    // The route of project 12: the takeover's loading view first, then the workbench with the project's title.
    void aProjectRouteTakesOverThenShowsTheWorkbench() {
        WorkbenchPageApp app;
        const qint64 id = app.makeProject(12);
        QCOMPARE(id, 12);
        app.open(id);
        WorkbenchPage* page = app.page();
        QVERIFY(page);
        // Every view the page went through, and whether the QML showed the loading view with it.
        QStringList views;
        // Dies before the locals the slot writes to, which the app may signal while it stops.
        QObject watch;
        connect(page, &WorkbenchPage::viewChanged, &watch, [&] {
            views << page->phase() + QLatin1Char(':') + page->loadingText();
            // The QML's bindings were told first (they connected before this test did).
            if (page->phase() == QLatin1String("loading") && !app.item(QStringLiteral("workbench-page-loading")))
                views << QStringLiteral("no loading view");
        });
        QVERIFY(app.waitForPhase(QStringLiteral("ready")));
        QVERIFY2(!views.isEmpty() && views.first() == QStringLiteral("loading:正在接管工作台会话…"),
                 qPrintable(views.join(QLatin1Char('|'))));
        QVERIFY2(!views.contains(QStringLiteral("no loading view")), qPrintable(views.join(QLatin1Char('|'))));
        QCOMPARE(app.sessions()->activeSession()->projectId(), std::optional<qint64>(id));
        QVERIFY(waitFor([&] { return isShown(app.item(QStringLiteral("workbench-shell"))); }));
        QCOMPARE(app.item(QStringLiteral("workbench-project-title"))->property("semanticLabel").toString(),
                 QStringLiteral("测试项目"));
        QVERIFY(isShown(app.item(QStringLiteral("workbench-script-step"))));
        QCOMPARE(page->visitedSteps(), QList<int>{1});
        QVERIFY(!app.item(QStringLiteral("workbench-page-loading")));
        app.screenshot(QStringLiteral("workbench-page-project.png"));
    }

    // A project deleted elsewhere after it became the active session: the hydration finds it missing, the page
    // says so without a retry, a new draft becomes active and the app goes home once.
    void aDeletedProjectShowsTheInvalidTextAndLeadsHomeOnce() {
        WorkbenchPageApp app;
        const qint64 id = app.makeProject();
        QVERIFY(app.activate(id));
        app.deleteProject(id);
        int homes = 0;
        QObject watch;
        connect(app.router(), &AppRouter::locationChanged, &watch, [&] {
            if (app.router()->currentLocation() == QLatin1String("/"))
                ++homes;
        });
        app.open(id);
        WorkbenchPage* page = app.page();
        QVERIFY(page);
        QVERIFY(waitFor([&] { return page->errorText() == QStringLiteral("项目已失效，请返回首页重新打开"); }));
        QVERIFY(!page->canRetry());
        QVERIFY(waitFor([&] { return homes == 1; }));
        QVERIFY(app.sessions()->activeSession() && app.sessions()->activeSession()->isDraft());
        // Further rebuilds of the kept page do not recover again.
        app.clock.advance(2s);
        processEvents();
        QCOMPARE(homes, 1);
        QCOMPARE(page->phase(), QStringLiteral("inactive"));
    }

    // The project cannot be fetched (the service is unavailable on every try): "工作台恢复失败：" with the
    // user-facing text and "重试", which hydrates again once the stand-in answers.
    void aFailedFetchDuringHydrationCanBeRetried() {
        WorkbenchPageApp app;
        const qint64 id = app.makeProject();
        QVERIFY(app.activate(id));
        // The service is unavailable for longer than the client's tries (and says when to try again: at once).
        StandinFault unavailable;
        unavailable.status = 503;
        unavailable.retryAfter = "0";
        app.server.faults().push("GET", projectPath(id), unavailable, 12);
        app.open(id);
        WorkbenchPage* page = app.page();
        QVERIFY(page);
        // The retries wait on the manual clock, for no time; the request time-outs never fall due.
        const bool failed = waitFor([&] {
            app.clock.flush();
            return page->phase() == QLatin1String("error");
        });
        QVERIFY2(failed, qPrintable(QStringLiteral("%1 requests, phase %2, pending timers %3")
                                        .arg(app.count("GET", projectPath(id)))
                                        .arg(page->phase())
                                        .arg(app.clock.pendingTimers())));
        // The user's words, never the internal text of the failure.
        QVERIFY2(page->errorText().startsWith(QStringLiteral("工作台恢复失败：")), qPrintable(page->errorText()));
        QVERIFY2(!page->errorText().contains(QLatin1String("Failure")), qPrintable(page->errorText()));
        QVERIFY(page->canRetry());
        QQuickItem* retry = nullptr;
        QVERIFY(waitFor([&] {
            retry =
                findIn(app.item(QStringLiteral("workbench-page-error")), QStringLiteral("app-status-action"), false);
            return isShown(retry);
        }));
        app.screenshot(QStringLiteral("workbench-page-hydration-error.png"));
        const QPointF centre = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
        app.server.faults().clear();
        const int before = app.count("GET", projectPath(id));
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, centre.toPoint());
        const bool ready = waitFor([&] {
            app.clock.flush();
            return page->phase() == QLatin1String("ready");
        });
        QVERIFY2(ready, qPrintable(QStringLiteral("%1 requests before, %2 now, phase %3 %4 %5")
                                       .arg(before)
                                       .arg(app.count("GET", projectPath(id)))
                                       .arg(page->phase(), page->loadingText(), page->errorText())));
        QVERIFY(app.count("GET", projectPath(id)) > before);
    }

    // Escape runs the page flush before it leaves: the typed title is saved, then the app is home; out of sight
    // the kept page builds nothing.
    void theBackGuardFlushesBeforeLeaving() {
        WorkbenchPageApp app;
        const qint64 id = app.makeProject();
        app.open(id);
        QVERIFY(app.waitForPhase(QStringLiteral("ready")));
        WorkbenchPage* page = app.page();
        page->editTitle(QStringLiteral("  新的名字 "));
        const QString titlePath = projectPath(id) + QStringLiteral("/title");
        int savedWhenLeaving = -1;
        QObject watch;
        connect(app.router(), &AppRouter::locationChanged, &watch, [&] {
            if (app.router()->currentLocation() == QLatin1String("/") && savedWhenLeaving < 0)
                savedWhenLeaving = app.count("PUT", titlePath);
        });
        QCOMPARE(app.count("PUT", titlePath), 0);
        app.window()->requestActivate();
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(waitFor([&] { return app.router()->currentLocation() == QLatin1String("/"); }));
        QCOMPARE(savedWhenLeaving, 1);
        QCOMPARE(app.scope().read(workbenchControllerProvider(id))->state().projectTitle, QStringLiteral("新的名字"));

        QVERIFY(waitFor([&] { return page->phase() == QLatin1String("inactive"); }));
        QVERIFY(!app.item(QStringLiteral("workbench-shell")));
        QVERIFY(!app.item(QStringLiteral("workbench-page-loading")));
        QVERIFY(!app.item(QStringLiteral("workbench-page-error")));
    }

    // The mouse's back button leads home through the same flush.
    void theMouseBackButtonLeadsHome() {
        WorkbenchPageApp app;
        const qint64 id = app.makeProject();
        app.open(id);
        QVERIFY(app.waitForPhase(QStringLiteral("ready")));
        QTest::mouseClick(app.window(), Qt::BackButton, {}, QPoint(400, 400));
        QVERIFY(waitFor([&] { return app.router()->currentLocation() == QLatin1String("/"); }));
    }

    // Signed out, a project page has no user to take over for: the route-incomplete text, no retry, and no
    // takeover.
    void aSignedOutProjectRouteIsIncomplete() {
        WorkbenchPageApp app(false);
        app.scope().read(workbenchRouteScopeHolderProvider)->publish(true);
        WorkbenchPage page(app.scope(), 5);
        QCOMPARE(page.phase(), QStringLiteral("error"));
        QCOMPARE(page.errorText(), QStringLiteral("工作台路由信息不完整，请重新打开项目"));
        QVERIFY(!page.canRetry());
        QVERIFY(!app.scope().exists(workbenchControllerProvider(5)));
    }

    // Typing in the focused title while the page's own autosave saves the text typed before: the stand-in's answer
    // (the saved, trimmed title) reaches the projection but never the field, in either form. Away from the field,
    // the next title from elsewhere shows. The window's minimum size is lifted so that the narrow form shows.
    void theFocusedTitleKeepsWhatIsTyped_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 599;
        QTest::newRow("desktop") << 1280;
    }
    void theFocusedTitleKeepsWhatIsTyped() {
        QFETCH(int, width);
        const bool desktop = width >= 600;
        WorkbenchPageApp app;
        const qint64 id = app.makeProject();
        app.open(id);
        QVERIFY(app.waitForPhase(QStringLiteral("ready")));
        app.window()->setMinimumSize(QSize(0, 0));
        app.window()->resize(width, 720);
        QVERIFY(waitFor([&] { return app.window()->width() == width; }));
        QVERIFY(waitFor([&] {
            return isShown(app.item(desktop ? QStringLiteral("workbench-desktop-target-chrome")
                                            : QStringLiteral("workbench-mobile-header")));
        }));
        const auto controller = app.scope().read(workbenchControllerProvider(id));
        const QString titlePath = projectPath(id) + QStringLiteral("/title");
        auto click = [&](const QString& key) {
            QQuickItem* item = app.item(key);
            QVERIFY2(isShown(item), qPrintable(key));
            const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            QTest::mouseMove(app.window(), centre);
            QTest::mouseClick(app.window(), Qt::LeftButton, {}, centre);
            processEvents();
        };
        auto type = [&](const QString& text) {
            for (const QChar ch : text)
                QTest::sendKeyEvent(QTest::Click, app.window(),
                                    ch == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
            processEvents();
        };
        auto field = [&] { return app.item(QStringLiteral("workbench-project-title-input")); };
        auto fieldText = [&] { return field() ? field()->property("text").toString() : QString(); };
        // The user pauses for the autosave's 2 s; it renames the project on the stand-in, whose answer lands.
        auto pauseUntilSaved = [&](int renames, const QString& saved) {
            app.clock.advance(2s);
            return waitFor([&] {
                return app.count("PUT", titlePath) == renames && controller->state().projectTitle == saved &&
                       controller->projectionStore()->header().title == saved;
            });
        };

        app.window()->requestActivate();
        click(desktop ? QStringLiteral("workbench-project-title") : QStringLiteral("workbench-project-title-input"));
        QVERIFY(field());
        QVERIFY(waitFor([&] { return field()->property("hasFocus").toBool(); }));
        QTest::keyClick(app.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(app.window(), Qt::Key_Delete);
        type(QStringLiteral("夜航 "));
        QCOMPARE(fieldText(), QStringLiteral("夜航 "));
        QVERIFY(pauseUntilSaved(1, QStringLiteral("夜航")));
        processEvents();
        QCOMPARE(fieldText(), QStringLiteral("夜航 "));

        QVERIFY(field()->property("hasFocus").toBool());
        app.screenshot(desktop ? QStringLiteral("workbench-page-title-typing-wide.png")
                               : QStringLiteral("workbench-page-title-typing-narrow.png"));

        // Escape leaves the field, not the page; away from it a title from elsewhere shows.
        const QString location = app.router()->currentLocation();
        QTest::keyClick(app.window(), Qt::Key_Escape);
        processEvents();
        if (desktop)
            QVERIFY(waitFor([&] { return isShown(app.item(QStringLiteral("workbench-project-title"))); }));
        else
            QVERIFY(waitFor([&] { return !field()->property("hasFocus").toBool(); }));
        QCOMPARE(app.router()->currentLocation(), location);
        controller->publish(controller->state().copyWith({.projectTitle = QStringLiteral("别处改的标题")}));
        processEvents();
        if (desktop) {
            QCOMPARE(app.item(QStringLiteral("workbench-project-title"))->property("semanticLabel").toString(),
                     QStringLiteral("别处改的标题"));
            click(QStringLiteral("workbench-project-title"));
        }
        QCOMPARE(fieldText(), QStringLiteral("别处改的标题"));
        QCOMPARE(app.count("PUT", titlePath), 1);
    }

    // A script picked before its project existed is imported once, however often the page rebuilds.
    void aPickedScriptIsImportedOnceAcrossRebuilds() {
        WorkbenchPageApp app;
        const qint64 id = app.makeProject();
        app.open(id);
        QVERIFY(app.waitForPhase(QStringLiteral("ready")));

        std::optional<WorkbenchPagePendingUpload> waiting =
            WorkbenchPagePendingUpload{QStringLiteral("剧本.txt"), QByteArrayLiteral("第一场")};
        int peeks = 0;
        QStringList imported;
        WorkbenchPageServices services;
        services.hasPendingUpload = [&](qint64 projectId) {
            ++peeks;
            return projectId == id && waiting.has_value();
        };
        services.takePendingUpload = [&](qint64) { return std::exchange(waiting, std::nullopt); };
        services.uploadScriptFile = [&](std::shared_ptr<WorkbenchController> controller,
                                        WorkbenchPagePendingUpload file) -> QCoro::Task<> {
            imported << QStringLiteral("%1:%2").arg(*controller->state().projectId).arg(file.fileName);
            co_return;
        };
        WorkbenchPage page(app.scope(), id, services);
        QCOMPARE(page.phase(), QStringLiteral("ready"));
        const auto controller = app.scope().read(workbenchControllerProvider(id));
        for (int i = 0; i < 5; ++i) {
            controller->publish(controller->state());
            processEvents();
        }
        QVERIFY(waitFor([&] { return !imported.isEmpty(); }));
        for (int i = 0; i < 3; ++i) {
            controller->publish(controller->state());
            processEvents();
        }
        QVERIFY(peeks > 3);
        QCOMPARE(imported, QStringList{QStringLiteral("%1:剧本.txt").arg(id)});
    }
};

MZ_TEST(WorkbenchPageIntegrationTest)
#include "WorkbenchPageIntegrationTest.moc"
