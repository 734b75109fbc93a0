// "我的短剧" in the shipped app against the stand-in, as the demo account: the shell's refresh on arrival, three
// search characters within 300 ms sending one request, a filter chip, a rename that reaches the service and
// refreshes the list, a delete by its confirmation text that removes the card and the stored active session, and a
// delete that the service carries out after the page has gone.
#include "IntegrationSupport.h"
#include "StandinEnvelopes.h"
#include "StandinFaults.h"
#include "account/ViewTestSupport.h"
#include "core/async/Detached.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/network/ReachabilityReload.h"
#include "core/network/RetryInterceptor.h"
#include "core/storage/KeyValueStore.h"
#include "support/TestSupport.h"

#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "app/AppRouter.h"
#include "features/account/api/MyDramasController.h"
#include "features/account/profile/ProfilePageController.h"
#include "features/home/ui/MyDramasPageModel.h"
#include "features/workbench/core/api/DraftTextController.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchUnsavedTexts.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchV2ProjectRepository.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "routes/HomeRoutes.h"
#include "support/DecodedPicture.h"

#include <QKeyEvent>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <atomic>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

const QString kDramaProjects = QStringLiteral("/api/mobile/v2/workbench/projects");

// Collects the labels of detached work that failed, for as long as it lives.
struct DetachedErrorsCaught {
    explicit DetachedErrorsCaught(QStringList& labels) {
        previous = setDetachedErrorReporter([&labels](const QString& label, std::exception_ptr) { labels << label; });
    }
    ~DetachedErrorsCaught() { setDetachedErrorReporter(previous); }
    DetachedErrorsCaught(const DetachedErrorsCaught&) = delete;
    DetachedErrorsCaught& operator=(const DetachedErrorsCaught&) = delete;
    DetachedErrorReporter previous;
};

struct DramasApp : SignedInApp {
    explicit DramasApp(const Options& options = demo()) : SignedInApp(options) { window()->resize(1280, 800); }
    static Options demo() {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        // A delayed answer waits for `serverClock`, so what shows while it is held is checked before it lands.
        options.manualServerTimers = true;
        return options;
    }
    int lists() { return count("GET", kDramaProjects); }
    void settleFor(std::chrono::milliseconds step) {
        drive([] { return false; }, step, 10);
    }
    // Arrives at "/my-dramas" and waits for the page's grid.
    MyDramasPageModel* openPage() {
        router()->go(QStringLiteral("/my-dramas"));
        if (!drive([&] { return item(QStringLiteral("my-dramas-page")) != nullptr; }))
            return nullptr;
        auto* model = item(QStringLiteral("my-dramas-page"))->property("controller").value<MyDramasPageModel*>();
        if (!model || !drive([&] { return model->status() == QLatin1String("grid"); }, 100ms))
            return nullptr;
        return model;
    }
    QStringList names(MyDramasPageModel* model) {
        QStringList out;
        const int role = model->projects()->role("name");
        for (int i = 0; i < model->projects()->count(); ++i)
            out << model->projects()->data(model->projects()->index(i), role).toString();
        return out;
    }
    QList<qint64> ids(MyDramasPageModel* model) {
        QList<qint64> out;
        const int role = model->projects()->role("projectId");
        for (int i = 0; i < model->projects()->count(); ++i)
            out << model->projects()->data(model->projects()->index(i), role).toLongLong();
        return out;
    }
    // Scrolls the grid until the card of `projectId` is shown (the next pages load as it nears the end), then
    // presses its "项目操作" and the menu's `entry` ("rename" or "delete").
    bool pressCardMenu(MyDramasPageModel* model, qint64 projectId, const QString& entry) {
        QQuickItem* view = item(QStringLiteral("my-dramas-grid-view"));
        if (!view)
            return false;
        for (int page = 0; page < 5 && !ids(model).contains(projectId); ++page) {
            const int listed = int(ids(model).size());
            view->setProperty("contentY",
                              std::max<qreal>(0, view->property("contentHeight").toReal() - view->height()));
            if (!drive([&] { return int(ids(model).size()) > listed && idle(); }, std::chrono::milliseconds(50)))
                return false;
        }
        const int at = int(ids(model).indexOf(projectId));
        if (at < 0)
            return false;
        QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, at), Q_ARG(int, 0));
        const QString cardName = QStringLiteral("drama-work-card-%1").arg(at);
        if (!drive([&] { return item(cardName) && findIn(item(cardName), QStringLiteral("drama-card-menu")); },
                   std::chrono::milliseconds(50)))
            return false;
        click(findIn(item(cardName), QStringLiteral("drama-card-menu")));
        const QString entryName = QStringLiteral("drama-card-menu-") + entry;
        if (!drive([&] { return item(entryName) != nullptr; }, std::chrono::milliseconds(50)))
            return false;
        click(item(entryName));
        return true;
    }
    // "重命名" on the card, the name typed in place of the shown one, and "保存".
    bool pressRename(MyDramasPageModel* model, qint64 projectId, const QString& name) {
        if (!pressCardMenu(model, projectId, QStringLiteral("rename")) ||
            !drive([&] { return item(QStringLiteral("drama-rename-field")) != nullptr; },
                   std::chrono::milliseconds(50)))
            return false;
        QQuickItem* field = item(QStringLiteral("drama-rename-field"));
        window()->requestActivate();
        QMetaObject::invokeMethod(field, "focusEditor");
        if (!waitFor([&] { return field->property("hasFocus").toBool(); }))
            return false;
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Delete);
        for (const QChar ch : name) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(window(), &release);
        }
        processEvents();
        click(item(QStringLiteral("drama-rename-save")));
        return drive([&] { return item(QStringLiteral("drama-rename-dialog")) == nullptr; },
                     std::chrono::milliseconds(50));
    }
    // The keywords the list requests carried, in order.
    QStringList keywords() {
        QStringList out;
        for (const StandinRequest& request : server.requestLog().entries())
            if (request.method == "GET" && request.path == kDramaProjects)
                out << request.query.queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded);
        return out;
    }
    std::optional<WorkbenchActiveSession> storedSession() {
        return await(scope().read(workbenchSessionControllerProvider)->store()->read(userId));
    }
    // Opens the first card's project in the workbench and waits until its session is stored; 0 when that fails.
    // The open project's idea as the step it is on shows it: the idea field of the script step, or the request
    // field of the assets step's regeneration composer, which starts from the idea.
    QString shownIdea() {
        if (!drive([&] { return page() && page()->phase() == QLatin1String("ready") && idle(); }))
            return QStringLiteral("<no ready page>");
        const int step = page()->currentStep();
        const QString name = step == 1   ? QStringLiteral("workbench-idea-input")
                             : step == 2 ? QStringLiteral("workbench-assets-regeneration-input")
                                         : QString();
        QQuickItem* editor = nullptr;
        if (name.isEmpty() || !drive(
                                  [&] {
                                      QQuickItem* field = item(name);
                                      editor = field ? findIn(field, QStringLiteral("asset-mention-editor")) : nullptr;
                                      return isShown(editor) && idle();
                                  },
                                  50ms))
            return QStringLiteral("<no idea field on step %1>").arg(step);
        return editor->property("text").toString();
    }
    qint64 openFirstInWorkbench() {
        MyDramasPageModel* model = openPage();
        if (!model || model->projects()->count() == 0)
            return 0;
        const qint64 id = ids(model).at(0);
        open(id);
        if (!drive([&] {
                const std::optional<WorkbenchActiveSession> stored = storedSession();
                return stored && stored->projectId() == id;
            }))
            return 0;
        return id;
    }
};

} // namespace

class MyDramasPageIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // At every width the chips, the search field and the cards of the first row lie inside the page, in the
    // columns its width gives.
    void thePageFitsEveryWidth_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1440") << 1440;
        QTest::newRow("1024") << 1024;
        QTest::newRow("800") << 800;
        QTest::newRow("390") << 390;
    }
    void thePageFitsEveryWidth() {
        QFETCH(int, width);
        DramasApp app;
        app.window()->setMinimumWidth(0);
        app.window()->resize(width, 844);
        QVERIFY(waitFor([&] { return app.window()->width() == width; }));
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        app.settleFor(100ms);
        QQuickItem* page = app.item(QStringLiteral("my-dramas-page"));
        QVERIFY(page);
        const QRectF pageRect = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        const auto inside = [&](const QString& key) {
            QQuickItem* found = app.item(key);
            if (!found)
                return false;
            const QRectF r = found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
            return r.left() >= pageRect.left() && r.right() <= pageRect.right() && r.width() > 0;
        };
        for (const char* key :
             {"drama-filter-all", "drama-filter-draft", "drama-filter-completed", "drama-search-field"})
            QVERIFY2(inside(QLatin1String(key)), key);
        QQuickItem* grid = app.item(QStringLiteral("my-dramas-grid"));
        QVERIFY(grid);
        const int columns = grid->property("columnCount").toInt();
        for (int i = 0; i < columns; ++i)
            QVERIFY2(inside(QStringLiteral("drama-work-card-%1").arg(i)), qPrintable(QString::number(i)));
        app.screenshot(QStringLiteral("my-dramas-%1.png").arg(width));
    }

    void searchAndFilter() {
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        QCOMPARE(model->projects()->count(), 20);
        app.screenshot(QStringLiteral("my-dramas-1280x800.png"));
        app.window()->resize(599, 800);
        app.settleFor(100ms);
        app.screenshot(QStringLiteral("my-dramas-599.png"));
        app.window()->resize(1280, 800);
        const int before = app.lists();
        for (const QString& text : {QStringLiteral("雾"), QStringLiteral("雾港"), QStringLiteral("雾港往")}) {
            model->setSearchText(text);
            app.clock.advance(100ms);
            QCOMPARE(app.lists(), before);
        }
        app.clock.advance(200ms);
        QVERIFY(app.drive([&] { return app.lists() == before + 1 && app.idle(); }, 50ms));
        QCOMPARE(app.keywords().last(), QStringLiteral("雾港往"));
        QVERIFY(app.drive([&] { return model->projects()->count() > 0 && model->projects()->count() < 20; }, 50ms));
        for (const QString& name : app.names(model))
            QVERIFY2(name.contains(QStringLiteral("雾港往")), qPrintable(name));
        app.screenshot(QStringLiteral("my-dramas-search-1280.png"));
        // A chip narrows it further; the selected chip sends nothing.
        app.click(app.item(QStringLiteral("drama-filter-completed")));
        QVERIFY(app.drive([&] { return app.lists() == before + 2 && app.idle(); }, 50ms));
        app.click(app.item(QStringLiteral("drama-filter-completed")));
        app.settleFor(1s);
        QCOMPARE(app.lists(), before + 2);
    }

    // A later page that fails keeps the cards and offers "加载失败，重试"; the error view never replaces the grid, and
    // a card deleted meanwhile goes. After a fault of the service the retry asks that page (not the first) again;
    // after the service expired the list's query snapshot it asks for a new first page instead, the cards staying
    // until it lands, and the list pages on from the new snapshot.
    void aFailedLaterPageKeepsTheCards_data() {
        QTest::addColumn<bool>("expired");
        QTest::newRow("service fault") << false;
        QTest::newRow("expired snapshot") << true;
    }
    void aFailedLaterPageKeepsTheCards() {
        QFETCH(bool, expired);
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        QVERIFY(app.drive([&] { return app.idle(); }, 50ms));
        QCOMPARE(model->projects()->count(), 20);
        if (expired) {
            standinExpireDramaSnapshots(app.server, 1);
        } else {
            StandinFault down;
            down.status = 500;
            app.server.faults().push("GET", kDramaProjects, down, 4);
        }
        QQuickItem* grid = app.item(QStringLiteral("my-dramas-grid"));
        QQuickItem* view = nullptr;
        for (QQuickItem* up : grid->findChildren<QQuickItem*>())
            if (up->inherits("QQuickFlickable"))
                view = up;
        QVERIFY(view && view->inherits("QQuickFlickable"));
        const auto toEnd = [&] {
            view->setProperty("contentY",
                              std::max<qreal>(0, view->property("contentHeight").toReal() - view->height()));
        };
        toEnd();
        // The request and its retries, after their back-off.
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("my-dramas-load-more-retry")) != nullptr; }));
        QCOMPARE(model->projects()->count(), 20);
        QVERIFY(!app.item(QStringLiteral("my-dramas-error")));
        QVERIFY(app.item(QStringLiteral("drama-work-card-0")));
        const QList<StandinRequest> failedLists = app.server.requestLog().matching("GET", kDramaProjects);
        const QString oldSnapshot = failedLists.last().query.queryItemValue(QStringLiteral("querySnapshotId"));
        QVERIFY(!oldSnapshot.isEmpty());

        // A card deleted while the failure shows leaves the grid.
        qint64 deleted = 0;
        for (qint64 id : app.ids(model))
            if (!deleted && !StandinWorkbench(app.server.store()).project(id)->value("notDeletable", false))
                deleted = id;
        QVERIFY(deleted > 0);
        QVERIFY(app.pressCardMenu(model, deleted, QStringLiteral("delete")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("app-confirm-ok")) != nullptr; }, 50ms));
        app.click(app.item(QStringLiteral("app-confirm-ok")));
        QVERIFY(app.drive([&] { return !app.ids(model).contains(deleted); }, 50ms));
        QCOMPARE(model->projects()->count(), 19);
        QVERIFY(app.item(QStringLiteral("my-dramas-load-more-retry")));

        // Scrolling on asks nothing more while the failure is shown.
        app.server.faults().clear();
        const int before = app.lists();
        view->setProperty("contentY", 0);
        toEnd();
        app.settleFor(50ms);
        QCOMPARE(app.lists(), before);
        // The retry's answer is held: the cards stay meanwhile.
        StandinFault slow;
        slow.delay = 1s;
        app.server.faults().push("GET", kDramaProjects, slow);
        app.click(app.item(QStringLiteral("my-dramas-load-more-retry")));
        QVERIFY(app.drive([&] { return app.lists() == before + 1; }, 50ms));
        QCOMPARE(model->projects()->count(), 19);
        QVERIFY(!app.item(QStringLiteral("my-dramas-error")));
        const StandinRequest retried = app.server.requestLog().matching("GET", kDramaProjects).last();
        QCOMPARE(retried.query.queryItemValue(QStringLiteral("cursor")).isEmpty(), expired);
        QCOMPARE(retried.query.queryItemValue(QStringLiteral("querySnapshotId")).isEmpty(), expired);
        app.serverClock.advance(1s);
        if (expired) {
            // The new first page; a grid still scrolled to its end may already ask the next one of its own.
            QVERIFY2(app.drive([&] { return model->projects()->count() >= 20 && app.idle(); }, 50ms),
                     qPrintable(QStringLiteral("%1 cards, %2 lists, %3 held")
                                    .arg(model->projects()->count())
                                    .arg(app.lists())
                                    .arg(app.server.heldAnswers())));
            toEnd();
        }
        QVERIFY(app.drive([&] { return model->projects()->count() >= 39 && app.idle(); }, 50ms));
        QVERIFY(!app.item(QStringLiteral("my-dramas-load-more-retry")));
        QVERIFY(!app.ids(model).contains(deleted));
        // The list continued: the last request carried a cursor, with the new snapshot after an expiry.
        const StandinRequest last = app.server.requestLog().matching("GET", kDramaProjects).last();
        QVERIFY(!last.query.queryItemValue(QStringLiteral("cursor")).isEmpty());
        QCOMPARE(last.query.queryItemValue(QStringLiteral("querySnapshotId")) != oldSnapshot, expired);
    }

    // A refresh that fails keeps the cards last shown, with the retry under them; two failures in a row as well.
    // The retry asks for the first page again.
    void aFailedRefreshKeepsTheCards_data() {
        QTest::addColumn<bool>("expired");
        QTest::newRow("service fault") << false;
        QTest::newRow("expired snapshot twice") << true;
    }
    void aFailedRefreshKeepsTheCards() {
        QFETCH(bool, expired);
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        QVERIFY(app.drive([&] { return app.idle(); }, 50ms));
        const QList<qint64> shown = app.ids(model);
        QCOMPARE(shown.size(), 20);
        const auto failNext = [&] {
            if (expired) {
                standinExpireDramaSnapshots(app.server, 2);
            } else {
                StandinFault down;
                down.status = 500;
                app.server.faults().push("GET", kDramaProjects, down, 1000);
            }
        };
        failNext();
        // The tab pressed on its own page refreshes the list.
        int before = app.lists();
        app.click(app.item(QStringLiteral("home-sidebar-nav-/my-dramas")));
        // The request and its retries, after their back-off.
        QVERIFY(app.drive([&] {
            return app.lists() > before && app.item(QStringLiteral("my-dramas-load-more-retry")) && app.idle();
        }));
        QVERIFY(!app.item(QStringLiteral("my-dramas-error")));
        QCOMPARE(app.ids(model), shown);
        QVERIFY(app.item(QStringLiteral("drama-work-card-0")));

        // Its retry fails as well: the cards still stay.
        if (expired)
            failNext();
        before = app.lists();
        app.click(app.item(QStringLiteral("my-dramas-load-more-retry")));
        QVERIFY(app.drive([&] {
            return app.lists() > before && app.item(QStringLiteral("my-dramas-load-more-retry")) && app.idle();
        }));
        QVERIFY(!app.item(QStringLiteral("my-dramas-error")));
        QCOMPARE(app.ids(model), shown);

        app.server.faults().clear();
        before = app.lists();
        app.click(app.item(QStringLiteral("my-dramas-load-more-retry")));
        QVERIFY(app.drive([&] { return app.lists() > before && app.idle(); }, 50ms));
        QVERIFY(app.drive([&] { return !app.item(QStringLiteral("my-dramas-load-more-retry")); }, 50ms));
        const StandinRequest retried = app.server.requestLog().matching("GET", kDramaProjects).at(before);
        QVERIFY(retried.query.queryItemValue(QStringLiteral("cursor")).isEmpty());
        QVERIFY(model->projects()->count() >= 20);
        QCOMPARE(app.ids(model).mid(0, 20), shown);
    }

    // A chip pressed while the list request fails shows the error, not the cards of the filter before it; its
    // retry, once the fault has cleared, shows only what the chip says.
    void aFailedFilterShowsNoCardsOfTheFilterBefore_data() {
        QTest::addColumn<bool>("expired");
        QTest::newRow("service fault") << false;
        QTest::newRow("expired snapshot twice") << true;
    }
    void aFailedFilterShowsNoCardsOfTheFilterBefore() {
        QFETCH(bool, expired);
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        QVERIFY(app.drive([&] { return app.idle(); }, 50ms));
        const int completedRole = model->projects()->role("completed");
        const auto completedCards = [&] {
            int n = 0;
            for (int i = 0; i < model->projects()->count(); ++i)
                n += model->projects()->data(model->projects()->index(i), completedRole).toBool() ? 1 : 0;
            return n;
        };
        QVERIFY(completedCards() < model->projects()->count());
        if (expired) {
            standinExpireDramaSnapshots(app.server, 2);
        } else {
            StandinFault down;
            down.status = 500;
            app.server.faults().push("GET", kDramaProjects, down, 1000);
        }
        int before = app.lists();
        app.click(app.item(QStringLiteral("drama-filter-completed")));
        // The request and its retries, after their back-off.
        QVERIFY(app.drive([&] {
            return app.lists() > before && app.idle() &&
                   (model->status() == QLatin1String("error") || app.item(QStringLiteral("my-dramas-load-more-retry")));
        }));
        QVERIFY(app.item(QStringLiteral("drama-filter-completed"))->property("selected").toBool());
        QCOMPARE(model->status(), QStringLiteral("error"));
        QCOMPARE(model->projects()->count(), 0);
        QVERIFY(!app.item(QStringLiteral("my-dramas-load-more-retry")));
        QQuickItem* error = app.item(QStringLiteral("my-dramas-error"));
        QVERIFY(error && error->isVisible());

        app.server.faults().clear();
        before = app.lists();
        app.click(findIn(error, QStringLiteral("app-status-action")));
        QVERIFY(app.drive(
            [&] { return app.lists() > before && app.idle() && model->status() == QLatin1String("grid"); }, 50ms));
        const StandinRequest retried = app.server.requestLog().matching("GET", kDramaProjects).at(before);
        QCOMPARE(retried.query.queryItemValue(QStringLiteral("status")), QStringLiteral("completed"));
        QVERIFY(model->projects()->count() > 0);
        QCOMPARE(completedCards(), model->projects()->count());
    }

    // The personal centre's works tab reloads each time it is shown again: a rename made elsewhere shows, and the
    // list shown stays until the new one lands.
    void theWorksTabReloadsEachTimeItIsShown() {
        DramasApp app;
        app.router()->go(QStringLiteral("/profile"));
        // Shown and at rest: a press while the page is still coming up lands on the page before it.
        QVERIFY(app.drive(
            [&] {
                QQuickItem* tab = app.item(QStringLiteral("profile-tab-works"));
                return app.idle() && tab && tab->isVisible();
            },
            50ms));
        app.click(app.item(QStringLiteral("profile-tab-works")));
        QVERIFY(
            app.drive([&] { return app.item(QStringLiteral("profile-work-card-0")) != nullptr && app.idle(); }, 50ms));
        auto* works = app.item(QStringLiteral("profile-page"))->property("controller").value<ProfilePageController*>();
        QVERIFY(works);
        const qint64 id = works->worksModel()->works().at(0).projectId;
        const QString old = works->worksModel()->works().at(0).name;
        app.click(app.item(QStringLiteral("profile-tab-info")));
        QVERIFY(app.drive([&] { return !app.item(QStringLiteral("profile-works-grid")); }, 50ms));
        // Renamed elsewhere meanwhile.
        (*StandinWorkbench(app.server.store()).project(id))["title"] = "别处改的名字";
        StandinFault slow;
        slow.delay = 1s;
        app.server.faults().push("GET", kDramaProjects, slow);
        const int before = app.lists();
        app.click(app.item(QStringLiteral("profile-tab-works")));
        QVERIFY(app.drive([&] { return app.lists() == before + 1; }, 50ms));
        // Held: the list shown stays.
        QVERIFY(app.item(QStringLiteral("profile-work-card-0")));
        QVERIFY(!app.item(QStringLiteral("profile-works-loading")));
        QCOMPARE(works->worksModel()->works().at(0).name, old);
        app.serverClock.advance(1s);
        QVERIFY(app.drive(
            [&] { return app.idle() && works->worksModel()->works().at(0).name == QStringLiteral("别处改的名字"); },
            50ms));
        QVERIFY(textsIn(app.item(QStringLiteral("profile-work-card-0"))).contains(QStringLiteral("别处改的名字")));
    }

    // The personal centre reads the profile again when it is first shown: the profile shown stays meanwhile, and a
    // press on a tab then is taken (the page never flashes to its spinner).
    void theProfileStaysShownWhileItIsReadAgain() {
        DramasApp app;
        const QString profile = QStringLiteral("/api/mobile/user/profile");
        QVERIFY(app.drive([&] { return app.idle() && app.count("GET", profile) > 0; }, 50ms));
        const int reads = app.count("GET", profile);
        StandinFault held;
        held.delay = 600s;
        app.server.faults().push("GET", profile, held);
        app.router()->go(QStringLiteral("/profile"));
        QVERIFY(app.drive([&] { return app.count("GET", profile) > reads && app.server.heldAnswers() > 0; }, 50ms));
        QQuickItem* tab = app.item(QStringLiteral("profile-tab-works"));
        QVERIFY(tab && tab->isVisible());
        QQuickItem* spinner = app.item(QStringLiteral("profile-loading"));
        QVERIFY(!spinner || !spinner->isVisible());
        const int lists = app.lists();
        app.click(tab);
        QVERIFY(app.drive([&] { return app.lists() > lists; }, 50ms));
        QVERIFY(app.item(QStringLiteral("profile-tab-works"))->property("selected").toBool());
    }

    // The chips and search of a shown page are what the list holds: after "已完成", the personal centre's works tab
    // reloads the shared list without filters; back on the page, the list is reloaded with the page's own.
    void theChipsSayWhatTheListHolds() {
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        app.click(app.item(QStringLiteral("drama-filter-completed")));
        const auto onlyCompleted = [&] {
            const int role = model->projects()->role("completed");
            if (model->projects()->count() == 0)
                return false;
            for (int i = 0; i < model->projects()->count(); ++i)
                if (!model->projects()->data(model->projects()->index(i), role).toBool())
                    return false;
            return true;
        };
        QVERIFY(app.drive([&] { return app.idle() && onlyCompleted(); }, 50ms));
        const int completedCount = model->projects()->count();
        app.router()->go(QStringLiteral("/profile"));
        // Shown and at rest: a press while the page is still coming up lands on the page before it.
        QVERIFY(app.drive(
            [&] {
                QQuickItem* tab = app.item(QStringLiteral("profile-tab-works"));
                return app.idle() && tab && tab->isVisible();
            },
            50ms));
        app.click(app.item(QStringLiteral("profile-tab-works")));
        auto dramas = app.scope().read(myDramasControllerProvider);
        const bool reloaded = app.drive(
            [&] { return app.idle() && dramas->state().isData() && dramas->state().value->size() == 20; }, 50ms);
        QVERIFY2(reloaded, qPrintable(QStringLiteral("state %1, size %2, requests %3")
                                          .arg(dramas->state().isData() ? "data" : "other")
                                          .arg(dramas->state().isData() ? dramas->state().value->size() : -1)
                                          .arg(app.count("GET", kDramaProjects))));
        MyDramasPageModel* back = app.openPage();
        QVERIFY(back);
        QVERIFY(app.drive([&] { return app.idle(); }, 50ms));
        QCOMPARE(back->filter(), QStringLiteral("completed"));
        QVERIFY(app.item(QStringLiteral("drama-filter-completed"))->property("selected").toBool());
        QVERIFY(onlyCompleted());
        QCOMPARE(back->projects()->count(), completedCount);
    }

    // "删除" on a project the service will not delete says why instead of doing nothing.
    void aDeleteTheServiceRefusesSaysWhy() {
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        qint64 refused = 0;
        for (const auto& project : StandinWorkbench(app.server.store()).projects())
            if (project.value("notDeletable", false) && project["ownerId"].get<qint64>() == app.userId.toLongLong())
                refused = project["projectId"].get<qint64>();
        QVERIFY(refused > 0);
        QSignalSpy asked(model, &MyDramasPageModel::deleteConfirmationRequested);
        QVERIFY(app.pressCardMenu(model, refused, QStringLiteral("delete")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("my-dramas-message")) != nullptr; }, 50ms));
        QVERIFY(textsIn(app.item(QStringLiteral("my-dramas-message"))).contains(QStringLiteral("该项目暂不能删除")));
        QCOMPARE(asked.size(), 0);
        QCOMPARE(app.count("POST", kDramaProjects + QStringLiteral("/%1/delete").arg(refused)), 0);
    }

    // "删除" pressed again while its check is on its way asks once and asks for one confirmation.
    void aSecondDeletePressWhileTheCheckRunsAsksOnce() {
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        qint64 id = 0;
        for (qint64 candidate : app.ids(model))
            if (!id && !StandinWorkbench(app.server.store()).project(candidate)->value("notDeletable", false))
                id = candidate;
        QVERIFY(id > 0);
        const QString preflight = kDramaProjects + QStringLiteral("/%1/delete-preflight").arg(id);
        StandinFault slow;
        slow.delay = 1s;
        app.server.faults().push("POST", preflight, slow);
        QSignalSpy asked(model, &MyDramasPageModel::deleteConfirmationRequested);
        QVERIFY(app.pressCardMenu(model, id, QStringLiteral("delete")));
        QVERIFY(app.drive([&] { return app.count("POST", preflight) == 1 && app.server.heldAnswers() > 0; }, 50ms));
        QVERIFY(app.pressCardMenu(model, id, QStringLiteral("delete")));
        app.serverClock.advance(1s);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("app-confirm-ok")) != nullptr && app.idle(); }, 50ms));
        app.settleFor(50ms);
        QCOMPARE(app.count("POST", preflight), 1);
        QCOMPARE(asked.size(), 1);
    }

    // A project reopened at the assets step shows the idea the service stored, in the field of its regeneration
    // composer.
    void aProjectReopenedLaterShowsItsIdea() {
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        int at = -1;
        const QString idea = QStringLiteral("雾港来信：一段关于相遇与选择的短剧故事。");
        for (const qint64 candidate : app.ids(model)) {
            auto* project = StandinWorkbench(app.server.store()).project(candidate);
            // At the assets step, whose regeneration composer starts from the idea of the current copy.
            Json* copy = project && (*project)["resumeStep"] == 2
                             ? StandinWorkbench(app.server.store()).currentCopy(*project)
                             : nullptr;
            if (!copy)
                continue;
            // As the service keeps the idea a script was generated from: with the project and with its copy.
            (*project)["input"]["ideaText"] = idea.toStdString();
            (*copy)["input"]["ideaText"] = idea.toStdString();
            at = int(app.ids(model).indexOf(candidate));
            break;
        }
        QVERIFY2(at >= 0, "a listed project at the assets step");
        const qint64 id = app.ids(model).at(at);
        app.click(app.item(QStringLiteral("drama-work-card-%1").arg(at)));
        QVERIFY(app.drive([&] {
            return app.page() && app.page()->phase() == QLatin1String("ready") && app.page()->controller() &&
                   app.page()->controller()->state().projectId == id && app.idle();
        }));
        QCOMPARE(app.page()->currentStep(), 2);
        QCOMPARE(app.shownIdea(), idea);
    }

    // A project made here from a typed idea and moved on to the next step by its script generation, left for the
    // home page and opened again from its card here (in the same run and in the next one), shows that idea.
    void aProjectMadeHereShowsItsIdeaWhenOpenedAgain_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("same run") << false;
        QTest::newRow("next run") << true;
    }
    void aProjectMadeHereShowsItsIdeaWhenOpenedAgain() {
        QFETCH(bool, restart);
        SignedInApp::Options options;
        options.phone = QStringLiteral("13800000431");
        DramasApp app(options);
        app.open(std::nullopt);
        QVERIFY(app.drive([&] {
            return app.page() && app.page()->phase() == QLatin1String("ready") &&
                   isShown(app.item(QStringLiteral("workbench-idea-input")));
        }));
        const QString idea = QStringLiteral("灯塔下的旧邮筒收到了十年后的信");
        QVERIFY(app.typeText(
            findIn(app.item(QStringLiteral("workbench-idea-input")), QStringLiteral("asset-mention-editor")), idea));
        QQuickItem* generate = app.item(QStringLiteral("workbench-generate-script"));
        QVERIFY(app.drive([&] { return generate->isEnabled(); }));
        // The first press makes the project and shows the price; the next one generates.
        app.click(generate);
        QVERIFY(app.drive([&] { return generate->property("label").toString().contains(QStringLiteral("消耗")); }));
        app.click(generate);
        QVERIFY(app.drive(
            [&] {
                WorkbenchController* controller = app.page() ? app.page()->controller() : nullptr;
                return controller && controller->state().currentScriptCopyId &&
                       controller->state().busy == WorkbenchBusy::none && app.page()->currentStep() == 2 && app.idle();
            },
            5s));
        const qint64 id = app.page()->controller()->state().projectId.value_or(0);
        QVERIFY(id > 0);

        app.click(app.item(QStringLiteral("home-sidebar-nav-/")));
        QVERIFY(app.drive([&] { return isShown(app.item(QStringLiteral("home-page"))) && app.idle(); }));
        if (restart) {
            app.quit();
            app.restart();
            QVERIFY(app.drive([&] { return isShown(app.item(QStringLiteral("home-page"))) && app.idle(); }));
        }
        app.click(app.item(QStringLiteral("home-sidebar-nav-/my-dramas")));
        MyDramasPageModel* model = nullptr;
        QVERIFY(app.drive(
            [&] {
                QQuickItem* root = app.item(QStringLiteral("my-dramas-page"));
                model = root ? root->property("controller").value<MyDramasPageModel*>() : nullptr;
                return model && model->status() == QLatin1String("grid") && app.ids(model).contains(id) && app.idle();
            },
            100ms));
        const int at = int(app.ids(model).indexOf(id));
        QVERIFY(app.drive([&] { return isShown(app.item(QStringLiteral("drama-work-card-%1").arg(at))); }, 50ms));
        app.click(app.item(QStringLiteral("drama-work-card-%1").arg(at)));
        QVERIFY(app.drive([&] {
            return app.page() && app.page()->phase() == QLatin1String("ready") && app.page()->controller() &&
                   app.page()->controller()->state().projectId == id && app.idle();
        }));
        QCOMPARE(app.page()->currentStep(), 2);
        QCOMPARE(app.shownIdea(), idea);
    }

    // A project at a later step whose input read fails (the service unavailable, or an input that names a script
    // copy): the load error view, never an empty idea; "重试" then shows the stored idea.
    void aLaterProjectWhoseInputReadFailsShowsTheErrorThenItsIdea_data() {
        QTest::addColumn<bool>("namesACopy");
        QTest::newRow("service unavailable") << false;
        QTest::newRow("input names a copy") << true;
    }
    void aLaterProjectWhoseInputReadFailsShowsTheErrorThenItsIdea() {
        QFETCH(bool, namesACopy);
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        qint64 id = 0;
        for (const qint64 candidate : app.ids(model)) {
            auto* project = StandinWorkbench(app.server.store()).project(candidate);
            if (project && (*project)["resumeStep"].is_number_integer() && (*project)["resumeStep"].get<int>() == 2) {
                id = candidate;
                break;
            }
        }
        QVERIFY2(id > 0, "a listed project at the assets step");
        const QString idea = QStringLiteral("港口的灯塔守着一封没寄出的信");
        // As the service keeps the idea a script was generated from: with the project and with its current copy,
        // whose input the assets step loads.
        {
            StandinWorkbench workbench(app.server.store());
            Json& project = *workbench.project(id);
            project["input"]["ideaText"] = idea.toStdString();
            Json* copy = workbench.currentCopy(project);
            QVERIFY(copy);
            (*copy)["input"]["ideaText"] = idea.toStdString();
        }
        // Only the open's read of the project's input fails (every attempt of it); the current copy's input, read
        // on the same path by the step after it, is answered.
        StandinFault answer;
        int attempts = 1;
        if (namesACopy) {
            Json input = StandinWorkbench::inputJson(*StandinWorkbench(app.server.store()).project(id), nullptr);
            input["scriptCopyId"] = 1;
            answer.jsonBody = QByteArray::fromStdString(envelopeBody(input).dump());
        } else {
            answer.status = 503;
            answer.retryAfter = "0";
            attempts += RetryInterceptor::maxRetries;
        }
        const QString inputPath = kDramaProjects + QStringLiteral("/%1/input").arg(id);
        app.server.faults().push("GET", inputPath, answer, attempts);
        app.open(id);
        QVERIFY(app.drive([&] {
            return app.page() && app.page()->projectId() == id &&
                   (app.page()->phase() == QLatin1String("ready") || app.page()->phase() == QLatin1String("error")) &&
                   app.idle();
        }));
        QCOMPARE(app.page()->phase(), QStringLiteral("error"));
        QVERIFY(app.page()->canRetry());
        QQuickItem* retry = nullptr;
        QVERIFY(app.drive([&] {
            retry =
                findIn(app.item(QStringLiteral("workbench-page-error")), QStringLiteral("app-status-action"), false);
            return isShown(retry) && app.idle();
        }));
        QCOMPARE(app.server.faults().pending("GET", inputPath), 0);
        const int reads = app.count("GET", inputPath);
        app.click(retry);
        QCOMPARE(app.shownIdea(), idea);
        QVERIFY(app.count("GET", inputPath) > reads);
        QCOMPARE(app.page()->controller()->state().projectId, std::optional<qint64>(id));
        QCOMPARE(app.page()->controller()->state().ideaText, idea);
        // Left for the home page: no idea is kept as text typed here.
        app.router()->go(QStringLiteral("/"));
        QVERIFY(app.drive([&] { return !app.page() && app.idle(); }));
        const std::optional<WorkbenchUnsavedTexts> kept = WorkbenchUnsavedTextStore(app.keyValue).read(app.userId, id);
        QVERIFY(!kept || !kept->ideaText);
    }

    // A project renamed here while it is open in the workbench: the open workbench takes the title the service
    // answered (which may differ from the typed one), and its next own edit goes from the renamed project's version.
    void aRenameReachesTheOpenWorkbench_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("as typed") << QStringLiteral("新的片名");
        QTest::newRow("as the service stored it") << QStringLiteral("新的片名（整理后）");
    }
    void aRenameReachesTheOpenWorkbench() {
        QFETCH(QString, stored);
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        const qint64 id = app.ids(model).at(0);
        app.open(id);
        QVERIFY(app.drive([&] {
            return app.page() && app.page()->controller() && app.page()->controller()->state().projectId == id &&
                   app.idle();
        }));
        auto controller = app.scope().read(workbenchControllerProvider(id));
        model = app.openPage();
        QVERIFY(model);
        if (stored != QStringLiteral("新的片名")) {
            // The service answers the renamed project with its own form of the title.
            auto project = *StandinWorkbench(app.server.store()).project(id);
            project["title"] = stored.toStdString();
            project["projectVersion"] = project["projectVersion"].get<qint64>() + 1;
            StandinFault answer;
            answer.jsonBody = QByteArray::fromStdString(envelopeBody(StandinWorkbench::projectJson(project)).dump());
            app.server.faults().push("PUT", QStringLiteral("/api/mobile/v2/workbench/projects/%1/title").arg(id),
                                     answer);
        }
        QVERIFY(app.pressRename(model, id, QStringLiteral("新的片名")));
        QVERIFY(app.drive([&] { return app.names(model).contains(QStringLiteral("新的片名")) && app.idle(); }, 50ms));
        const auto* kept = StandinWorkbench(app.server.store()).project(id);
        QCOMPARE(controller->projectVersion(), std::optional<qint64>((*kept)["projectVersion"].get<qint64>()));
        app.click(app.item(QStringLiteral("home-sidebar-nav-/mv-maker")));
        QVERIFY(app.drive([&] { return app.page() && app.page()->controller() && app.idle(); }));
        // The header shows the title the service answered.
        QVERIFY(app.drive([&] { return isShown(app.item(QStringLiteral("workbench-project-title"))); }, 50ms));
        QCOMPARE(textsIn(app.item(QStringLiteral("workbench-project-title"))), QStringList{stored});
    }

    // The project open in the workbench is deleted: by the time its card goes, its session is forgotten, so a
    // workbench press right then does not bring the deleted project back.
    void aDeletedProjectDoesNotComeBack() {
        DramasApp app;
        const qint64 id = app.openFirstInWorkbench();
        QVERIFY(id > 0);
        QVERIFY(app.drive([&] { return app.idle(); }));
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        bool pressed = false;
        QObject::connect(model->projects(), &QAbstractItemModel::rowsRemoved, model, [&] {
            if (pressed)
                return;
            pressed = true;
            app.click(app.item(QStringLiteral("home-sidebar-nav-/mv-maker")));
        });
        QVERIFY(app.pressCardMenu(model, id, QStringLiteral("delete")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("app-confirm-ok")) != nullptr; }, 50ms));
        app.click(app.item(QStringLiteral("app-confirm-ok")));
        QVERIFY(app.drive([&] { return pressed; }, 50ms));
        QVERIFY(app.drive([&] { return app.idle(); }, 50ms));
        app.settleFor(100ms);
        QVERIFY(!app.router()->currentLocation().contains(QStringLiteral("project-id=%1").arg(id)));
        if (app.page() && app.page()->controller())
            QVERIFY(app.page()->controller()->state().projectId != id);
    }

    // A project opened by id shows the idea the service stores with it.
    void aProjectOpenedByIdShowsItsStoredIdea() {
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        const int at = app.names(model).indexOf(QStringLiteral("雨夜追凶"));
        QVERIFY(at >= 0);
        app.click(app.item(QStringLiteral("drama-work-card-%1").arg(at)));
        QVERIFY(app.drive([&] { return app.page() && app.page()->ideaField() && app.idle(); }));
        QVERIFY(app.drive([&] { return !app.page()->ideaField()->text().isEmpty(); }, 50ms));
        QCOMPARE(app.page()->ideaField()->text(), QStringLiteral("一名记者在雨夜追查一桩旧案。"));
    }

    // A card's cover is decoded at the size the card shows it, not at the served 640x360: the grid of a thousand
    // projects holds no full-size pictures.
    void aCardsCoverIsDecodedAtItsShownSize_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1440") << 1440;
        QTest::newRow("390") << 390;
    }
    void aCardsCoverIsDecodedAtItsShownSize() {
        QFETCH(int, width);
        DramasApp app;
        app.window()->setMinimumWidth(0);
        app.window()->resize(width, 844);
        QVERIFY(waitFor([&] { return app.window()->width() == width; }));
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        const int coverRole = model->projects()->role("coverUrl");
        int at = 0;
        while (at < model->projects()->count() &&
               model->projects()->data(model->projects()->index(at), coverRole).toString().isEmpty())
            ++at;
        QQuickItem* card = app.item(QStringLiteral("drama-work-card-%1").arg(at));
        QVERIFY(card);
        QQuickItem* picture = findIn(card, QStringLiteral("app-image-picture"), false);
        QVERIFY(picture);
        const qreal ratio = app.window()->devicePixelRatio();
        QVERIFY2(app.drive([&] { return decodedAtShownSize(picture, QSize(640, 360), ratio).isEmpty(); }, 50ms),
                 qPrintable(decodedAtShownSize(picture, QSize(640, 360), ratio)));
        QCOMPARE(picture->property("status").toInt(), 1); // Image.Ready
    }

    // A drama whose shots have pictures shows its first shot's picture as the card's cover.
    void aDramaWithShotImagesShowsACover() {
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        const int at = app.names(model).indexOf(QStringLiteral("旧城花事"));
        QVERIFY(at >= 0);
        const qint64 id = app.ids(model).at(at);
        const int coverRole = model->projects()->role("coverUrl");
        QCOMPARE(model->projects()->data(model->projects()->index(at), coverRole).toString(), QString());
        // The storyboard step shows the shots (with their pictures).
        app.open(id);
        QVERIFY(app.drive([&] { return app.page() && app.page()->currentStep() == 3 && app.idle(); }));
        model = app.openPage();
        QVERIFY(model);
        // The tab pressed on its own page reloads the list.
        const int lists = app.lists();
        app.click(app.item(QStringLiteral("home-sidebar-nav-/my-dramas")));
        QVERIFY(app.drive([&] { return app.lists() > lists && app.idle(); }, 50ms));
        const int now = app.ids(model).indexOf(id);
        QVERIFY(now >= 0);
        QVERIFY(!model->projects()->data(model->projects()->index(now), coverRole).toString().isEmpty());
        QQuickItem* card = app.item(QStringLiteral("drama-work-card-%1").arg(now));
        QVERIFY(card);
        QVERIFY(app.drive(
            [&] {
                QQuickItem* picture = findIn(card, QStringLiteral("app-image-picture"));
                return picture && picture->property("status").toInt() == 1;
            },
            50ms));
        QVERIFY(!findIn(card, QStringLiteral("drama-cover-placeholder")));
    }

    // By keyboard: Tab walks the chips, the search field, the first card and its menu button, each with its focus
    // ring; the menu's "重命名" opens the dialog with the name, where Escape closes without a request and Enter
    // saves; the delete confirmation closes on Escape and deletes nothing.
    void theKeyboardWalksThePageAndItsDialogs() {
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        app.window()->requestActivate();
        QStringList walked;
        for (int i = 0; i < 40 && !walked.contains(QLatin1String("drama-card-menu")); ++i) {
            QTest::keyClick(app.window(), Qt::Key_Tab);
            const QString key = focusedKey(*app.window());
            walked << key;
            if (key.startsWith(QLatin1String("drama-")) && key != QLatin1String("drama-search-field"))
                QVERIFY2(showsFocusRing(app.item(key)), qPrintable(key));
        }
        const QStringList expected{QStringLiteral("drama-filter-all"),       QStringLiteral("drama-filter-draft"),
                                   QStringLiteral("drama-filter-completed"), QStringLiteral("drama-search-field"),
                                   QStringLiteral("drama-work-card-0"),      QStringLiteral("drama-card-menu")};
        QStringList reached;
        for (const QString& key : walked)
            if (expected.contains(key) && !reached.contains(key))
                reached << key;
        QCOMPARE(reached, expected);

        const qint64 id = app.ids(model).at(0);
        const QString title = kDramaProjects + QStringLiteral("/%1/title").arg(id);
        const auto openRename = [&]() {
            QTest::keyClick(app.window(), Qt::Key_Return);
            QVERIFY(app.drive([&] { return app.item(QStringLiteral("drama-card-menu-rename")) != nullptr; }, 50ms));
            QTest::keyClick(app.window(), Qt::Key_Return);
            QVERIFY(app.drive([&] { return app.item(QStringLiteral("drama-rename-field")) != nullptr; }, 50ms));
            QCOMPARE(focusedKey(*app.window()), QStringLiteral("drama-rename-field"));
        };
        openRename();
        QCOMPARE(app.item(QStringLiteral("drama-rename-field"))->property("text").toString(), app.names(model).at(0));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("drama-rename-dialog")) == nullptr; }, 50ms));
        app.settleFor(100ms);
        QCOMPARE(app.count("PUT", title), 0);

        app.item(QStringLiteral("drama-card-menu"))->forceActiveFocus(Qt::TabFocusReason);
        openRename();
        QTest::keyClick(app.window(), Qt::Key_End);
        QTest::keyClick(app.window(), 'x');
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.drive([&] { return app.count("PUT", title) == 1; }, 50ms));
        QVERIFY(app.drive([&] { return app.names(model).at(0).endsWith(QLatin1Char('x')); }, 50ms));

        // The delete confirmation: Escape answers no.
        app.item(QStringLiteral("drama-card-menu"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("drama-card-menu-delete")) != nullptr; }, 50ms));
        app.click(app.item(QStringLiteral("drama-card-menu-delete")));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("app-confirm-ok")) != nullptr; }, 50ms));
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("app-confirm-ok")) == nullptr; }, 50ms));
        app.settleFor(100ms);
        QCOMPARE(app.count("POST", kDramaProjects + QStringLiteral("/%1/delete").arg(id)), 0);
        QVERIFY(app.ids(model).contains(id));
    }

    // The list cannot be had (its route drops every connection): the refresh's failure shows with the cards; once
    // the service answers again the page reloads by itself, no retry pressed.
    void aLoadErrorReloadsOnceTheServiceAnswers() {
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        StandinFault dropped;
        dropped.dropConnection = true;
        app.server.faults().push("GET", kDramaProjects, dropped, 1000);
        const int before = app.lists();
        app.click(app.item(QStringLiteral("home-sidebar-nav-/my-dramas")));
        QVERIFY(app.drive([&] {
            return app.lists() > before && app.item(QStringLiteral("my-dramas-load-more-retry")) && app.idle();
        }));
        app.screenshot(QStringLiteral("my-dramas-load-error.png"));
        app.server.faults().clear();
        const int failed = app.lists();
        app.clock.advance(2 * ReachabilityReload::longestGap);
        const HttpResponse answered =
            await(app.scope().read(apiClientProvider)->get(QStringLiteral("/api/mobile/user/balance")));
        QVERIFY(answered.statusCode > 0);
        QVERIFY(app.drive([&] {
            return app.lists() > failed && !app.item(QStringLiteral("my-dramas-load-more-retry")) && app.idle();
        }));
        QCOMPARE(model->status(), QStringLiteral("grid"));
    }

    void renameReachesTheServiceAndRefreshes() {
        DramasApp app;
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        const qint64 id = app.ids(model).at(3);
        const int before = app.lists();
        QVERIFY(app.pressRename(model, id, QStringLiteral("  改过的名字 ")));
        QVERIFY(app.drive([&] { return app.names(model).contains(QStringLiteral("改过的名字")); }, 100ms));
        QCOMPARE(app.count("PUT", kDramaProjects + QStringLiteral("/%1/title").arg(id)), 1);
        QCOMPARE(app.lists(), before + 1);
        // Done, it says so.
        QVERIFY(app.drive([&] { return model->message() == QStringLiteral("项目名称已保存"); }, 50ms));
        // Blanks only send nothing.
        QVERIFY(app.pressRename(model, id, QStringLiteral("   ")));
        app.settleFor(1s);
        QCOMPARE(app.count("PUT", kDramaProjects + QStringLiteral("/%1/title").arg(id)), 1);
    }

    // The project open in the workbench is deleted from the list: the card and the stored session go. A stored
    // session this computer fails to forget keeps no card of the project the service deleted, and says no error.
    // The workbench tab then never brings the deleted project back: it opens a new draft (told, when the kept record
    // named the deleted project), or nothing while the store refuses every write, as it would with no session.
    void deleteRemovesTheCardAndTheStoredSession_data() {
        QTest::addColumn<bool>("storeFails");
        QTest::addColumn<bool>("storeRecovers");
        QTest::newRow("session forgotten") << false << true;
        QTest::newRow("session store refuses, then recovers") << true << true;
        QTest::newRow("session store keeps refusing") << true << false;
    }
    void deleteRemovesTheCardAndTheStoredSession() {
        QFETCH(bool, storeFails);
        QFETCH(bool, storeRecovers);
        QTemporaryDir sessionDir;
        const auto refuse = std::make_shared<std::atomic<bool>>(false);
        DramasApp::Options options = DramasApp::demo();
        if (storeFails) {
            KeyValueStore::Options store;
            store.directory = sessionDir.path();
            store.beforeCommit = [refuse](QSaveFile&) { return !refuse->load(); };
            options.overrides.push_back(activeSessionStoreProvider.overrideWithValue(
                std::make_shared<ActiveSessionStore>(KeyValueStore::open(store))));
        }
        DramasApp app(options);
        const qint64 id = app.openFirstInWorkbench();
        QVERIFY(id > 0);
        MyDramasPageModel* model = app.openPage();
        QVERIFY(model);
        QSignalSpy asked(model, &MyDramasPageModel::deleteConfirmationRequested);
        QVERIFY(app.pressCardMenu(model, id, QStringLiteral("delete")));
        QVERIFY(app.drive([&] { return asked.size() == 1; }, 50ms));
        QCOMPARE(asked.at(0).at(1).toString(), QStringLiteral("删除后项目将不可恢复，确定继续吗？"));
        QVERIFY(app.drive([&] { return app.item(QStringLiteral("app-confirm-ok")) != nullptr; }, 50ms));
        QCOMPARE(app.item(QStringLiteral("app-confirm-message"))->property("text").toString(),
                 QStringLiteral("删除后项目将不可恢复，确定继续吗？"));
        refuse->store(storeFails);
        app.click(app.item(QStringLiteral("app-confirm-ok")));
        QVERIFY(app.drive([&] { return !app.ids(model).contains(id); }, 50ms));
        QCOMPARE(model->message(), QStringLiteral("项目已删除"));
        if (storeFails)
            QVERIFY(app.storedSession().has_value());
        else
            QVERIFY(app.drive([&] { return !app.storedSession().has_value(); }, 50ms));
        QCOMPARE(app.count("POST", kDramaProjects + QStringLiteral("/%1/delete").arg(id)), 1);

        QVERIFY(app.drive([&] { return app.idle(); }, 50ms));
        refuse->store(!storeRecovers);
        QStringList detached;
        const DetachedErrorsCaught caught(detached);
        app.recordToasts();
        app.click(app.item(QStringLiteral("home-sidebar-nav-/mv-maker")));
        const auto sessions = app.scope().read(workbenchSessionControllerProvider);
        if (storeRecovers) {
            QVERIFY(app.drive([&] {
                return app.page() && app.page()->phase() == QLatin1String("ready") && app.page()->controller() &&
                       app.idle();
            }));
            QCOMPARE(app.router()->currentLocation(), QStringLiteral("/mv-maker"));
            QCOMPARE(app.page()->controller()->state().projectId, std::optional<qint64>());
            QVERIFY(sessions->activeSession() && sessions->activeSession()->isDraft());
            QVERIFY(app.storedSession() && app.storedSession()->isDraft());
            if (storeFails)
                QVERIFY(app.toasts.contains(QStringLiteral("请求的内容不存在或已被移除，已为你开启新的创作草稿")));
        } else {
            // The new draft cannot be written: the press ends in its error and the list stays shown.
            QVERIFY(
                app.drive([&] { return detached.contains(QStringLiteral("app_shell.open_workbench")) || app.page(); }));
            QVERIFY(!app.page());
            QCOMPARE(app.router()->currentLocation(), QStringLiteral("/my-dramas"));
            QCOMPARE(sessions->activeSession(), std::optional<WorkbenchActiveSession>());
        }
    }

    // The confirmation text follows the preflight; a project the service cannot delete asks nothing.
    void theConfirmationFollowsThePreflight() {
        DramasApp app;
        QVERIFY(app.openPage());
        // Off the page: its dialogs would stack up.
        auto model = std::make_unique<MyDramasPageModel>(app.scope());
        while (app.ids(model.get()).size() < standinDemoDramaCount) {
            const int shown = app.ids(model.get()).size();
            model->scrolled(0);
            QVERIFY(app.drive([&] { return app.ids(model.get()).size() > shown; }, 50ms));
        }
        QSignalSpy asked(model.get(), &MyDramasPageModel::deleteConfirmationRequested);
        for (qint64 id : app.ids(model.get())) {
            model->requestDelete(id);
            QVERIFY(app.drive([&] { return app.idle(); }, 50ms));
            app.settleFor(100ms);
            model->answerDelete(id, false);
        }
        QCOMPARE(asked.size(), standinDemoDramaCount - 1);
        int pending = 0;
        for (const QList<QVariant>& call : asked)
            pending +=
                call.at(1).toString() == QStringLiteral("该项目存在待处理的发布记录，删除后将失效。确定继续吗？");
        QCOMPARE(pending, 1);
        QCOMPARE(app.count("POST", QStringLiteral("/delete")), 0);
    }

    // The page goes while the delete runs: the service's delete still removes the card and the stored session.
    void aDeleteThatEndsAfterThePageWentStillApplies() {
        DramasApp app;
        const qint64 id = app.openFirstInWorkbench();
        QVERIFY(id > 0);
        auto* page = new MyDramasPageModel(app.scope());
        QSignalSpy asked(page, &MyDramasPageModel::deleteConfirmationRequested);
        page->requestDelete(id);
        QVERIFY(app.drive([&] { return asked.size() == 1; }, 50ms));
        page->answerDelete(id, true);
        delete page;
        auto dramas = app.scope().read(myDramasControllerProvider);
        QVERIFY(app.drive(
            [&] {
                const auto state = dramas->state();
                return state.isData() && std::none_of(state.value->begin(), state.value->end(),
                                                      [&](const MyDramaProject& p) { return p.projectId == id; });
            },
            50ms));
        QVERIFY(app.drive([&] { return !app.storedSession().has_value(); }, 50ms));
    }
};

MZ_TEST(MyDramasPageIntegrationTest)
#include "MyDramasPageIntegrationTest.moc"
