#include "support/TestSupport.h"

#include "features/workbench/widgets/video/DefaultVideoControllerFactory.h"
#include "features/workbench/widgets/video/MpvMediaBackend.h"
#include "features/workbench/widgets/video/MpvVideoController.h"
#include "features/workbench/widgets/video/VideoCache.h"
#include "features/workbench/widgets/video/VideoPlaybackHolder.h"
#include "features/workbench/widgets/video/VideoView.h"

#include "StandinServer.h"
#include "core/network/DownloadClient.h"
#include "core/network/HttpClient.h"
#include "core/result/Exceptions.h"

#include <QDir>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace mz;
using namespace std::chrono_literals;

namespace {
struct MpvPlaybackRig {
    MpvPlaybackRig() {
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
        factory = std::make_unique<DefaultVideoControllerFactory>(backend, policy);
    }
    ~MpvPlaybackRig() { http->close(true); }

    QTemporaryDir root;
    ManualClock serverClock;
    ManualClock clientClock;
    StandinServer server{serverClock};
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<VideoCache> cache;
    std::shared_ptr<MpvMediaBackend> backend;
    std::unique_ptr<DefaultVideoControllerFactory> factory;
};
} // namespace

// The shipped road of a video: the service's URL, its local copy from the stand-in, libmpv playing the copy
// through the software render API into a video view of an offscreen window.
class MpvPlaybackTest : public QObject {
    Q_OBJECT
private slots:
    void aCachedClipPlaysAndItsPositionAdvances() {
        MpvPlaybackRig rig;
        const QString url = rig.server.baseUrl() + QStringLiteral("/standin/videos/storyboard-1-v1.mp4?sig=abc");
        const QString path = test::await(rig.cache->resolveVideoPlaybackPath(url));
        QVERIFY(path.startsWith(rig.cache->directory()));
        const auto controller = rig.factory->create(path);
        auto* mpv = qobject_cast<MpvVideoController*>(controller.get());
        QVERIFY(mpv);

        QQuickView window;
        window.resize(200, 200);
        auto* view = new VideoView(window.contentItem());
        view->setSize(QSizeF(200, 200));
        view->setController(controller.get());
        window.show();

        test::await(controller->initialize(), 15s);
        const VideoPlayerState opened = controller->state();
        QVERIFY(opened.initialized);
        QCOMPARE(opened.size, QSize(96, 160));
        QVERIFY2(opened.duration > 4500ms && opened.duration < 5500ms, qPrintable(opened.toString()));
        QVERIFY(!opened.playing);
        QCOMPARE(opened.aspectRatio(), 96.0 / 160.0);

        test::await(controller->play());
        QVERIFY(test::waitFor([&] { return controller->state().position > 600ms; }, 15s));
        QVERIFY(controller->state().playing);
        QVERIFY(test::waitFor([&] { return view->hasFrame() && mpv->renderedFrames() > 3; }, 5s));
        const QImage frame = controller->frame();
        QVERIFY(!frame.isNull());
        QVERIFY(frame.width() <= 96 && frame.height() <= 160);
        // The test pattern is colourful: not one flat colour.
        QVERIFY(frame.pixel(frame.width() / 4, frame.height() / 4) !=
                frame.pixel(3 * frame.width() / 4, frame.height() / 2));
        const QImage shot = window.grabWindow();
        // Fitted at the clip's 96:160 inside the 200 x 200 view: the picture in the middle, the sides left empty.
        QCOMPARE(QColor(shot.pixel(10, 100)), window.color());
        QVERIFY(QColor(shot.pixel(100, 100)) != window.color());
        shot.save(mz::test::outputDir() + QStringLiteral("/mpv-playback.png"));

        // Pause stops the position; a seek moves it; the media ends paused there; play at the end starts over.
        test::await(controller->pause());
        QVERIFY(test::waitFor([&] { return !controller->state().playing; }, 5s));
        const auto duration = controller->state().duration;
        test::await(controller->seekTo(duration - 400ms));
        QVERIFY(test::waitFor([&] { return controller->state().position > duration - 1s; }, 5s));
        QVERIFY(!controller->state().playing);
        test::await(controller->play());
        QVERIFY(test::waitFor([&] { return controller->state().completed && !controller->state().playing; }, 10s));
        // What the end-of-media listeners rely on: a finished clip reports its position at the end.
        QVERIFY2(controller->state().isAtEnd(), qPrintable(controller->state().toString()));
        test::await(controller->play());
        QVERIFY(test::waitFor([&] { return controller->state().playing && controller->state().position < 2s; }, 10s));

        test::await(controller->dispose());
        QVERIFY(controller->isDisposed());
        QVERIFY(!controller->state().playing);
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(controller->play()));
    }

    // A voice sample played through the holder by libmpv: when it reaches its end the holder is idle again (the
    // screen stops showing the voice as playing) and the player is gone.
    void aSampleThatEndsReturnsTheHolderToIdle() {
        MpvPlaybackRig rig;
        const QString url = rig.server.baseUrl() + QStringLiteral("/standin/voices/1.mp3");
        VideoPlaybackHolder holder(VideoPlaybackHolder::adapterFactoryOver(
            [&rig](const QString& address) { return rig.factory->create(address); }));
        QSignalSpy keys(&holder, &VideoPlaybackHolder::playingKeyChanged);
        test::await(holder.play(QStringLiteral("1"), url), 15s);
        const std::shared_ptr<VideoPlayerAdapter> adapter = holder.adapter();
        QVERIFY(adapter);
        QCOMPARE(holder.playingKeyText(), QStringLiteral("1"));
        VideoController* controller = adapter->controller();
        QVERIFY(test::waitFor([&] { return controller->state().playing; }, 10s));
        // Near the end, so that the test does not wait for the whole sample.
        test::await(controller->seekTo(controller->state().duration - 300ms));
        QVERIFY2(test::waitFor([&] { return !holder.playingKey(); }, 10s), qPrintable(controller->state().toString()));
        QVERIFY(!holder.adapter());
        QVERIFY(test::waitFor([&] { return controller->isDisposed(); }, 5s));
        QCOMPARE(keys.count(), 2);
    }

    void aFileThatIsNotAVideoFailsToOpen() {
        MpvPlaybackRig rig;
        QVERIFY(QDir().mkpath(rig.cache->directory()));
        const QString path = rig.cache->directory() + '/' + VideoCache::fileNameFor(QStringLiteral("broken"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        const auto controller = rig.factory->create(path);
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(controller->initialize(), 15s));
        QVERIFY(!controller->state().initialized);
    }

    void disposingWhileOpeningEndsTheWait() {
        MpvPlaybackRig rig;
        const QString path = test::await(
            rig.cache->resolveVideoPlaybackPath(rig.server.baseUrl() + QStringLiteral("/standin/videos/d.mp4")));
        const auto controller = rig.factory->create(path);
        auto opening = controller->initialize();
        test::await(controller->dispose());
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(std::move(opening), 5s));
    }
};

MZ_TEST(MpvPlaybackTest)
#include "MpvPlaybackTest.moc"
