// The preview's stage with the real player: two clips of the stand-in's demo video are fetched once into the video
// cache and opened by libmpv (software rendering into the stage card of an offscreen window). The first plays from
// near its end to its end (positions, the seek done and one end reported); while the second opens, the first's last
// picture stays on the stage, and the second's first frame replaces it. A seek asked for while a clip opens is
// where it opens.
#include "support/TestSupport.h"

#include "StandinServer.h"
#include "core/async/QtUiDispatcher.h"
#include "core/async/TimerSource.h"
#include "core/network/DownloadClient.h"
#include "core/network/HttpClient.h"
#include "features/workbench/preview/ui/PreviewClipPlayerModel.h"
#include "features/workbench/widgets/video/DefaultVideoControllerFactory.h"
#include "features/workbench/widgets/video/MpvMediaBackend.h"
#include "features/workbench/widgets/video/MpvVideoController.h"
#include "features/workbench/widgets/video/VideoCache.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

QQuickItem* clipPlaybackFind(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = clipPlaybackFind(child, name))
            return found;
    return nullptr;
}

PreviewClip clipPlaybackClip(int index, const QString& url) {
    PreviewClip clip;
    clip.id = QString::number(41 + index);
    clip.videoUrl = url;
    clip.index = index;
    clip.durationMs = 5000;
    clip.subtitleText = QStringLiteral("第 %1 段").arg(index + 1);
    return clip;
}

// The stand-in, the cache over a plain HTTP client, libmpv without sound, and the stage card in a window; the clip
// player's work runs on the process's timers and dispatcher, as in the app.
struct ClipPlaybackRig {
    ClipPlaybackRig() {
        QVERIFY(server.listen());
        VideoCacheSettings settings;
        settings.directory = root.path() + QStringLiteral("/moxel-videos");
        http = HttpClient::create(downloadHttpClientOptions(clientClock));
        cache = std::make_shared<VideoCache>(http, clientClock, settings);
        MpvMediaBackend::Options options;
        options.audioOutput = QStringLiteral("null");
        backend = std::make_shared<MpvMediaBackend>(options);
        VideoSourcePolicy policy;
        policy.allowHttp = true;
        policy.cacheDirectory = cache->directory();
        factory = std::make_shared<DefaultVideoControllerFactory>(backend, policy);
        auto made = factory;
        model = std::make_unique<PreviewClipPlayerModel>(
            [made](const QString& url) { return made->create(url); },
            [cache = cache](QString url) { return cache->resolveVideoPlaybackPath(std::move(url)); },
            TimerSource::system(), QtUiDispatcher::process());
        QObject::connect(model.get(), &PreviewClipPlayerModel::positionReported, [this](int index, qint64 ms) {
            positions.append({index, ms});
        });
        QObject::connect(model.get(), &PreviewClipPlayerModel::clipEnded, [this]() { ++ended; });
        QObject::connect(model.get(), &PreviewClipPlayerModel::seekDone, [this]() { ++seeksDone; });

        window.resize(360, 640);
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral("import QtQuick\n"
                                            "import Mozhou.Workbench.Preview\n"
                                            "Item {\n"
                                            "    required property PreviewClipPlayerModel player\n"
                                            "    PreviewStageCard { anchors.fill: parent; model: player }\n"
                                            "}\n"),
                          QUrl(QStringLiteral("qrc:/tests/ClipPlayback.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QObject* object =
            component.createWithInitialProperties({{QStringLiteral("player"), QVariant::fromValue(model.get())}});
        QVERIFY2(object, qPrintable(component.errorString()));
        stage = qobject_cast<QQuickItem*>(object);
        stage->setParentItem(window.contentItem());
        stage->setSize(QSizeF(360, 640));
        window.show();
    }
    ~ClipPlaybackRig() {
        model->dispose();
        delete stage;
        waitFor([] { return false; }, 200ms);
        http->close(true);
    }

    QQuickItem* video() const { return clipPlaybackFind(stage, QStringLiteral("preview-player-video")); }
    QObject* shownController() const { return video()->property("controller").value<QObject*>(); }
    MpvVideoController* installed() const { return qobject_cast<MpvVideoController*>(model->controller()); }

    QTemporaryDir root;
    ManualClock serverClock;
    ManualClock clientClock;
    StandinServer server{serverClock};
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<VideoCache> cache;
    std::shared_ptr<MpvMediaBackend> backend;
    std::shared_ptr<DefaultVideoControllerFactory> factory;
    std::unique_ptr<PreviewClipPlayerModel> model;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* stage = nullptr;
    QList<QPair<int, qint64>> positions;
    int ended = 0;
    int seeksDone = 0;
};

} // namespace

class PreviewClipPlaybackIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void aClipPlaysToItsEndAndTheNextClipsFirstFrameReplacesTheKeptPicture() {
        ClipPlaybackRig rig;
        const QString first = rig.server.baseUrl() + QStringLiteral("/standin/videos/storyboard-41-v1.mp4");
        const QString second = rig.server.baseUrl() + QStringLiteral("/standin/videos/storyboard-42-v1.mp4");
        PreviewStageInputs inputs;
        inputs.clips = {clipPlaybackClip(0, first), clipPlaybackClip(1, second)};
        inputs.contentVersion = 1;
        inputs.currentIndex = 0;
        inputs.isPlaying = true;
        inputs.pendingSeekMs = 4300;
        rig.model->setInputs(inputs);

        // Fetched into the cache, opened from there, sought and playing on the stage.
        QVERIFY(waitFor([&] { return rig.model->surfaceCase() == QLatin1String("video"); }, 15s));
        QVERIFY(waitFor([&] { return rig.seeksDone == 1; }, 5s));
        inputs.pendingSeekMs.reset();
        rig.model->setInputs(inputs);
        MpvVideoController* firstPlayer = rig.installed();
        QVERIFY(firstPlayer);
        QCOMPARE(rig.shownController(), static_cast<QObject*>(firstPlayer));
        QVERIFY(rig.cache->directory().size() > 0);
        QVERIFY(waitFor([&] { return firstPlayer->state().playing || rig.ended > 0; }, 5s));
        QCOMPARE(rig.model->aspectRatio(), 96.0 / 160.0);

        // Played to its end: positions of clip 0 beyond the seek, and one end.
        QVERIFY2(waitFor([&] { return rig.ended == 1; }, 10s), qPrintable(firstPlayer->state().toString()));
        QVERIFY(waitFor([&] { return rig.video()->property("hasFrame").toBool(); }, 5s));
        QVERIFY(!rig.positions.isEmpty());
        for (const auto& [index, ms] : rig.positions)
            QCOMPARE(index, 0);
        QVERIFY2(rig.positions.last().second >= 4300, qPrintable(QString::number(rig.positions.last().second)));
        waitFor([] { return false; }, 300ms);
        QCOMPARE(rig.ended, 1);
        const QImage lastPicture = firstPlayer->frame();
        QVERIFY(!lastPicture.isNull());

        // Clip 1 was opened ahead while clip 0 played, paused at its first picture. The page moves on to it: that
        // player is installed at once, its picture in place of clip 0's, with no moment without one.
        const std::optional<PreviewClipSource> ahead = rig.model->engine()->prefetchedSource();
        QVERIFY(ahead);
        QCOMPARE(ahead->storyboardId, QStringLiteral("42"));
        inputs.currentIndex = 1;
        rig.model->setInputs(inputs);
        QCOMPARE(rig.model->counterText(), QStringLiteral("片段 2 / 2"));
        QCOMPARE(rig.model->surfaceCase(), QStringLiteral("video"));
        QVERIFY(rig.video()->property("hasFrame").toBool());

        QVERIFY(waitFor([&] { return rig.installed() && rig.installed() != firstPlayer; }, 15s));
        MpvVideoController* secondPlayer = rig.installed();
        QVERIFY(waitFor([&] { return secondPlayer->renderedFrames() > 0; }, 10s));
        QVERIFY(waitFor([&] { return rig.shownController() == secondPlayer; }, 5s));
        QVERIFY(rig.video()->property("hasFrame").toBool());
        // Another picture: the test pattern's counter is at its start again.
        QVERIFY(secondPlayer->frame() != lastPicture);
        QVERIFY(waitFor([&] { return rig.positions.last().first == 1; }, 5s));
        QVERIFY(rig.positions.last().second < 2000);
        QVERIFY(waitFor([&] { return secondPlayer->state().playing; }, 5s));
        const QImage shot = rig.window.grabWindow();
        shot.save(outputDir() + QStringLiteral("/preview-clip-playback.png"));
    }

    // A seek asked for while libmpv still opens the clip (the load started without one): once open, the clip
    // stands there, reports it and counts the seek as done.
    void aSeekWhileTheClipOpensIsWhereItOpens() {
        ClipPlaybackRig rig;
        PreviewStageInputs inputs;
        inputs.clips = {
            clipPlaybackClip(0, rig.server.baseUrl() + QStringLiteral("/standin/videos/storyboard-41-v1.mp4"))};
        inputs.contentVersion = 1;
        inputs.currentIndex = 0;
        rig.model->setInputs(inputs);
        QVERIFY(rig.model->engine()->state().loadingSource);
        inputs.pendingSeekMs = 3000;
        rig.model->setInputs(inputs);

        QVERIFY(waitFor([&] { return rig.model->surfaceCase() == QLatin1String("video"); }, 15s));
        const auto near = [](qint64 ms) { return std::abs(ms - 3000) < 100; };
        QVERIFY2(waitFor(
                     [&] {
                         return rig.seeksDone == 1 && near(rig.installed()->state().position.count() / 1000) &&
                                !rig.positions.isEmpty() && near(rig.positions.last().second);
                     },
                     10s),
                 qPrintable(rig.installed()->state().toString()));
        QVERIFY(!rig.installed()->state().playing);
    }
};

MZ_TEST(PreviewClipPlaybackIntegrationTest)
#include "PreviewClipPlaybackIntegrationTest.moc"
