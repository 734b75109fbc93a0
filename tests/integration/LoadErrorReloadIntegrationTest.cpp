// Every screen that shows a load error in the shipped app reloads by itself once the service answers again: the
// stand-in drops every connection while the screen loads (its error shows), then answers again; another request
// answered brings the screen back without any press, and so does the app's own probe on the root clock when nothing
// else is sent.
#include "IntegrationSupport.h"
#include "StandinFaults.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "support/TestSupport.h"

#include "app/AppRouter.h"
#include "core/async/BroadcastChannel.h"
#include "core/async/Detached.h"
#include "core/network/ApiClient.h"
#include "core/network/ConnectivityService.h"
#include "core/network/NetworkProviders.h"
#include "core/result/HttpError.h"
#include "features/account/profile/ProfilePageController.h"
#include "features/account/session/AuthController.h"
#include "features/home/ui/HomeFeedViewModel.h"
#include "features/home/ui/InspirationDetailHost.h"
#include "features/home/ui/InspirationDetailViewModel.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/script/api/InspirationsPageController.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitleEditorModel.h"
#include "features/workbench/widgets/video/VideoPlayback.h"
#include "workbench/widgets/FakeVideoController.h"

#include <QQuickItem>

#include <algorithm>
#include <functional>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// No source of the service delivers a shot's dialogue data yet (the shipped one answers none and cannot fail): this
// one reads it from the stand-in, which has none to give, so that its load can fail as a request does.
const QString dialoguePath = QStringLiteral("/api/mobile/v2/workbench/storyboards/dialogue");

QCoro::Task<std::optional<StoryboardDialogueDetail>> dialogueOverApi(std::shared_ptr<ApiClient> api) {
    try {
        co_await api->get(dialoguePath);
    } catch (const HttpError& error) {
        // Its "not found" is an answer: the shot has no dialogue.
        if (error.statusCode() < 1)
            throw;
    }
    co_return std::nullopt;
}

struct LoadErrorReturnApp : SignedInApp {
    // `networkNews`: the platform's news that the machine has a network again, sent by the test.
    explicit LoadErrorReturnApp(std::shared_ptr<BroadcastChannel<bool>> networkNews = nullptr)
        : SignedInApp(demo(networkNews)) {}
    static Options demo(const std::shared_ptr<BroadcastChannel<bool>>& networkNews) {
        Options options;
        if (networkNews) {
            options.overrides.push_back(connectivityProvider.overrideWithValue(std::make_shared<ConnectivityService>(
                [] { return ConnectivityService::Reachability::connected; },
                [networkNews](std::function<void()> listener) {
                    return networkNews->subscribe([listener = std::move(listener)](const bool&) { listener(); });
                })));
        }
        options.overrides.push_back(storyboardDialogueSourceProvider.overrideWith([](Ref& ref) {
            const std::shared_ptr<ApiClient> api = ref.watch(apiClientProvider);
            return StoryboardDialogueSource([api](qint64, qint64) { return dialogueOverApi(api); });
        }));
        options.phone = StandinWorkbench::demoMobile();
        options.windowSize = QSize(1280, 800);
        options.overrides.push_back(videoControllerFactoryProvider.overrideWithValue(VideoControllerCreate(
            [](const QString& url) { return adoptVideoController(new FakeVideoController(url)); })));
        return options;
    }
    // Shown anywhere in the window, its popups included.
    QQuickItem* shown(const QString& name) const {
        QQuickItem* root =
            window()->contentItem()->parentItem() ? window()->contentItem()->parentItem() : window()->contentItem();
        return findIn(root, name);
    }
    InspirationDetailViewModel* detail() const { return scope().read(inspirationDetailHostProvider)->view(); }
    void refuseEverything(bool refuse) {
        StandinFault dropped;
        dropped.dropConnection = true;
        server.faults().setEveryRequest(refuse ? std::optional(dropped) : std::nullopt);
        if (!refuse)
            server.faults().clear();
    }
    // The demo account's project of that title (0: none).
    qint64 demoProject(const QString& title) {
        StandinWorkbench workbench(server.store());
        workbench.seedDemoProjectsFor(userId.toLongLong(), StandinWorkbench::demoMobile());
        for (const nlohmann::ordered_json& entry : workbench.projects())
            if (entry["ownerId"] == userId.toLongLong() && entry["title"] == title.toStdString())
                return entry["projectId"].get<qint64>();
        return 0;
    }
    // Every connection of that request dropped from now on, until the faults are cleared.
    void dropEvery(const char* method, const QString& path) {
        StandinFault dropped;
        dropped.dropConnection = true;
        server.faults().push(method, path, dropped, 1000);
    }
    ProfilePageController* profile() const {
        QQuickItem* page = item(QStringLiteral("profile-page"));
        return page ? page->property("controller").value<ProfilePageController*>() : nullptr;
    }
    // The profile shown with its details, then one of its tabs chosen while nothing is answered.
    bool failTab(const QString& tab) {
        router()->go(QStringLiteral("/profile"));
        if (!drive([&] { return idle() && profile() && profile()->body() == QLatin1String("content"); }))
            return false;
        refuseEverything(true);
        profile()->selectTab(tab);
        return true;
    }
};

// How a screen is brought to its load error while every connection drops.
using ScreenLoadFailure = std::function<bool(LoadErrorReturnApp&)>;

} // namespace

Q_DECLARE_METATYPE(ScreenLoadFailure)

class LoadErrorReloadIntegrationTest : public QObject {
    Q_OBJECT

    static void screens() {
        QTest::addColumn<ScreenLoadFailure>("fail");
        QTest::addColumn<QString>("error");
        // Any of these shown: the screen loaded.
        QTest::addColumn<QStringList>("shown");
        const auto goTo = [](const QString& route) {
            return ScreenLoadFailure([route](LoadErrorReturnApp& app) {
                app.refuseEverything(true);
                app.router()->go(route);
                return true;
            });
        };
        QTest::newRow("my dramas") << goTo(QStringLiteral("/my-dramas")) << "my-dramas-error"
                                   << QStringList{"my-dramas-grid"};
        QTest::newRow("inspirations gallery")
            << goTo(QStringLiteral("/commercial")) << "inspiration-error" << QStringList{"inspiration-card-0"};
        // The home page loaded its feed at the start: its next load fails.
        QTest::newRow("home feed") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            if (!app.drive([&] { return app.item(QStringLiteral("home-inspiration-section")) && app.idle(); }))
                return false;
            auto* feed =
                app.item(QStringLiteral("home-inspiration-section"))->property("feed").value<HomeFeedViewModel*>();
            if (!feed)
                return false;
            app.refuseEverything(true);
            feed->retry();
            return true;
        }) << "home-inspiration-failure"
                                   << QStringList{"home-inspiration-grid", "home-inspiration-empty"};
        QTest::newRow("profile works") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            return app.failTab(QStringLiteral("works"));
        }) << "profile-works-error" << QStringList{"profile-works-grid", "profile-works-empty"};
        QTest::newRow("profile orders") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            return app.failTab(QStringLiteral("orders"));
        }) << "profile-orders-error" << QStringList{"profile-orders-list", "profile-orders-empty"};
        QTest::newRow("asset library") << goTo(QStringLiteral("/asset-library")) << "asset-library-error"
                                       << QStringList{"asset-library-grid"};
        // The detail opens, and its episode's play finds its route out of reach.
        QTest::newRow("inspiration detail") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            app.router()->go(QStringLiteral("/commercial"));
            if (!app.drive([&] { return app.item(QStringLiteral("inspiration-card-0")) && app.idle(); }))
                return false;
            StandinFault dropped;
            dropped.dropConnection = true;
            for (const QString& work : {QStringLiteral(":id"), QStringLiteral("official/:id")})
                app.server.faults().push(
                    "POST", QStringLiteral("/api/mobile/inspirations/%1/episodes/:episodeId/play-token").arg(work),
                    dropped, 1000);
            app.click(app.item(QStringLiteral("inspiration-card-0")));
            return true;
        }) << "inspiration-detail-playback-error"
                                            << QStringList{"inspiration-detail-video"};
        // A new project's idea step under its gallery, whose first page finds nothing answered (a later failure
        // keeps the cards shown, with their own retry).
        QTest::newRow("script step gallery") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            StandinFault dropped;
            dropped.dropConnection = true;
            app.server.faults().push("GET", QStringLiteral("/api/mobile/inspirations"), dropped, 1000);
            app.open(std::nullopt);
            return app.drive([&] { return app.item(QStringLiteral("workbench-script-inspiration-grid")) != nullptr; });
        }) << "workbench-script-inspiration-grid-error"
                                             << QStringList{"workbench-inspiration-card-frame"};
        // The assets step's style picker, its catalog out of reach from the project's opening on.
        QTest::newRow("style picker") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            const qint64 project = app.demoProject(QStringLiteral("星港来信"));
            if (project < 1)
                return false;
            app.dropEvery("GET", QStringLiteral("/api/mobile/v2/workbench/styles"));
            app.open(project);
            if (!app.drive([&] { return app.shown(QStringLiteral("workbench-assets-style-menu")) && app.idle(); }))
                return false;
            app.click(app.shown(QStringLiteral("workbench-assets-style-menu")));
            return true;
        }) << "style-gallery-error" << QStringList{"storyboard-desktop-style-grid"};
        QTest::newRow("purchase page") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            if (!app.drive([&] { return app.item(QStringLiteral("home-sidebar-purchase")) && app.idle(); }))
                return false;
            app.refuseEverything(true);
            app.click(app.item(QStringLiteral("home-sidebar-purchase")));
            return true;
        }) << "addon-catalog-retry" << QStringList{"addon-package-card-1"};
        // The settings page's agreement, opened while nothing is answered.
        QTest::newRow("agreement dialog") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            app.router()->go(QStringLiteral("/settings"));
            if (!app.drive([&] { return app.item(QStringLiteral("settings-user-agreement")) && app.idle(); }))
                return false;
            app.refuseEverything(true);
            app.click(app.item(QStringLiteral("settings-user-agreement")));
            return true;
        }) << "agreement-detail-failure" << QStringList{"rich-content-body"};
        // Signed out, "我的短剧" asks for a sign-in: the sign-in dialog's consent row finds its agreements out of
        // reach.
        QTest::newRow("sign-in consent") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            const QString dramas = QStringLiteral("home-sidebar-nav-/my-dramas");
            if (!app.drive([&] { return app.item(dramas) && app.idle(); }))
                return false;
            await(app.scope().read(authControllerProvider)->logout());
            if (!app.drive([&] { return !app.signedIn() && app.item(dramas) && app.idle(); }))
                return false;
            app.refuseEverything(true);
            app.click(app.item(dramas));
            return true;
        }) << "agreement-consent-failure" << QStringList{"agreement-consent-checkbox"};
        // The storyboard step's shot settings, the model catalogue out of reach from the project's opening on.
        QTest::newRow("shot video settings") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            const qint64 project = app.demoProject(QStringLiteral("旧城花事"));
            if (project < 1)
                return false;
            app.dropEvery("GET", WorkbenchModelOptionsClient::path);
            app.open(project);
            return true;
        }) << "storyboard-video-config-error" << QStringList{"storyboard-video-model-settings"};
        // The voice and subtitle editor of a shot on the board, whose dialogue finds its route out of reach.
        QTest::newRow("dialogue lines") << ScreenLoadFailure([](LoadErrorReturnApp& app) {
            const qint64 project = app.demoProject(QStringLiteral("旧城花事"));
            if (project < 1)
                return false;
            app.open(project);
            const auto board = [&app] {
                QQuickItem* view = app.item(QStringLiteral("storyboard-step-view"));
                return view ? qobject_cast<StoryboardStepViewModel*>(view->property("viewModel").value<QObject*>())
                            : nullptr;
            };
            if (!app.drive([&] { return board() && !board()->displayList().isEmpty() && app.idle(); }))
                return false;
            app.dropEvery("GET", dialoguePath);
            const std::shared_ptr<WorkbenchController> controller =
                app.scope().read(workbenchControllerProvider(project));
            runDetached(QStringLiteral("test.voice"),
                        board()->actions().openVoiceSubtitleEditor(controller->state().storyboards.at(0)));
            return true;
        }) << "dialogue-lines-error" << QStringList{"dialogue-lines-empty"};
    }

private slots:
    void aLoadErrorReloadsOnceTheServiceAnswers_data() { screens(); }
    void aLoadErrorReloadsOnceTheServiceAnswers() {
        QFETCH(ScreenLoadFailure, fail);
        QFETCH(QString, error);
        QFETCH(QStringList, shown);
        LoadErrorReturnApp app;
        QVERIFY(fail(app));
        QVERIFY(app.drive([&] { return app.shown(error) != nullptr && app.idle(); }));
        app.screenshot(QStringLiteral("load-error-%1.png").arg(error));
        app.refuseEverything(false);
        // Nothing is pressed: another request answered is the news that the service is back (one a signed-out
        // app may send too).
        const HttpResponse answered =
            await(app.scope().read(apiClientProvider)->get(QStringLiteral("/api/mobile/banners")));
        QVERIFY(answered.statusCode > 0);
        QVERIFY(app.drive([&] {
            return app.shown(error) == nullptr && app.idle() &&
                   std::any_of(shown.begin(), shown.end(), [&](const QString& name) { return app.shown(name); });
        }));
    }

    // Nothing else is sent while the error shows: the app asks the service itself, paced on the root clock, and
    // stops asking once no screen waits.
    void aLoadErrorReloadsOnceTheServiceIsBackWithNothingSent_data() { screens(); }
    void aLoadErrorReloadsOnceTheServiceIsBackWithNothingSent() {
        QFETCH(ScreenLoadFailure, fail);
        QFETCH(QString, error);
        QFETCH(QStringList, shown);
        LoadErrorReturnApp app;
        QVERIFY(fail(app));
        QVERIFY(app.drive([&] { return app.shown(error) != nullptr && app.idle(); }));
        app.refuseEverything(false);
        QVERIFY(app.drive(
            [&] {
                return app.shown(error) == nullptr && app.idle() &&
                       std::any_of(shown.begin(), shown.end(), [&](const QString& name) { return app.shown(name); });
            },
            1s, 60));
        const QString probe = QStringLiteral("/api/mobile/banners");
        const int probes = app.count("GET", probe);
        app.drive([] { return false; }, 5s, 24);
        QCOMPARE(app.count("GET", probe), probes);
    }

    // The platform's news that the machine has a network again asks the service at once, at the moment the news
    // comes, rather than at the paced probe's next turn (5 s, then longer): the screen is back well before it.
    void aLoadErrorReloadsOnTheNetworksReturnWithoutWaitingForThePacedProbe_data() { screens(); }
    void aLoadErrorReloadsOnTheNetworksReturnWithoutWaitingForThePacedProbe() {
        QFETCH(ScreenLoadFailure, fail);
        QFETCH(QString, error);
        QFETCH(QStringList, shown);
        auto networkNews = std::make_shared<BroadcastChannel<bool>>();
        LoadErrorReturnApp app(networkNews);
        QVERIFY(fail(app));
        QVERIFY(app.drive([&] { return app.shown(error) != nullptr && app.idle(); }));
        app.refuseEverything(false);
        const QString probe = QStringLiteral("/api/mobile/banners");
        const int probes = app.count("GET", probe);
        networkNews->send(true);
        // The clock stands still (no step): the ask is the news's own. A loaded machine may take long to answer it.
        QVERIFY(app.drive([&] { return app.count("GET", probe) > probes && app.idle(); }, 0ms));
        // What is left is the screen's own reload, paced after its failure by less than the probe's first wait.
        QVERIFY(app.drive(
            [&] {
                return app.shown(error) == nullptr && app.idle() &&
                       std::any_of(shown.begin(), shown.end(), [&](const QString& name) { return app.shown(name); });
            },
            250ms, 18));
    }
};

MZ_TEST(LoadErrorReloadIntegrationTest)
#include "LoadErrorReloadIntegrationTest.moc"
