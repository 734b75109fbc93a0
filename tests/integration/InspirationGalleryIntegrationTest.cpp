// The inspirations in the shipped app against the stand-in: "/commercial" lists the works and filters them as the
// search is typed, a card opens the detail of its own family and plays its first episode on a fake player, and
// "复刻工程" forks it and opens the new project in the workbench; a fork that returns after the location moved
// navigates nowhere; the gallery and the home fit every window width.
#include "GalleryApp.h"
#include "IntegrationSupport.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/network/ReachabilityReload.h"
#include "core/network/ServiceTime.h"
#include "support/TestSupport.h"

#include "StandinConsole.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "core/async/Detached.h"
#include "design/AppToastQueue.h"
#include "features/account/signin/LoginDialogHost.h"
#include "features/account/signin/SmsLoginFormController.h"
#include "features/home/controller/InspirationsListController.h"
#include "features/home/data/InspirationWorkRef.h"
#include "features/home/ui/InspirationDetailHost.h"
#include "features/home/ui/InspirationDetailViewModel.h"
#include "features/home/ui/InspirationFormats.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/script/api/InspirationsPageController.h"
#include "features/workbench/widgets/video/VideoPlayback.h"
#include "routes/InspirationRoutes.h"
#include "support/DecodedPicture.h"
#include "workbench/widgets/FakeVideoController.h"

#include <QAbstractItemModel>
#include <QInputMethodEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

class InspirationGalleryIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // The search filters what is shown at once and looks at every work of the service: while a query is typed the
    // list's further pages are asked until none is left; the keys follow the filtered order.
    void searchFiltersAtOnce() {
        GalleryApp app;
        app.openGallery();
        QQuickItem* grid = app.item(QStringLiteral("inspiration-grid"));
        QVERIFY(grid);
        QCOMPARE(grid->property("count").toInt(), 20);
        const int listed = app.count("GET", kGalleryList);
        app.search(QStringLiteral("墨舟"));
        // The 15 official works, whose creator matches; the first page holds 14 of them.
        QVERIFY(app.drive([&] { return grid->property("count").toInt() == 15 && app.idle(); }));
        QCOMPARE(app.count("GET", kGalleryList), listed + 2);
        QCOMPARE(app.item(QStringLiteral("inspiration-card-0"))->property("creatorName").toString(),
                 QStringLiteral("墨舟官方"));
        app.screenshot(QStringLiteral("commercial-search-1280x800.png"));
    }

    // Scrolled to its end, the gallery lists every work of the service once, in the service's order, each further
    // page asked with the first page's query snapshot; a search for a work far down the list finds it.
    void theGalleryPagesToItsEnd_data() {
        QTest::addColumn<bool>("searching");
        QTest::newRow("scrolled") << false;
        QTest::newRow("searched") << true;
    }
    void theGalleryPagesToItsEnd() {
        QFETCH(bool, searching);
        const QStringList all = standinInspirationTitles();
        QCOMPARE(all.size(), 45);
        GalleryApp app;
        app.openGallery();
        QQuickItem* grid = app.item(QStringLiteral("inspiration-grid"));
        QCOMPARE(grid->property("count").toInt(), 20);
        if (searching) {
            const QString wanted = all.last();
            app.search(wanted);
            QVERIFY(app.drive([&] { return app.idle() && !app.cardTitles().isEmpty(); }));
            QVERIFY(app.drive([&] { return app.idle(); }));
            QCOMPARE(app.cardTitles(), all.filter(wanted));
            return;
        }
        for (int turn = 0; turn < 10 && grid->property("count").toInt() < all.size(); ++turn) {
            grid->setProperty("contentY", grid->property("originY").toReal() +
                                              grid->property("contentHeight").toReal() - grid->height());
            QVERIFY(app.drive([&] { return app.idle(); }));
        }
        QCOMPARE(grid->property("count").toInt(), all.size());
        // Every card of the grid, made as it scrolls into view.
        QStringList titles;
        for (int n = 0; n < all.size(); ++n) {
            grid->setProperty("currentIndex", n);
            QMetaObject::invokeMethod(grid, "positionViewAtIndex", Q_ARG(int, n), Q_ARG(int, 0));
            processEvents();
            QQuickItem* card = app.item(QStringLiteral("inspiration-card-%1").arg(n));
            QVERIFY2(card, qPrintable(QString::number(n)));
            titles << card->property("title").toString();
        }
        QCOMPARE(titles, all);
        const int listed = app.count("GET", kGalleryList);
        grid->setProperty("contentY", grid->property("originY").toReal() + grid->property("contentHeight").toReal() -
                                          grid->height());
        QVERIFY(app.drive([&] { return app.idle(); }));
        QCOMPARE(app.count("GET", kGalleryList), listed);
        QVERIFY(!app.item(QStringLiteral("inspiration-load-more-retry")));
    }

    // A further page that fails keeps what is shown and offers its retry: "加载失败，重试" under the cards or, for a
    // search that has found nothing yet, the error view with "重试" (never "暂无灵感"; while it asks, the spinner).
    // After a fault of the service the retry asks that page again; after the service expired the query snapshot (it
    // refuses the continuation) the retry asks for a new first page, what is shown staying until it lands, and
    // paging goes on from the new snapshot.
    void aFailedFurtherPageOffersItsRetry_data() {
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("expired");
        QTest::newRow("scrolled, service fault") << false << false;
        QTest::newRow("scrolled, expired snapshot") << false << true;
        QTest::newRow("searched, service fault") << true << false;
        QTest::newRow("searched, expired snapshot") << true << true;
    }
    void aFailedFurtherPageOffersItsRetry() {
        QFETCH(bool, searching);
        QFETCH(bool, expired);
        const QStringList all = standinInspirationTitles();
        // A title that no work of the first page has.
        QString wanted;
        for (const QString& title : all.mid(20))
            if (wanted.isEmpty() && !all.mid(0, 20).contains(title))
                wanted = title;
        QVERIFY(!wanted.isEmpty());
        GalleryApp app;
        app.openGallery();
        QQuickItem* grid = app.item(QStringLiteral("inspiration-grid"));
        QCOMPARE(grid->property("count").toInt(), 20);
        if (expired) {
            standinExpireInspirationSnapshots(app.server);
        } else {
            StandinFault down;
            down.status = 500;
            app.server.faults().push("GET", kGalleryList, down, 4);
        }
        if (searching)
            app.search(wanted);
        else
            app.scrollToEnd(grid);
        const QString retryName =
            searching ? QStringLiteral("inspiration-error") : QStringLiteral("inspiration-load-more-retry");
        QVERIFY(app.drive([&] { return app.item(retryName) != nullptr && app.idle(); }));
        QCOMPARE(grid->property("count").toInt(), searching ? 0 : 20);
        QVERIFY(!app.item(QStringLiteral("inspiration-empty")));
        QQuickItem* retry = app.item(retryName);
        if (searching) {
            QVERIFY(!findIn(retry, QStringLiteral("app-status-title"))->property("text").toString().isEmpty());
            retry = findIn(retry, QStringLiteral("app-status-action"));
        }
        const QString failedSnapshot = lastListQuery(app.server, QStringLiteral("querySnapshotId"));
        QVERIFY(!failedSnapshot.isEmpty());

        app.server.faults().clear();
        const int listed = app.count("GET", kGalleryList);
        // The retry's answer is held: what is shown stays meanwhile.
        StandinFault slow;
        slow.delay = 1s;
        app.server.faults().push("GET", kGalleryList, slow);
        app.click(retry);
        QVERIFY(app.drive([&] { return app.count("GET", kGalleryList) == listed + 1; }, 50ms));
        QCOMPARE(grid->property("count").toInt(), searching ? 0 : 20);
        // A search still asking shows it loads, not that nothing matched.
        if (searching)
            QVERIFY(app.item(QStringLiteral("inspiration-loading")) && !app.item(QStringLiteral("inspiration-empty")));
        QCOMPARE(lastListQuery(app.server, QStringLiteral("querySnapshotId")).isEmpty(), expired);
        app.serverClock.advance(1s);
        if (searching) {
            QVERIFY(app.drive([&] { return app.idle() && !app.cardTitles().isEmpty(); }));
            QVERIFY(app.drive([&] { return app.idle(); }));
            QCOMPARE(app.cardTitles(), all.filter(wanted));
        } else {
            if (expired) {
                // The new first page, then the next page of its snapshot as the grid is scrolled on.
                QVERIFY(app.drive([&] { return app.idle(); }));
                QCOMPARE(grid->property("count").toInt(), 20);
                app.scrollToEnd(grid);
            }
            QVERIFY(app.drive([&] { return grid->property("count").toInt() == 40 && app.idle(); }));
        }
        QVERIFY(!app.item(QStringLiteral("inspiration-load-more-retry")));
        QVERIFY(!app.item(QStringLiteral("inspiration-error")));
        // Paging went on: with the same snapshot after a fault, with the new one after an expiry.
        QVERIFY(!lastListQuery(app.server, QStringLiteral("cursor")).isEmpty());
        QCOMPARE(lastListQuery(app.server, QStringLiteral("querySnapshotId")) != failedSnapshot, expired);
    }

    // At every width the header's search field and every card in view lie inside the window, beside the sidebar
    // (or, narrow, above the bottom bar), and the grid's columns follow the page's width.
    void theGalleryFitsEveryWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1440") << 1440 << 4;
        QTest::newRow("1024") << 1024 << 3;
        QTest::newRow("800") << 800 << 2;
        QTest::newRow("390") << 390 << 2;
    }
    void theGalleryFitsEveryWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        GalleryApp app;
        app.window()->setMinimumWidth(0);
        app.window()->resize(width, 844);
        QVERIFY(waitFor([&] { return app.window()->width() == width; }));
        app.openGallery();
        QQuickItem* page = app.item(QStringLiteral("commercial-page"));
        QVERIFY(page);
        const QRectF pageRect = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        QVERIFY(pageRect.right() <= width);
        QCOMPARE(app.item(QStringLiteral("inspiration-grid"))->property("columns").toInt(), columns);
        const auto inside = [&](const QString& key) {
            QQuickItem* found = app.item(key);
            if (!found)
                return false;
            const QRectF r = found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
            return r.left() >= pageRect.left() && r.right() <= pageRect.right() && r.width() > 0;
        };
        QVERIFY(inside(QStringLiteral("inspiration-search-field")));
        for (int i = 0; i < columns; ++i)
            QVERIFY2(inside(QStringLiteral("inspiration-card-%1").arg(i)), qPrintable(QString::number(i)));
        QCOMPARE(app.item(QStringLiteral("inspiration-card-0"))->width() < 190, width == 390);
        app.screenshot(QStringLiteral("commercial-%1.png").arg(width));
    }

    // A work's views show in the one compact form on every list that shows them: the stand-in's first work (the
    // official work 1, pinned first), seen 137919 times, reads "137.9K" on the gallery's card and on the script
    // step's.
    void aWorksViewsShowCompactOnEveryList_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("gallery") << "gallery";
        QTest::newRow("script step") << "script step";
    }
    void aWorksViewsShowCompactOnEveryList() {
        QFETCH(QString, screen);
        GalleryApp app;
        QString shown;
        if (screen == u"gallery") {
            app.openGallery();
            QQuickItem* card = app.item(QStringLiteral("inspiration-card-0"));
            QVERIFY(card);
            QCOMPARE(card->property("viewCount").toDouble(), 137919.0);
            shown = findIn(card, QStringLiteral("inspiration-card-view-count"))->property("text").toString();
        } else {
            app.open(std::nullopt);
            // User works are numbered from 7 on: the card of work 1 is the official one's.
            const QString name = QStringLiteral("workbench-inspiration-card-1");
            QVERIFY(app.drive([&] { return app.item(name) != nullptr && app.idle(); }));
            // The views' chip comes first, the forks' after it.
            shown = findIn(app.item(name), QStringLiteral("inspiration-count-text"))->property("text").toString();
        }
        QCOMPARE(shown, QStringLiteral("137.9K"));
    }

    // The home the app opens on, at the same widths: the hero's stage, the creation tiles, "更多" and the first
    // row of cards lie inside the page once the feed is in.
    void theHomeFitsEveryWidth_data() { theGalleryFitsEveryWidth_data(); }
    void theHomeFitsEveryWidth() {
        QFETCH(int, width);
        GalleryApp app;
        app.window()->setMinimumWidth(0);
        app.window()->resize(width, 844);
        QVERIFY(waitFor([&] { return app.window()->width() == width; }));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("home-work-card-0")) != nullptr; }));
        processEvents();
        QQuickItem* page = app.item(QStringLiteral("home-page"));
        QVERIFY(page);
        const QRectF pageRect = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        QVERIFY(pageRect.right() <= width);
        const auto inside = [&](QQuickItem* found) {
            if (!found)
                return false;
            const QRectF r = found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
            return r.left() >= pageRect.left() && r.right() <= pageRect.right() && r.width() > 0;
        };
        const bool narrow = pageRect.width() < 600;
        QVERIFY(inside(app.item(narrow ? QStringLiteral("hero-mobile-stage") : QStringLiteral("hero-carousel"))));
        for (const char* key : {"home-start-creation", "home-upload-script", "home-inspiration-more"})
            QVERIFY2(inside(app.item(QLatin1String(key))), key);
        const int columns = pageRect.width() >= 1180  ? 5
                            : pageRect.width() >= 900 ? 4
                            : pageRect.width() >= 620 ? 3
                                                      : 2;
        for (int i = 0; i < columns; ++i)
            QVERIFY2(inside(app.item(QStringLiteral("home-work-card-%1").arg(i))), qPrintable(QString::number(i)));
        const QRectF first = app.item(QStringLiteral("home-work-card-0"))->mapRectToScene(QRectF(0, 0, 1, 1));
        const QRectF next =
            app.item(QStringLiteral("home-work-card-%1").arg(columns))->mapRectToScene(QRectF(0, 0, 1, 1));
        QVERIFY(next.top() > first.top());
        app.screenshot(QStringLiteral("home-%1.png").arg(width));
    }

    void aCardOpensItsDetailAndForks() {
        GalleryApp app;
        InspirationDetailViewModel* view = app.openFirstWork();
        const QString workKey = view->work().workRef.toString();
        const QString detailPath = view->work().workRef.source == InspirationSource::official
                                       ? kGalleryList + QStringLiteral("/official/") + view->work().key
                                       : kGalleryList + QLatin1Char('/') + view->work().key;
        QCOMPARE(app.count("GET", detailPath), 1);
        QVERIFY(app.drive([&] { return view->videoReady(); }));
        QCOMPARE(app.played->size(), 1);
        QVERIFY(app.played->first().startsWith(app.server.baseUrl()));
        // The same dialog on a wide and a narrow window (the narrow one takes the mobile layout).
        app.window()->resize(1280, 720);
        QVERIFY(app.drive([&] { return app.overlayItem(QStringLiteral("inspiration-detail-desktop")) != nullptr; }));
        app.screenshot(QStringLiteral("inspiration-detail-1280x720.png"));
        app.window()->resize(390, 844);
        QVERIFY(app.drive([&] { return app.overlayItem(QStringLiteral("inspiration-detail-mobile")) != nullptr; }));
        app.screenshot(QStringLiteral("inspiration-detail-390x844.png"));
        // Switching the layout kept the video.
        QCOMPARE(app.played->size(), 1);
        app.window()->resize(1280, 800);
        QVERIFY(app.drive([&] { return app.overlayItem(QStringLiteral("inspiration-detail-desktop")) != nullptr; }));

        QQuickItem* fork = app.overlayItem(QStringLiteral("inspiration-detail-fork"));
        QVERIFY(fork);
        app.click(fork);
        QVERIFY(app.drive([&] { return app.router()->currentLocation().startsWith(QLatin1String("/mv-maker")); }));
        QVERIFY(!app.detail()->view());
        QCOMPARE(app.count("POST", detailPath + QStringLiteral("/fork")), 1);
        QVERIFY(app.router()->currentLocation().startsWith(QLatin1String("/mv-maker?project-id=")));
        Q_UNUSED(workKey);
    }

    void aForkAfterTheLocationMovedNavigatesNowhere() {
        GalleryApp app;
        InspirationDetailViewModel* view = app.openFirstWork();
        const QString forkPath = forkPathOf(view->work());
        QVERIFY(app.startSlowFork(view, forkPath));
        app.router()->go(QStringLiteral("/my-dramas"));
        app.releaseSlowFork();
        QVERIFY(app.drive([&] { return !view->forking(); }, 100ms));
        processEvents();
        QCOMPARE(app.router()->currentLocation(), QStringLiteral("/my-dramas"));
    }

    // A move away and back while the fork runs counts as a move away: the fork that ends then navigates nowhere.
    void aForkAfterAMoveAwayAndBackNavigatesNowhere() {
        GalleryApp app;
        InspirationDetailViewModel* view = app.openFirstWork();
        const QString forkPath = forkPathOf(view->work());
        const QString location = app.router()->currentLocation();
        QVERIFY(app.startSlowFork(view, forkPath));
        app.router()->go(QStringLiteral("/my-dramas"));
        app.router()->go(location);
        QCOMPARE(app.router()->currentLocation(), location);
        app.releaseSlowFork();
        QVERIFY(app.drive([&] { return !view->forking(); }, 100ms));
        QVERIFY(app.drive([&] { return app.idle(); }, 100ms));
        QCOMPARE(app.router()->currentLocation(), location);
    }

    // A fork whose reply is lost or unreadable after the service made the project is an unknown outcome, never a
    // failure: it is asked again under the same idempotency key, which answers the project it made. When every
    // answer is lost the user is told it is still being confirmed, and the next press (after a restart too) sends
    // the same key: the account holds one fork of the work, and the dialog never says it failed.
    void aForkWhoseReplyWasLostIsSettledByItsKey_data() {
        QTest::addColumn<QString>("loss");
        // How many answers are lost: one is settled by the press itself.
        QTest::addColumn<int>("lost");
        QTest::addColumn<bool>("restart");
        QTest::newRow("reply dropped once") << "drop" << 1 << false;
        QTest::newRow("unreadable reply once") << "malformed" << 1 << false;
        QTest::newRow("every reply dropped") << "drop" << 30 << false;
        QTest::newRow("every reply unreadable") << "malformed" << 30 << false;
        QTest::newRow("every reply dropped, then a restart") << "drop" << 30 << true;
        // The service answers the project's id alone, as it does to every repeat of the key.
        QTest::newRow("reply with only the id") << "id only" << 30 << false;
    }
    void aForkWhoseReplyWasLostIsSettledByItsKey() {
        QFETCH(QString, loss);
        QFETCH(int, lost);
        QFETCH(bool, restart);
        GalleryApp app;
        InspirationDetailViewModel* view = app.openFirstWork();
        app.recordToasts();
        QStringList toned;
        QObject recording;
        AppToastQueue* queue = &AppToastQueue::instance();
        QObject::connect(queue, &AppToastQueue::changed, &recording, [&] {
            if (queue->isShown())
                toned << queue->toneName() + QLatin1Char(':') + queue->message();
        });
        const QString forkPath = forkPathOf(view->work());
        StandinFault fault;
        if (loss == QLatin1String("drop"))
            fault.dropReply = true;
        else if (loss == QLatin1String("id only"))
            fault.jsonBody = QByteArrayLiteral("{\"code\":0,\"data\":{\"id\":") +
                             QByteArray::number(app.server.store().snapshot()["nextId"].get<qint64>()) + "}}";
        else {
            fault.status = 200;
            fault.routeFirst = true;
            fault.malformedBody = true;
        }
        app.server.faults().push("POST", forkPath, fault, lost);
        app.click(app.overlayItem(QStringLiteral("inspiration-detail-fork")));
        const auto opened = [&] { return app.router()->currentLocation().startsWith(QLatin1String("/mv-maker")); };
        if (lost > 1 && !fault.jsonBody.isEmpty()) {
            QVERIFY(app.drive(opened));
            int forks = 0;
            for (const auto& project : StandinWorkbench(app.server.store()).projects()) {
                if (project.value("createSource", std::string()) == "inspiration_fork") {
                    ++forks;
                    QCOMPARE(app.router()->currentLocation(), QStringLiteral("/mv-maker?project-id=") +
                                                                  QString::number(project["projectId"].get<qint64>()));
                }
            }
            QCOMPARE(forks, 1);
            QCOMPARE(app.server.requestLog().matching("POST", forkPath).size(), 1);
            QVERIFY2(toned.isEmpty(), qPrintable(toned.join('|')));
            return;
        }
        if (lost > 1) {
            QVERIFY(app.drive([&] { return !app.toasts.isEmpty() && !view->forking(); }));
            QCOMPARE(toned, QStringList{QStringLiteral("info:复刻结果确认中，稍后再点复刻工程即可打开")});
            QCOMPARE(app.detail()->view(), view);
            app.server.faults().clear();
            if (restart) {
                app.restart();
                view = app.openFirstWork();
                QVERIFY(view);
            }
            app.click(app.overlayItem(QStringLiteral("inspiration-detail-fork")));
        }
        QVERIFY(app.drive(opened));
        QSet<QString> keys;
        for (const StandinRequest& request : app.server.requestLog().matching("POST", forkPath))
            keys.insert(QString::fromUtf8(request.header("X-Idempotency-Key")));
        QCOMPARE(keys.size(), 1);
        QVERIFY(app.server.requestLog().matching("POST", forkPath).size() > 1);
        int forks = 0;
        for (const auto& project : StandinWorkbench(app.server.store()).projects())
            forks += project.value("createSource", std::string()) == "inspiration_fork";
        QCOMPARE(forks, 1);
        QVERIFY2(!toned.join(QLatin1Char('|')).contains(QStringLiteral("error:")), qPrintable(toned.join('|')));
    }

    // A fork makes what the service makes: the new project holds the work's idea, settings and script, and the
    // workbench opens it at the step its content reaches with that script and those settings (the step's video
    // settings name the work's video model, ratio and resolution).
    void aForkOpensTheWorksScript() {
        GalleryApp app;
        InspirationDetailViewModel* view = app.openFirstWork();
        const QString title = view->work().title;
        const int workEpisodes = int(view->work().episodes.size());
        const QString workKey = view->work().workRef.toString();
        const nlohmann::ordered_json settings = standinInspirationSettings(view->work().workRef.toString());
        QVERIFY(settings.is_object());
        nlohmann::ordered_json defaults = StandinWorkbench::defaultContext();
        for (const auto& [name, value] : settings.items())
            QVERIFY2(value != defaults[name], name.c_str());
        app.click(app.overlayItem(QStringLiteral("inspiration-detail-fork")));
        QVERIFY(app.drive([&] { return app.router()->currentLocation().startsWith(QLatin1String("/mv-maker")); }));
        QVERIFY(app.drive([&] {
            return app.page() && app.page()->controller() && !app.page()->controller()->state().brief.isEmpty() &&
                   app.idle();
        }));
        const WorkbenchState state = app.page()->controller()->state();
        QCOMPARE(app.page()->currentStep(), 2);
        QVERIFY(state.currentScriptCopyId.has_value());
        QCOMPARE(state.projectTitle, title);
        // The step shows the work's own episodes, as many as the dialog listed: each header with its title and
        // summary, each shot card with its picture's description and its line. The dialog is gone by now: its work is
        // named by the key taken before.
        const nlohmann::ordered_json story = standinInspirationStory(workKey);
        QVERIFY(story.is_object());
        QCOMPARE(int(story["episodes"].size()), workEpisodes);
        const auto text = [](const nlohmann::ordered_json& value) {
            return QString::fromStdString(value.get<std::string>());
        };
        QStringList expected;
        for (const auto& episode : story["episodes"]) {
            expected << QStringLiteral("第%1集：%2|%3 · 共 %4 个分镜")
                            .arg(episode["episodeNo"].get<int>())
                            .arg(text(episode["title"]), text(episode["summary"]))
                            .arg(episode["shots"].size());
            for (const auto& shot : episode["shots"])
                expected << text(shot["visual"]) + QLatin1Char('|') + text(shot["dialogue"]);
        }
        // The board makes only the rows near its view: once it holds the script, each of the script's rows is
        // scrolled into the view and read there, in the board's order.
        QQuickItem* scroll = app.item(QStringLiteral("workbench-assets-board-scroll"));
        QVERIFY(scroll);
        auto* rows = scroll->property("model").value<QAbstractItemModel*>();
        QVERIFY(rows);
        const QHash<int, QByteArray> roles = rows->roleNames();
        const auto role = [&](int row, const QByteArray& name) {
            return rows->index(row, 0).data(roles.key(name)).toString();
        };
        const auto scriptRows = [&] {
            QList<int> found;
            for (int row = 0; row < rows->rowCount(); ++row)
                if (role(row, "rowType") == QLatin1String("scriptEpisode") ||
                    role(row, "rowType") == QLatin1String("scriptShot"))
                    found << row;
            return found;
        };
        QVERIFY(app.drive([&] { return !scriptRows().isEmpty() && app.idle(); }));
        // A shot card's value of a field, as its row shows it.
        const auto fieldOf = [](QQuickItem* card, const QString& label) {
            QString value;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (item->property("label").toString() == label && item->property("value").isValid())
                    value = item->property("value").toString();
                for (QQuickItem* child : item->childItems())
                    walk(child);
            };
            walk(card);
            return value;
        };
        const QRectF boardView = scroll->mapRectToScene(scroll->boundingRect());
        QStringList shown;
        for (const int row : scriptRows()) {
            constexpr int beginning = 1; // ListView.Beginning
            QMetaObject::invokeMethod(scroll, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, beginning));
            const bool isEpisode = role(row, "rowType") == QLatin1String("scriptEpisode");
            const QString name = isEpisode ? QStringLiteral("workbench-storyboard-episode-") + role(row, "episodeId")
                                           : QStringLiteral("workbench-storyboard-card-%1-%2")
                                                 .arg(role(row, "episodeId"), role(row, "shotId"));
            QQuickItem* found = nullptr;
            const bool inView = app.settle([&] {
                found = app.item(name);
                return found && boardView.contains(found->mapToScene(QPointF(0, 0)));
            });
            if (!inView)
                shown << name + QStringLiteral(" not in view");
            else if (isEpisode)
                shown << found->property("title").toString() + QLatin1Char('|') +
                             found->property("subtitle").toString();
            else
                shown << fieldOf(found, QStringLiteral("画面")) + QLatin1Char('|') +
                             fieldOf(found, QStringLiteral("台词"));
        }
        QCOMPARE(shown, expected);
        QMetaObject::invokeMethod(scroll, "positionViewAtIndex", Q_ARG(int, scriptRows().first()), Q_ARG(int, 1));
        app.settle([] { return false; });
        app.screenshot(QStringLiteral("fork-opens-the-works-script.png"));
        const qint64 id = *state.projectId;
        const auto* stored = StandinWorkbench(app.server.store()).project(id);
        QVERIFY(stored);
        QCOMPARE(QString::fromStdString((*stored)["input"]["ideaText"].get<std::string>()),
                 QString::fromStdString(story["idea"].get<std::string>()));
        for (const auto& [name, value] : settings.items())
            QVERIFY2((*stored)["context"][name] == value, name.c_str());
        QVERIFY(state.projectContext.has_value());
        const WorkbenchProjectContext& context = *state.projectContext;
        QCOMPARE(context.textModelId, settings["textModelId"].get<qint64>());
        QCOMPARE(context.imageModelId, settings["imageModelId"].get<qint64>());
        QCOMPARE(context.videoModelId, settings["videoModelId"].get<qint64>());
        QCOMPARE(context.styleId, std::optional<qint64>(settings["styleId"].get<qint64>()));
        QCOMPARE(context.videoRatio, QString::fromStdString(settings["videoRatio"].get<std::string>()));
        QCOMPARE(context.videoResolution, QString::fromStdString(settings["videoResolution"].get<std::string>()));
        QCOMPARE(context.videoDuration, settings["videoDuration"].get<int>());
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-assets-footer-model-menu")) != nullptr; }));
        QCOMPARE(app.item(QStringLiteral("workbench-assets-footer-model-menu"))->property("label").toString(),
                 QStringLiteral("墨舟影像高清 · 16:9 · 1080p"));
        app.screenshot(QStringLiteral("inspiration-fork-opened-1280x800.png"));
    }

    // Only the newest press opens its dialog: a slower answer to an earlier card press opens nothing, on the home
    // page and in the script step's gallery alike.
    void onlyTheNewestPressOpensItsDialog_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("home") << "home";
        QTest::newRow("gallery") << "gallery";
        QTest::newRow("script step") << "script step";
    }
    void onlyTheNewestPressOpensItsDialog() {
        QFETCH(QString, screen);
        GalleryApp app;
        QQuickItem* first = nullptr;
        QQuickItem* second = nullptr;
        QString firstKey;
        QString secondKey;
        if (screen == QLatin1String("gallery")) {
            app.openGallery();
            first = app.item(QStringLiteral("inspiration-card-0"));
            second = app.item(QStringLiteral("inspiration-card-1"));
            QVERIFY(first && second);
            firstKey = first->parentItem()->property("key").toString();
            secondKey = second->parentItem()->property("key").toString();
        } else if (screen == QLatin1String("script step")) {
            app.open(std::nullopt);
            QVERIFY(app.drive([&] { return app.scriptCards().size() >= 2 && app.idle(); }));
            first = app.scriptCards().at(0);
            second = app.scriptCards().at(1);
            firstKey = first->property("workKey").toString();
            secondKey = second->property("workKey").toString();
            app.bringIntoSight(first);
            QVERIFY(isInSight(first) && isInSight(second));
        } else {
            QVERIFY(app.drive([&] { return app.item(QStringLiteral("home-work-card-1")) != nullptr; }));
            QVERIFY(app.drive([&] { return app.idle(); }));
            first = app.item(QStringLiteral("home-work-card-0"));
            second = app.item(QStringLiteral("home-work-card-1"));
            firstKey = first->parentItem()->property("key").toString();
            secondKey = second->parentItem()->property("key").toString();
        }
        const QString firstPath = detailPathOfKey(firstKey);
        QVERIFY(!firstPath.isEmpty() && firstKey != secondKey);
        StandinFault slow;
        slow.delay = 800ms;
        app.server.faults().push("GET", firstPath, slow);
        app.click(first);
        QVERIFY(app.drive([&] { return app.count("GET", firstPath) == 1; }, 50ms));
        app.click(second);
        QVERIFY(app.drive([&] { return app.detail()->view() != nullptr; }, 50ms));
        QCOMPARE(app.detail()->view()->work().workRef.toString(), secondKey);
        const QPointer<InspirationDetailViewModel> shown = app.detail()->view();
        // The earlier press's answer lands only now.
        app.serverClock.advance(800ms);
        QVERIFY(app.drive([&] { return app.idle(); }, 100ms));
        app.drive([] { return false; }, 100ms, 12);
        QVERIFY(shown);
        QVERIFY(app.detail()->view() == shown.data());
        QCOMPARE(app.detail()->view()->work().workRef.toString(), secondKey);
    }

    // Numbers from the service beyond any calendar, as the detail dialog meets them: an official episode of 1e16
    // seconds fails the work's detail (the press shows its failure and opens nothing), a play token expiring at
    // 1e16 fails the episode's playback (the dialog shows its playback error), and one expiring at the calendar's
    // end plays with its renewal scheduled.
    void farNumbersFromTheServiceOpenSafely_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("episode of 1e16 s") << "durationSeconds" << qint64(10'000'000'000'000'000LL) << "toast";
        QTest::newRow("token expiring at 1e16") << "expiresAt" << qint64(10'000'000'000'000'000LL) << "error";
        QTest::newRow("token expiring at the calendar's end") << "expiresAt" << serviceTimeLimitSeconds << "plays";
    }
    void farNumbersFromTheServiceOpenSafely() {
        QFETCH(QString, field);
        QFETCH(qint64, value);
        QFETCH(QString, outcome);
        using Json = nlohmann::ordered_json;
        GalleryApp app;
        app.openGallery();
        app.recordToasts();
        QQuickItem* card = app.item(QStringLiteral("inspiration-card-0"));
        const QString key = card->parentItem()->property("key").toString();
        QCOMPARE(key, QStringLiteral("official:1"));
        const QString detailPath = detailPathOfKey(key);
        // The stand-in's first episode of "official:1".
        const QString tokenPath = detailPath + QStringLiteral("/episodes/500101/play-token");
        const auto envelope = [](Json data) {
            return QByteArray::fromStdString(
                Json{{"code", 0}, {"message", "success"}, {"data", std::move(data)}, {"timestamp", 1760000000}}.dump());
        };
        StandinFault far;
        if (field == QLatin1String("durationSeconds")) {
            Json episode{{"episodeNumber", 1},
                         {"durationSeconds", value},
                         {"episodeId", 500101},
                         {"width", 720},
                         {"height", 1280}};
            far.jsonBody = envelope(Json{{"id", 1},
                                         {"title", "远方"},
                                         {"authorName", "墨舟官方"},
                                         {"coverUrl", ""},
                                         {"description", "很长的一集"},
                                         {"viewCount", 1},
                                         {"forkCount", 1},
                                         {"publishedAt", 1760000000},
                                         {"totalEpisodeCount", 1},
                                         {"totalDurationSeconds", 60},
                                         {"forkable", true},
                                         {"episodes", Json::array({episode})}});
            app.server.faults().push("GET", detailPath, far);
        } else {
            far.jsonBody =
                envelope(Json{{"episodeId", 500101},
                              {"url", (app.server.baseUrl() + QStringLiteral("/standin/videos/far.mp4")).toStdString()},
                              {"expiresAt", value},
                              {"durationSeconds", 60},
                              {"width", 720},
                              {"height", 1280}});
            app.server.faults().push("POST", tokenPath, far);
        }
        app.click(card);
        if (outcome == QLatin1String("toast")) {
            QVERIFY(app.drive([&] { return !app.toasts.isEmpty() && app.idle(); }));
            QVERIFY(!app.detail()->view());
            QCOMPARE(app.count("GET", detailPath), 1);
            return;
        }
        QVERIFY(app.drive([&] { return app.detail()->view() != nullptr; }));
        InspirationDetailViewModel* view = app.detail()->view();
        QVERIFY(app.drive([&] { return app.idle() && (view->videoReady() || !view->playbackError().isEmpty()); }));
        QCOMPARE(app.count("POST", tokenPath), 1);
        if (outcome == QLatin1String("error")) {
            QVERIFY(app.drive(
                [&] { return app.overlayItem(QStringLiteral("inspiration-detail-playback-error")) != nullptr; }, 50ms));
            QCOMPARE(view->playbackError(), InspirationDetailViewModel::playbackErrorText);
            QVERIFY(!view->videoReady());
            QVERIFY(!view->replayScheduled());
        } else {
            QVERIFY(view->videoReady());
            QVERIFY(view->playbackError().isEmpty());
            QVERIFY(view->replayScheduled());
            QCOMPARE(app.played->size(), 1);
        }
        QVERIFY(app.toasts.isEmpty());
    }

    // Every card whose picture fails to load shows its placeholder, on each screen that shows cards (the pictures
    // fail from the app's start, so that the home shown first loads none of them either).
    void aCardWhosePictureFailsShowsItsPlaceholder_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("home") << "/"
                              << "home-work-card-0"
                              << "home-work-cover-placeholder";
        QTest::newRow("gallery") << "/commercial"
                                 << "inspiration-card-13"
                                 << "inspiration-card-cover-placeholder";
        QTest::newRow("my dramas") << "/my-dramas"
                                   << "drama-work-card-"
                                   << "drama-cover-placeholder";
        QTest::newRow("script step") << "workbench"
                                     << "workbench-inspiration-card-"
                                     << "workbench-inspiration-cover-placeholder";
    }
    void aCardWhosePictureFailsShowsItsPlaceholder() {
        QFETCH(QString, screen);
        QFETCH(QString, card);
        QFETCH(QString, placeholder);
        GalleryApp app(StandinWorkbench::demoMobile(), {},
                       [](StandinServer& server) { standinBreakInspirationImages(server, true); });
        if (screen == QLatin1String("workbench"))
            app.open(std::nullopt);
        else
            app.router()->go(screen);
        // A card with a picture to load (a drama without a cover shows the placeholder anyway).
        const auto cardItem = [&]() -> QQuickItem* {
            QQuickItem* hit = nullptr;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (hit || !item->isVisible())
                    return;
                const QVariant cover = item->property("coverUrl");
                if (item->objectName().startsWith(card) && (!cover.isValid() || !cover.toString().isEmpty())) {
                    hit = item;
                    return;
                }
                for (QQuickItem* child : item->childItems())
                    walk(child);
            };
            walk(app.window()->contentItem());
            return hit;
        };
        const auto shown = [&] {
            QQuickItem* found = cardItem();
            return found && findIn(found, placeholder) != nullptr;
        };
        QVERIFY(app.drive([&] { return cardItem() != nullptr && app.idle(); }));
        QVERIFY2(app.drive(shown, 50ms), qPrintable(card));
        // The placeholder stands for a picture that failed: its image has an address, and the stand-in refused it.
        QQuickItem* image = findIn(cardItem(), placeholder);
        while (image && !image->property("showsFallback").isValid())
            image = image->parentItem();
        QVERIFY(image);
        const QUrl address(image->property("url").toString());
        QVERIFY2(!address.isEmpty(), qPrintable(card));
        constexpr int imageError = 3; // Image.Error
        QCOMPARE(image->property("status").toInt(), imageError);
        QVERIFY(app.count("GET", address.path()) >= 1);
        app.screenshot(
            QStringLiteral("broken-pictures-%1.png").arg(QString(QTest::currentDataTag()).replace(' ', '-')));
    }

    // Titles and creator names of published works are other users' text: shaped like HTML they show as typed on
    // every screen that shows them and fetch nothing.
    void worksTextShowsAsTyped_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("creator");
        const QString image = QStringLiteral("<img src=\"%1/standin/probe/title.png\">");
        const QString avatar = QStringLiteral("<img src=\"%1/standin/probe/creator.png\">林间");
        const QString bold = QStringLiteral("雾港<b>来信</b>");
        for (const char* screen : {"home", "gallery", "detail", "script step", "workbench after a fork"}) {
            QTest::addRow("%s image", screen) << screen << image << avatar;
            QTest::addRow("%s bold", screen) << screen << bold << avatar;
        }
    }
    void worksTextShowsAsTyped() {
        QFETCH(QString, screen);
        QFETCH(QString, title);
        QFETCH(QString, creator);
        QString typedTitle;
        QString typedCreator;
        GalleryApp app(kPhone, {}, [&](StandinServer& server) {
            typedTitle = title.contains(QLatin1String("%1")) ? title.arg(server.baseUrl()) : title;
            typedCreator = creator.arg(server.baseUrl());
            standinRenameInspiration(server, QStringLiteral("official:1"), typedTitle, typedCreator);
        });
        // Every text item of the window and its overlay that shows `text`.
        const auto showing = [&](const QString& text) {
            QList<QQuickItem*> found;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (item->inherits("QQuickText") && item->isVisible() && item->property("text").toString() == text)
                    found.append(item);
                for (QQuickItem* child : item->childItems())
                    walk(child);
            };
            walk(app.window()->contentItem()->parentItem() ? app.window()->contentItem()->parentItem()
                                                           : app.window()->contentItem());
            return found;
        };
        if (screen == QLatin1String("home"))
            app.router()->go(QStringLiteral("/"));
        else if (screen == QLatin1String("script step"))
            app.open(std::nullopt);
        else
            app.openGallery();
        const bool fork = screen == QLatin1String("workbench after a fork");
        if (screen == QLatin1String("detail") || fork) {
            app.openCard(0);
            QCOMPARE(app.detail()->view()->work().workRef.toString(), QStringLiteral("official:1"));
        }
        if (fork) {
            // The forked project takes the work's title, which its author typed: the workbench header shows it.
            app.click(app.overlayItem(QStringLiteral("inspiration-detail-fork")));
            QVERIFY(app.drive([&] {
                return app.page() && app.page()->phase() == QLatin1String("ready") && app.page()->controller() &&
                       app.page()->controller()->state().projectTitle == typedTitle && app.idle();
            }));
        }
        QVERIFY(app.drive([&] { return !showing(typedTitle).isEmpty() && app.idle(); }));
        const bool withCreator = screen != QLatin1String("home") && !fork;
        if (withCreator)
            QVERIFY(app.drive([&] { return !showing(typedCreator).isEmpty(); }, 50ms));
        for (const QString& text : withCreator ? QStringList{typedTitle, typedCreator} : QStringList{typedTitle})
            for (QQuickItem* label : showing(text))
                QVERIFY2(label->property("textFormat").toInt() == int(Qt::PlainText),
                         qPrintable(label->objectName() + QLatin1Char(' ') + text));
        app.settle([] { return false; });
        QCOMPARE(app.count("GET", QStringLiteral("/standin/probe/title.png")), 0);
        QCOMPARE(app.count("GET", QStringLiteral("/standin/probe/creator.png")), 0);
    }

    // The episode on screen has its play control and a readout of the player's own time: it pauses and plays, and
    // an episode that ended plays again from its start.
    void theEpisodeHasPlayControls() {
        GalleryApp app;
        InspirationDetailViewModel* view = app.openFirstWork();
        FakeVideoController* video = app.playingVideo(view);
        QVERIFY(video);
        QQuickItem* toggle = app.overlayItem(QStringLiteral("inspiration-detail-play-toggle"));
        QQuickItem* time = app.overlayItem(QStringLiteral("inspiration-detail-time"));
        QVERIFY(toggle && time);
        QCOMPARE(time->property("text").toString(), QStringLiteral("0:00 / 0:05"));
        video->advance(3s);
        QCOMPARE(time->property("text").toString(), QStringLiteral("0:03 / 0:05"));
        app.click(toggle);
        QVERIFY(app.drive([&] { return !video->state().playing; }, 50ms));
        app.click(toggle);
        QVERIFY(app.drive([&] { return video->state().playing; }, 50ms));
        video->finish();
        QCOMPARE(time->property("text").toString(), QStringLiteral("0:05 / 0:05"));
        app.click(toggle);
        QVERIFY(app.drive([&] { return video->state().playing; }, 50ms));
        QCOMPARE(video->state().position, std::chrono::microseconds(0));
        QCOMPARE(time->property("text").toString(), QStringLiteral("0:00 / 0:05"));
        app.screenshot(QStringLiteral("inspiration-detail-controls-1280x800.png"));
    }

    // A renewed play token takes the episode up where it was: the new player starts at the old position, playing
    // when the old one played and paused when it was paused.
    // A renewal that fails shows the playback error; once the service answers again the reload resumes the same way.
    void aRenewedTokenResumesWhereItWas_data() {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("failedFirst");
        QTest::newRow("playing") << true << false;
        QTest::newRow("paused") << false << false;
        QTest::newRow("playing, after a failed renewal") << true << true;
        QTest::newRow("paused, after a failed renewal") << false << true;
    }
    void aRenewedTokenResumesWhereItWas() {
        QFETCH(bool, playing);
        QFETCH(bool, failedFirst);
        GalleryApp app;
        standinSetInspirationTokenLifetime(app.server, 60, app.clock.nowMsSinceEpoch() / 1000);
        InspirationDetailViewModel* view = app.openFirstWork();
        FakeVideoController* before = app.playingVideo(view);
        QVERIFY(before);
        before->advance(2s);
        if (!playing) {
            QQuickItem* toggle = app.overlayItem(QStringLiteral("inspiration-detail-play-toggle"));
            QVERIFY(toggle);
            app.click(toggle);
            QVERIFY(app.drive([&] { return !before->state().playing; }, 50ms));
        }
        processEvents();
        QVERIFY(view->replayScheduled());
        const int played = app.played->size();
        const QString tokenPath = detailPathOfKey(view->work().workRef.toString()) +
                                  QStringLiteral("/episodes/%1/play-token").arg(view->work().episodes.first().id);
        if (failedFirst) {
            StandinFault dropped;
            dropped.dropConnection = true;
            app.server.faults().push("POST", tokenPath, dropped, 1000);
        }
        // The renewal's answer is held while the old player goes on (only while playing: a paused one stays put).
        StandinFault held;
        held.delay = 1s;
        const auto holdNextRenewal = [&] {
            app.server.faults().clear();
            app.server.faults().push("POST", tokenPath, held);
        };
        if (!failedFirst)
            holdNextRenewal();
        int asked = app.count("POST", tokenPath);
        app.clock.advance(31s);
        if (failedFirst) {
            QVERIFY(app.drive([&] { return !view->playbackError().isEmpty() && app.idle(); }));
            holdNextRenewal();
            asked = int(app.server.requestLog().matching("POST", tokenPath).size());
            app.clock.advance(2 * ReachabilityReload::longestGap);
            const HttpResponse answered =
                await(app.scope().read(apiClientProvider)->get(QStringLiteral("/api/mobile/user/balance")));
            QVERIFY(answered.statusCode > 0);
        }
        QVERIFY(app.drive([&] { return app.server.requestLog().matching("POST", tokenPath).size() > asked; }, 50ms));
        const auto reached = playing ? std::chrono::microseconds(4s) : std::chrono::microseconds(2s);
        if (playing)
            before->advance(2s);
        QCOMPARE(before->state().position, reached);
        QCOMPARE(app.played->size(), played);
        app.serverClock.advance(1s);
        QVERIFY(app.drive(
            [&] { return app.played->size() == played + 1 && view->videoReady() && view->video() != before; }, 50ms));
        auto* after = dynamic_cast<FakeVideoController*>(view->video());
        QVERIFY(after);
        QVERIFY(app.drive([&] { return app.idle(); }, 50ms));
        QCOMPARE(after->state().position, reached);
        QCOMPARE(after->state().playing, playing);
    }

    // A play token living no longer than the renewal's lead is renewed right away, and the episode goes on where it
    // was; a renewal answered by another such token asks no further one.
    void aShortLivedTokenIsRenewedAtOnceAndOnce() {
        GalleryApp app;
        standinSetInspirationTokenLifetime(app.server, 20, app.clock.nowMsSinceEpoch() / 1000);
        InspirationDetailViewModel* view = app.openFirstWork();
        QVERIFY(view);
        const QString tokenPath = detailPathOfKey(view->work().workRef.toString()) +
                                  QStringLiteral("/episodes/%1/play-token").arg(view->work().episodes.first().id);
        QVERIFY(app.drive([&] { return app.count("POST", tokenPath) == 2 && view->videoReady() && app.idle(); }, 50ms));
        QCOMPARE(app.played->size(), 2);
        app.settle([] { return false; });
        QCOMPARE(app.count("POST", tokenPath), 2);
        QVERIFY(!view->replayScheduled());
        QVERIFY(view->playbackError().isEmpty());
    }

    // A search that matches nothing shows the empty view with its hint; opening a card whose detail fails shows the
    // user-facing failure as a toast and no dialog, and while the detail loads the card shows its progress and a
    // further press of it asks nothing more.
    void noMatchAndAFailedOpen() {
        GalleryApp app;
        app.openGallery();
        app.recordToasts();
        QQuickItem* card = app.item(QStringLiteral("inspiration-card-0"));
        const QString detailPath = detailPathOf(card);
        const QString otherPath = detailPathOf(app.item(QStringLiteral("inspiration-card-1")));
        QVERIFY(!detailPath.isEmpty() && !otherPath.isEmpty() && otherPath != detailPath);
        // The first answer is held until the press on the other card is made; the retries fail at once.
        StandinFault down;
        down.status = 500;
        StandinFault heldDown = down;
        heldDown.delay = 300ms;
        app.server.faults().push("GET", detailPath, heldDown);
        app.server.faults().push("GET", detailPath, down, 3);
        app.click(card);
        QVERIFY(app.drive([&] { return app.count("GET", detailPath) == 1; }, 50ms));
        QVERIFY(findIn(card, QStringLiteral("inspiration-card-opening")));
        // A second press of the card that loads asks nothing more.
        app.click(card);
        processEvents();
        app.serverClock.advance(300ms);
        QVERIFY(app.drive([&] { return !app.toasts.isEmpty(); }));
        QCOMPARE(app.toasts, QStringList{QStringLiteral("发生异常，请稍后重试")});
        QVERIFY(!app.detail()->view());
        QVERIFY(!findIn(card, QStringLiteral("inspiration-card-opening")));
        QCOMPARE(app.count("GET", otherPath), 0);

        QQuickItem* field = app.item(QStringLiteral("inspiration-search-field"));
        app.click(field);
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("  没有这样的作品 "));
        QCoreApplication::sendEvent(app.window()->activeFocusItem(), &typed);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("inspiration-empty")) != nullptr; }));
        QQuickItem* empty = app.item(QStringLiteral("inspiration-empty"));
        QCOMPARE(empty->property("title").toString(), QStringLiteral("暂无灵感"));
        QCOMPARE(empty->property("description").toString(), QStringLiteral("换个关键词试试"));
        QVERIFY(!app.item(QStringLiteral("inspiration-card-0")));
    }

    // A failed fork shows the user-facing failure as a toast over the dialog, which stays open with its button free
    // again; the next press sends a new fork, which opens the project.
    void aFailedForkKeepsTheDialog() {
        GalleryApp app;
        InspirationDetailViewModel* view = app.openFirstWork();
        app.recordToasts();
        const QString forkPath = forkPathOf(view->work());
        const QString location = app.router()->currentLocation();
        StandinFault down;
        down.status = 500;
        app.server.faults().push("POST", forkPath, down, 4);
        app.click(app.overlayItem(QStringLiteral("inspiration-detail-fork")));
        QVERIFY(app.drive([&] { return !app.toasts.isEmpty(); }));
        QCOMPARE(app.toasts, QStringList{QStringLiteral("发生异常，请稍后重试")});
        QCOMPARE(app.detail()->view(), view);
        QVERIFY(!view->forking());
        QCOMPARE(app.router()->currentLocation(), location);
        const int failed = app.count("POST", forkPath);
        QVERIFY(failed >= 1);
        app.server.faults().clear();
        app.click(app.overlayItem(QStringLiteral("inspiration-detail-fork")));
        QVERIFY(app.drive([&] { return app.router()->currentLocation().startsWith(QLatin1String("/mv-maker")); }));
        QCOMPARE(app.count("POST", forkPath), failed + 1);
        QVERIFY(!app.detail()->view());
    }

    // A signed-out user's "复刻工程" opens the sign-in dialog first; the fork goes out only after the sign-in and then
    // opens the new project.
    void aSignedOutForkSignsInFirst() {
        GalleryApp app{QString()};
        QVERIFY(!app.signedIn());
        app.openGallery();
        app.openCard(0);
        const QString forkPath = forkPathOf(app.detail()->view()->work());
        QQuickItem* fork = app.overlayItem(QStringLiteral("inspiration-detail-fork"));
        QVERIFY(fork);
        app.click(fork);
        auto login = app.scope().read(loginDialogHostProvider);
        QVERIFY(app.drive([&] { return login->isOpen(); }));
        QCOMPARE(app.count("POST", forkPath), 0);
        SmsLoginFormController* form = login->form();
        QVERIFY(app.drive([&] { return form->consent()->isLoaded(); }));
        form->setConsentAccepted(true);
        form->phone()->setText(kPhone);
        await(form->sendCode());
        form->code()->setText(lastSmsCode(app.console));
        await(form->submit());
        QVERIFY(app.drive([&] { return app.router()->currentLocation().startsWith(QLatin1String("/mv-maker")); }));
        QVERIFY(app.signedIn());
        QVERIFY(!login->isOpen());
        QVERIFY(!app.detail()->view());
        QCOMPARE(app.count("POST", forkPath), 1);
    }

    // Escape closes the detail dialog and its player goes with it; Tab walks the gallery from the search field through
    // the cards in their order, and the dialog's episodes, fork button and close button, each with its focus ring.
    void theKeyboardWalksTheGalleryAndTheDetail() {
        GalleryApp app;
        app.openGallery();
        QQuickItem* field = app.item(QStringLiteral("inspiration-search-field"));
        app.click(field);
        QVERIFY(app.window()->activeFocusItem());
        const auto focusedCard = [&]() -> QString {
            for (QQuickItem* at = app.window()->activeFocusItem(); at; at = at->parentItem()) {
                if (at->objectName().startsWith(QLatin1String("inspiration-card-")))
                    return at->objectName();
            }
            return QString();
        };
        QTest::keyClick(app.window(), Qt::Key_Tab);
        processEvents();
        QCOMPARE(focusedCard(), QStringLiteral("inspiration-card-0"));
        QTest::keyClick(app.window(), Qt::Key_Tab);
        processEvents();
        QCOMPARE(focusedCard(), QStringLiteral("inspiration-card-1"));
        QVERIFY(app.window()->activeFocusItem()->property("visualFocus").toBool());
        // Enter opens the focused card.
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.drive([&] { return app.detail()->view() != nullptr; }));
        InspirationDetailViewModel* view = app.detail()->view();
        QCOMPARE(view->work().title, app.item(QStringLiteral("inspiration-card-1"))->property("title").toString());
        QVERIFY(app.drive([&] { return view->videoReady(); }));

        QStringList walked;
        for (int step = 0; step < 12; ++step) {
            QTest::keyClick(app.window(), Qt::Key_Tab);
            processEvents();
            QQuickItem* focused = app.window()->activeFocusItem();
            QVERIFY(focused);
            if (walked.contains(focused->objectName()))
                break;
            walked << focused->objectName();
        }
        QVERIFY2(walked.contains(QStringLiteral("inspiration-detail-desktop-episode-0")), qPrintable(walked.join(',')));
        QVERIFY2(walked.contains(QStringLiteral("inspiration-detail-fork")), qPrintable(walked.join(',')));
        QVERIFY2(walked.contains(QStringLiteral("inspiration-detail-close")), qPrintable(walked.join(',')));
        QVERIFY2(walked.indexOf(QStringLiteral("inspiration-detail-desktop-episode-0")) <
                     walked.indexOf(QStringLiteral("inspiration-detail-fork")),
                 qPrintable(walked.join(',')));

        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&] { return !app.detail()->view(); }));
        QVERIFY(!app.overlayItem(QStringLiteral("inspiration-detail-desktop")));
    }

    // The page shows the list state it watches, whoever gives it: replaced in the scope, a loading state shows the
    // spinner, an error its message and "重试" (which refreshes the app's own list), an error that kept works
    // those works, and an empty list the empty view without the hint.
    void thePageShowsTheListState_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("shown");
        QTest::newRow("loading") << "loading" << 0 << "inspiration-loading";
        QTest::newRow("error") << "error" << 0 << "inspiration-error";
        QTest::newRow("error keeping works") << "error" << 2 << "inspiration-card-1";
        QTest::newRow("empty") << "data" << 0 << "inspiration-empty";
        QTest::newRow("idle") << "idle" << 0 << "inspiration-empty";
    }
    void thePageShowsTheListState() {
        QFETCH(QString, kind);
        QFETCH(int, kept);
        QFETCH(QString, shown);
        QList<InspirationWork> works;
        for (int n = 1; n <= kept; ++n) {
            InspirationWork work;
            work.key = QString::number(n);
            work.workRef = InspirationWorkRef{InspirationSource::userPublish, n};
            work.title = QStringLiteral("留下的作品 %1").arg(n);
            work.creatorName = QStringLiteral("创作者");
            works.append(work);
        }
        const QString message = QStringLiteral("网络不给力，请稍后重试");
        std::optional<QList<InspirationWork>> previous;
        if (kept > 0)
            previous = works;
        InspirationListState state;
        if (kind == QLatin1String("loading"))
            state = InspirationListState::loading();
        else if (kind == QLatin1String("error"))
            state = InspirationListState::error(message, previous);
        else if (kind == QLatin1String("data"))
            state = InspirationListState::data(works);
        std::vector<Override> extra;
        extra.push_back(inspirationsListStateProvider.overrideWithValue(state));
        GalleryApp app(kPhone, std::move(extra));
        app.router()->go(QStringLiteral("/commercial"));
        QVERIFY(app.drive([&] { return app.item(shown) != nullptr; }));
        QQuickItem* grid = app.item(QStringLiteral("inspiration-grid"));
        QCOMPARE(grid->property("count").toInt(), kept);
        for (const QString& other : {QStringLiteral("inspiration-loading"), QStringLiteral("inspiration-error"),
                                     QStringLiteral("inspiration-empty")}) {
            if (other != shown)
                QVERIFY2(!app.item(other), qPrintable(other));
        }
        if (shown == QLatin1String("inspiration-empty"))
            QCOMPARE(app.item(shown)->property("description").toString(), QString());
        if (shown != QLatin1String("inspiration-error"))
            return;
        QQuickItem* error = app.item(shown);
        QCOMPARE(findIn(error, QStringLiteral("app-status-title"))->property("text").toString(), message);
        // The home the app opened on has fetched its first page; the retry asks the list itself once.
        QVERIFY(app.drive([&] { return app.idle(); }));
        const int listed = app.count("GET", kGalleryList);
        app.click(findIn(error, QStringLiteral("app-status-action")));
        QVERIFY(app.drive([&] { return app.count("GET", kGalleryList) == listed + 1; }));
        QVERIFY(app.drive([&] { return app.idle(); }));
        QCOMPARE(app.count("GET", kGalleryList), listed + 1);
    }

    // A new first page that fails (the one "加载失败，重试" asks once the service expired the query snapshot) keeps
    // the works on screen without the body's spinner or the error view, and the state keeps them as the error's
    // previous value; two in a row as well: an error keeps the last list it had. The grid does not stop in silence:
    // at its end it still offers "加载失败，重试", which asks for a new first page, and scrolling pages on from there.
    void aFailedRefreshKeepsTheWorks() {
        GalleryApp app;
        app.openGallery();
        QQuickItem* grid = app.item(QStringLiteral("inspiration-grid"));
        QCOMPARE(grid->property("count").toInt(), 20);
        const auto retryShown = [&] { return app.item(QStringLiteral("inspiration-load-more-retry")) != nullptr; };
        // Scrolled to its end, the gallery asks its next page with the snapshot the service no longer serves.
        standinExpireInspirationSnapshots(app.server);
        app.scrollToEnd(grid);
        QVERIFY(app.drive([&] { return retryShown() && app.idle(); }, 50ms));
        QVERIFY(app.scope().read(inspirationsListStateProvider).isData());
        // Each new first page's first answer is held until its in-between state is checked; its retries fail at once.
        StandinFault down;
        down.status = 500;
        StandinFault heldDown = down;
        heldDown.delay = 200ms;
        for (int failure = 1; failure <= 2; ++failure) {
            app.server.faults().clear();
            app.server.faults().push("GET", kGalleryList, heldDown);
            app.server.faults().push("GET", kGalleryList, down, 3);
            const int listed = app.count("GET", kGalleryList);
            QVERIFY(retryShown());
            app.click(app.item(QStringLiteral("inspiration-load-more-retry")));
            QVERIFY(app.drive([&] { return app.count("GET", kGalleryList) > listed; }, 50ms));
            QVERIFY(lastListQuery(app.server, QStringLiteral("querySnapshotId")).isEmpty());
            QVERIFY(!app.item(QStringLiteral("inspiration-loading")));
            app.serverClock.advance(200ms);
            // The state was an error already before the second: the shown retry tells this one's end.
            QVERIFY(app.drive([&] {
                return retryShown() && app.idle() && app.scope().read(inspirationsListStateProvider).isError();
            }));
            const InspirationListState failed = app.scope().read(inspirationsListStateProvider);
            QCOMPARE(failed.value.value_or(QList<InspirationWork>()).size(), 20);
            QCOMPARE(grid->property("count").toInt(), 20);
            QVERIFY(!app.item(QStringLiteral("inspiration-body-state")));
        }
        app.server.faults().clear();
        const int listed = app.count("GET", kGalleryList);
        app.scrollToEnd(grid);
        QVERIFY(app.drive([&] { return retryShown(); }, 50ms));
        // Scrolling there asks nothing: only the button does.
        QCOMPARE(app.count("GET", kGalleryList), listed);
        app.click(app.item(QStringLiteral("inspiration-load-more-retry")));
        QVERIFY(app.drive([&] { return app.scope().read(inspirationsListStateProvider).isData() && app.idle(); }));
        QCOMPARE(app.count("GET", kGalleryList), listed + 1);
        QVERIFY(lastListQuery(app.server, QStringLiteral("querySnapshotId")).isEmpty());
        QCOMPARE(grid->property("count").toInt(), 20);
        app.scrollToEnd(grid);
        QVERIFY(app.drive([&] { return grid->property("count").toInt() == 40 && app.idle(); }));
    }

    // A card's cover in the gallery and in the script step's gallery is decoded at the size the card shows it, not at
    // the served 640x360.
    void aCardsCoverIsDecodedAtItsShownSize_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("width");
        QTest::newRow("gallery 1280") << "gallery" << 1280;
        QTest::newRow("gallery 390") << "gallery" << 390;
        QTest::newRow("script step 1280") << "script" << 1280;
    }
    void aCardsCoverIsDecodedAtItsShownSize() {
        QFETCH(QString, screen);
        QFETCH(int, width);
        GalleryApp app;
        app.window()->setMinimumWidth(0);
        app.window()->resize(width, 844);
        QVERIFY(waitFor([&] { return app.window()->width() == width; }));
        QQuickItem* cover = nullptr;
        if (screen == QLatin1String("gallery")) {
            app.openGallery();
            cover =
                findIn(app.item(QStringLiteral("inspiration-card-0")), QStringLiteral("inspiration-card-cover-scale"));
        } else {
            app.open(std::nullopt);
            QVERIFY(app.drive([&] { return !app.scriptCards().isEmpty(); }));
            cover = app.scriptCards().first();
        }
        QVERIFY(cover);
        QQuickItem* picture = findIn(cover, QStringLiteral("app-image-picture"), false);
        QVERIFY(picture);
        const qreal ratio = app.window()->devicePixelRatio();
        QVERIFY2(app.drive([&] { return decodedAtShownSize(picture, QSize(640, 360), ratio).isEmpty(); }, 50ms),
                 qPrintable(decodedAtShownSize(picture, QSize(640, 360), ratio)));
        QCOMPARE(picture->property("status").toInt(), 1); // Image.Ready
    }

    // A card's cover follows the card's rounded top corners: the corner pixel shows the page behind the card, the
    // cover shows inside.
    void aCardsCoverFollowsItsRoundedFrame() {
        GalleryApp app;
        app.openGallery();
        QQuickItem* card = app.item(QStringLiteral("inspiration-card-0"));
        QVERIFY(card);
        const auto coverShown = [&] {
            QQuickItem* scale = findIn(card, QStringLiteral("inspiration-card-cover-scale"));
            const auto pictures =
                scale ? scale->findChildren<QQuickItem*>(QStringLiteral("app-image-picture")) : QList<QQuickItem*>();
            return !pictures.isEmpty() && pictures.first()->property("status").toInt() == 1;
        };
        QVERIFY(app.drive(coverShown, 50ms));
        processEvents();
        const QImage shot = app.window()->grabWindow();
        const QPointF origin = card->mapToScene(QPointF(0, 0));
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
                   std::abs(a.blue() - b.blue()) < 8;
        };
        const QColor page = shot.pixelColor((origin + QPointF(-4, 40)).toPoint());
        const QColor corner = shot.pixelColor((origin + QPointF(1, 1)).toPoint());
        const QColor otherCorner = shot.pixelColor((origin + QPointF(card->width() - 2, 1)).toPoint());
        const QColor cover = shot.pixelColor((origin + QPointF(card->width() / 2, 20)).toPoint());
        QVERIFY2(near(corner, page), qPrintable(corner.name() + QLatin1Char(' ') + page.name()));
        QVERIFY2(near(otherCorner, page), qPrintable(otherCorner.name()));
        QVERIFY2(!near(cover, page), qPrintable(cover.name()));
    }

    // The script step's gallery shows the works of a first page; once the service has expired its query snapshot,
    // a further page fails and "加载失败，重试" asks for a new first page (a new snapshot) instead of sending the
    // stale one again; once that snapshot expires in turn, the retry asks the service for a first page again.
    void theScriptStepShowsTheGallery() {
        GalleryApp app;
        app.open(std::nullopt);
        const auto cardShown = [&] {
            QQuickItem* wrap = app.item(QStringLiteral("workbench-inspiration-wrap"));
            return wrap && findIn(wrap, [](const QString& name) {
                               return name.startsWith(QLatin1String("workbench-inspiration-card-"));
                           }) != nullptr;
        };
        QVERIFY(app.drive(cardShown));
        QVERIFY(app.drive([&] { return app.idle(); }));
        auto gallery = app.scope().read(inspirationsPageControllerProvider);
        QVERIFY(gallery);
        QCOMPARE(gallery->items().size(), 20);
        standinExpireInspirationSnapshots(app.server);
        // The step scrolled to its end, near the gallery's end.
        const auto scrollToEndOnly = [&] {
            for (QQuickItem* up = app.item(QStringLiteral("workbench-inspiration-wrap")); up; up = up->parentItem())
                if (up->inherits("QQuickFlickable")) {
                    up->setProperty("contentY", 0);
                    up->setProperty("contentY",
                                    std::max<qreal>(0, up->property("contentHeight").toReal() - up->height()));
                }
        };
        const auto scrollToEnd = [&] {
            scrollToEndOnly();
            processEvents();
        };
        // A page's rows are laid out at a later frame, on a loaded machine after the scroll that was to reach them:
        // the step is scrolled to its end again at each turn until the retry shows.
        const auto retryShownAtTheEnd = [&] {
            if (app.item(QStringLiteral("workbench-script-inspiration-grid-more-retry")))
                return true;
            scrollToEndOnly();
            return false;
        };
        scrollToEnd();
        QVERIFY(app.drive(retryShownAtTheEnd));
        const int listed = app.count("GET", kGalleryList);
        QQuickItem* retry = app.item(QStringLiteral("workbench-script-inspiration-grid-more-retry"));
        // The step scrolled to its end, where the button is.
        for (QQuickItem* up = retry; up; up = up->parentItem())
            if (up->inherits("QQuickFlickable"))
                up->setProperty("contentY", std::max<qreal>(0, up->property("contentHeight").toReal() - up->height()));
        processEvents();
        QVERIFY(app.drive([&] { return isInSight(retry); }));
        // Scrolling there asks nothing: only the button does.
        QVERIFY(app.drive([&] { return app.idle(); }));
        QCOMPARE(app.count("GET", kGalleryList), listed);
        // The press asks a first page; the grid, still scrolled to its end, may then ask the next one by itself
        // (whether it is still at its end when the page lands depends on the frames a loaded machine draws).
        const auto pressAsksAFirstPage = [&](QQuickItem* button) {
            const int before = app.count("GET", kGalleryList);
            app.click(button);
            if (!app.drive([&] { return app.idle() && !gallery->loading(); }))
                return false;
            const QList<StandinRequest> lists = app.server.requestLog().matching("GET", kGalleryList);
            // One first page, then continuations only.
            for (qsizetype i = before + 1; i < lists.size(); ++i)
                if (lists.at(i).query.queryItemValue(QStringLiteral("querySnapshotId")).isEmpty())
                    return false;
            return lists.size() > before &&
                   lists.at(before).query.queryItemValue(QStringLiteral("querySnapshotId")).isEmpty() &&
                   !gallery->loadMoreError() && gallery->items().size() >= 20 &&
                   !app.item(QStringLiteral("workbench-script-inspiration-grid-more-retry"));
        };
        QVERIFY(pressAsksAFirstPage(retry));
        // The new snapshot continues.
        scrollToEnd();
        QVERIFY(app.drive([&] { return app.idle() && gallery->items().size() >= 40; }));
        QVERIFY(cardShown());
        // The new snapshot expires in turn: the retry shown under the cards asks the service for a first page again.
        standinExpireInspirationSnapshots(app.server);
        const int continued = app.count("GET", kGalleryList);
        scrollToEnd();
        QVERIFY(app.drive([&] { return retryShownAtTheEnd() && app.idle(); }));
        QVERIFY(app.count("GET", kGalleryList) > continued);
        retry = app.item(QStringLiteral("workbench-script-inspiration-grid-more-retry"));
        app.bringIntoSight(retry);
        QVERIFY(app.drive([&] { return isInSight(retry); }));
        QVERIFY(pressAsksAFirstPage(retry));
    }

    // The script step's gallery scrolled to its second page; the third fails on a fault of the service: the cards
    // of the first two pages stay and "加载失败，重试" asks for that third page again, with the same snapshot.
    void aFailedLaterPageOfTheScriptGalleryIsAskedAgain() {
        GalleryApp app;
        app.open(std::nullopt);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-inspiration-wrap")) && app.idle(); }));
        auto gallery = app.scope().read(inspirationsPageControllerProvider);
        QVERIFY(gallery);
        QVERIFY(app.drive([&] { return app.idle() && gallery->items().size() == 20; }));
        const auto scrollToEnd = [&] {
            for (QQuickItem* up = app.item(QStringLiteral("workbench-inspiration-wrap")); up; up = up->parentItem())
                if (up->inherits("QQuickFlickable")) {
                    up->setProperty("contentY", 0);
                    up->setProperty("contentY",
                                    std::max<qreal>(0, up->property("contentHeight").toReal() - up->height()));
                }
            processEvents();
        };
        const auto keys = [&] {
            QStringList out;
            for (const ScriptInspirationWork& work : gallery->items())
                out << work.workKey.key;
            return out;
        };
        scrollToEnd();
        QVERIFY(app.drive([&] { return app.idle() && gallery->items().size() == 40; }));
        const QStringList shown = keys();
        StandinFault unavailable;
        unavailable.status = 503;
        unavailable.retryAfter = "0";
        app.server.faults().push("GET", kGalleryList, unavailable, 1000);
        scrollToEnd();
        const QString retryName = QStringLiteral("workbench-script-inspiration-grid-more-retry");
        QVERIFY(app.drive([&] { return app.item(retryName) != nullptr && app.idle(); }));
        const QString snapshot = lastListQuery(app.server, QStringLiteral("querySnapshotId"));
        const QString cursor = lastListQuery(app.server, QStringLiteral("cursor"));
        QVERIFY(!snapshot.isEmpty() && !cursor.isEmpty());
        QCOMPARE(keys(), shown);
        app.server.faults().clear();
        const int listed = app.count("GET", kGalleryList);
        QQuickItem* retry = app.item(retryName);
        app.bringIntoSight(retry);
        QVERIFY(app.drive([&] { return isInSight(retry); }));
        app.click(retry);
        QVERIFY(app.drive([&] { return app.idle() && !gallery->loading() && gallery->items().size() > 40; }));
        const QList<StandinRequest> lists = app.server.requestLog().matching("GET", kGalleryList);
        QVERIFY(lists.size() > listed);
        QCOMPARE(lists.at(listed).query.queryItemValue(QStringLiteral("querySnapshotId")), snapshot);
        QCOMPARE(lists.at(listed).query.queryItemValue(QStringLiteral("cursor")), cursor);
        QVERIFY(!gallery->loadMoreError());
        const QStringList now = keys();
        QCOMPARE(now.mid(0, 40), shown);
        QCOMPARE(QSet<QString>(now.begin(), now.end()).size(), now.size());
    }

    // A new first page asked after an expired snapshot that fails keeps the step's cards, with the retry under
    // them; a second failure as well. Once the fault clears the retry brings the gallery back without an error.
    void aFailedNewFirstPageKeepsTheScriptGallery() {
        GalleryApp app;
        app.open(std::nullopt);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("workbench-inspiration-wrap")) && app.idle(); }));
        auto gallery = app.scope().read(inspirationsPageControllerProvider);
        QVERIFY(gallery);
        QVERIFY(app.drive([&] { return app.idle() && gallery->items().size() == 20; }));
        const auto cardsShown = [&] {
            QQuickItem* wrap = app.item(QStringLiteral("workbench-inspiration-wrap"));
            return wrap && findIn(wrap, [](const QString& name) {
                               return name.startsWith(QLatin1String("workbench-inspiration-card-"));
                           }) != nullptr;
        };
        standinExpireInspirationSnapshots(app.server);
        const auto pressRetry = [&] {
            QQuickItem* retry = app.item(QStringLiteral("workbench-script-inspiration-grid-more-retry"));
            if (!retry)
                return false;
            for (QQuickItem* up = retry; up; up = up->parentItem())
                if (up->inherits("QQuickFlickable"))
                    up->setProperty("contentY",
                                    std::max<qreal>(0, up->property("contentHeight").toReal() - up->height()));
            if (!app.drive([&] { return isInSight(retry); }))
                return false;
            app.click(retry);
            return true;
        };
        // The step scrolled to its end asks the next page with the expired snapshot.
        for (QQuickItem* up = app.item(QStringLiteral("workbench-inspiration-wrap")); up; up = up->parentItem())
            if (up->inherits("QQuickFlickable"))
                up->setProperty("contentY", std::max<qreal>(0, up->property("contentHeight").toReal() - up->height()));
        QVERIFY(app.drive(
            [&] { return app.item(QStringLiteral("workbench-script-inspiration-grid-more-retry")) && app.idle(); }));
        StandinFault down;
        down.status = 500;
        app.server.faults().push("GET", kGalleryList, down, 1000);
        for (int failure = 0; failure < 2; ++failure) {
            const int listed = app.count("GET", kGalleryList);
            QVERIFY(pressRetry());
            QVERIFY(app.drive([&] {
                return app.count("GET", kGalleryList) > listed && app.idle() && !gallery->loading() &&
                       gallery->loadMoreError().has_value();
            }));
            QCOMPARE(gallery->items().size(), 20);
            QVERIFY(!gallery->loadError());
            QVERIFY(cardsShown());
            QVERIFY(!app.item(QStringLiteral("workbench-script-inspiration-grid-error")));
            QVERIFY(app.item(QStringLiteral("workbench-script-inspiration-grid-more-retry")));
        }
        app.server.faults().clear();
        const int listed = app.count("GET", kGalleryList);
        QVERIFY(pressRetry());
        QVERIFY(app.drive([&] {
            return app.count("GET", kGalleryList) > listed && app.idle() && !gallery->loading() &&
                   !gallery->loadMoreError();
        }));
        QVERIFY(gallery->items().size() >= 20);
        QVERIFY(cardsShown());
        QVERIFY(!app.item(QStringLiteral("workbench-script-inspiration-grid-more-retry")));
    }

    // "/work-detail/<id>" loads a user work by its id; a failure shows the user-facing text and "重试" asks again.
    void theDetailPageRetries() {
        GalleryApp app;
        const QString path = kGalleryList + QStringLiteral("/17");
        StandinFault down;
        down.status = 500;
        // Every request and its three retries fail.
        app.server.faults().push("GET", path, down, 8);
        app.router()->go(QStringLiteral("/work-detail/17"));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("inspiration-detail-page-error")) != nullptr; }));
        QQuickItem* error = app.item(QStringLiteral("inspiration-detail-page-error"));
        QCOMPARE(findIn(error, QStringLiteral("app-status-title"))->property("text").toString(),
                 QStringLiteral("发生异常，请稍后重试"));
        app.server.faults().clear();
        const int asked = app.count("GET", path);
        app.click(findIn(error, QStringLiteral("app-status-action")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("inspiration-detail-page-title")) != nullptr; }));
        QVERIFY(app.count("GET", path) > asked);
        QVERIFY(!app.item(QStringLiteral("inspiration-detail-page-title"))->property("text").toString().isEmpty());
        // A retry still waiting out its back-off ends before the app does.
        for (int step = 0; step < 5; ++step) {
            app.clock.advance(2s);
            QVERIFY(waitFor([&] { return app.idle(); }));
        }
    }
};

MZ_TEST(InspirationGalleryIntegrationTest)
#include "InspirationGalleryIntegrationTest.moc"
