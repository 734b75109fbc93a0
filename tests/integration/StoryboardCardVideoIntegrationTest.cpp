// The card hover video in the shipped app against the stand-in, with the real player: a shot's video is
// generated from its card; the pointer resting on the card fetches the new video once into the cache, opens it
// with libmpv and plays it muted in the card, its position advancing; leaving the card, or the step, releases the
// player.
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinTaskEngine.h"
#include "StandinWorkbench.h"
#include "StoryboardBoardApp.h"
#include "app/AppRouter.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/page/WorkbenchPage.h"
#include "features/workbench/storyboard/ui/StoryboardCardVideo.h"
#include "features/workbench/storyboard/ui/StoryboardStepViewModel.h"
#include "features/workbench/widgets/video/VideoCache.h"
#include "routes/StoryboardRoutes.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

using Json = nlohmann::ordered_json;

// The demo account's "旧城花事" (step 3, four storyboards), its videos cached in a folder of the test and played
// without sound output.
struct CardVideoApp : StoryboardBoardApp {
    explicit CardVideoApp(const QString& cacheFolder) : StoryboardBoardApp(options(cacheFolder)) {}
    static Options options(const QString& cacheFolder) {
        Options options;
        options.phone = StandinWorkbench::demoMobile();
        options.windowSize = QSize(1280, 800);
        useRealPlayer(options, cacheFolder);
        return options;
    }

    QQuickItem* card(const QString& id) {
        QQuickItem* found = item(QStringLiteral("storyboard-card-") + id);
        return found ? found : item(QStringLiteral("storyboard-card-selected-") + id);
    }
    void hover(QQuickItem* target) {
        QTest::mouseMove(window(), target->mapToScene(QPointF(target->width() / 2, 60)).toPoint());
    }
};

} // namespace

class StoryboardCardVideoIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void aGeneratedShotPlaysInItsCardOnHover() {
        QTemporaryDir folder;
        const QString cacheFolder = folder.filePath(QStringLiteral("moxel-videos"));
        CardVideoApp app(cacheFolder);
        fundAndPriceOn(app.server, app.userId.toLongLong(), app.clock);
        StandinTaskEngine(app.server).queueScript(StandinTaskScript::success(2));
        app.open(app.projectId);
        QVERIFY(app.drive([&] {
            WorkbenchPage* shown = app.page();
            return shown && shown->phase() == QLatin1String("ready") && app.model() &&
                   app.model()->displayList().size() == 4 &&
                   !app.scope().read(projectStoryboardDataProvider(app.projectId)).loading;
        }));

        // Generate the pending shot's video from its card.
        const WorkbenchV2Storyboard target = app.controller()->state().storyboards.at(1);
        QCOMPARE(target.status, StoryboardStatus::pending);
        app.click(app.card(target.id));
        QVERIFY(app.drive([&] { return app.model()->hasTargetDetail() && app.model()->panelGenerateEnabled(); }));
        QQuickItem* pill = app.item(QStringLiteral("storyboard-card-generate-video-") + target.id);
        QVERIFY(pill);
        QVERIFY(app.drive([&] { return pill->property("priceLabel").toString() != QString(); }));
        app.click(pill);
        QVERIFY(app.drive([&] {
            for (const WorkbenchV2Storyboard& s : app.controller()->state().storyboards)
                if (s.id == target.id)
                    return s.status == StoryboardStatus::done && !s.videoUrl.isEmpty();
            return false;
        }));
        QString videoUrl;
        for (const WorkbenchV2Storyboard& s : app.controller()->state().storyboards)
            if (s.id == target.id)
                videoUrl = s.videoUrl;
        QVERIFY2(videoUrl.startsWith(app.server.baseUrl()), qPrintable(videoUrl));
        const QString videoPath = QUrl(videoUrl).path();
        QCOMPARE(app.count("GET", videoPath), 0);

        // The pointer rests on the card: one download into the cache, a real player, muted, playing in the card.
        StoryboardCardVideo* video = app.model()->board()->cardVideo();
        QVERIFY(video->hasServices());
        app.hover(app.card(target.id));
        QVERIFY(app.drive(
            [&] {
                QQuickItem* surface = app.item(QStringLiteral("storyboard-card-video-") + target.id);
                return video->activeId() == target.id && surface && surface->property("hasFrame").toBool();
            },
            10ms, 100));
        QVERIFY(app.drive([&] { return video->controller()->state().position > 300ms; }, 10ms, 100));
        QVERIFY(video->controller()->state().playing);
        QCOMPARE(app.count("GET", videoPath), 1);
        QVERIFY(QFileInfo(cacheFolder + QLatin1Char('/') + VideoCache::fileNameFor(videoUrl)).isFile());
        QCOMPARE(video->liveControllers(), 1);
        windowShot(app, QStringLiteral("app-card-hover.png"));

        // Off the card: the player goes, the cover or placeholder is back.
        QTest::mouseMove(app.window(), QPoint(640, 790));
        QVERIFY(app.drive([&] { return video->activeId().isEmpty(); }, 10ms, 20));
        QCOMPARE(video->liveControllers(), 0);
        QVERIFY(!app.item(QStringLiteral("storyboard-card-video-") + target.id));

        // Back on it: played from the cache, nothing fetched again.
        app.hover(app.card(target.id));
        QVERIFY(app.drive([&] { return video->activeId() == target.id; }, 10ms, 100));
        QCOMPARE(app.count("GET", videoPath), 1);
        QVERIFY(app.drive([&] { return video->liveControllers() == 1; }, 10ms, 100));

        // Another step while it plays, the pointer still where the card was: its player goes with the board's cards.
        QVERIFY(await(app.page()->switchStep(WorkbenchStep::preview)).moved);
        QVERIFY(app.drive([&] { return video->liveControllers() == 0; }, 10ms, 100));
        QVERIFY(video->activeId().isEmpty());
    }

private:
    static void windowShot(CardVideoApp& app, const QString& name) {
        for (int i = 0; i < 10; ++i)
            processEvents();
        app.screenshot(name);
    }
};

MZ_TEST(StoryboardCardVideoIntegrationTest)
#include "StoryboardCardVideoIntegrationTest.moc"
