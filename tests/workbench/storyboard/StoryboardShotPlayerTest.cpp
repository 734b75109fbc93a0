/*
 * Drives the storyboard shot player with a fake URL resolver, fake controllers and a manual clock,
 * so the tests decide when a load ends and how much time passes. A test sets a source, lets the
 * pending work run with settle(), and then compares the player's status with the calls its
 * controllers recorded. Turning off the factory's autoInitialize holds a load open until
 * settleInitialize(), which is how stale, failing, timed-out and disposed loads are staged. The
 * last test puts the same player behind its QML view and checks what becomes visible.
 */
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "core/text/FormatDurationMmSs.h"
#include "features/workbench/storyboard/ui/StoryboardShotPlayerModel.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace mz;
using namespace std::chrono_literals;
using test::FakeVideoController;
using test::FakeVideoControllerFactory;

namespace {
// The prefix shows that a controller was created with the resolved address and not with the raw
// one. The url is taken by value, so the coroutine holds its own copy.
QCoro::Task<QString> shotPlayerTestResolve(QString url) {
    co_return QStringLiteral("resolved:") + url.trimmed();
}

// The storyboard id is the same for each source, so two sources differ only by URL or content
// version.
StoryboardVideoSource shotPlayerTestSource(const QString& url, qint64 contentVersion = 1) {
    StoryboardVideoSource source;
    source.storyboardId = QStringLiteral("7");
    source.url = url;
    source.contentVersion = contentVersion;
    return source;
}

// Member order matters: the clock and the factory are declared first, so they exist before the
// player is built from them and are destroyed after it.
struct ShotPlayerRig {
    ManualClock clock;
    FakeVideoControllerFactory factory;
    // The lambda captures the rig's address, so a rig has to stay where it was built.
    StoryboardShotPlayerModel player{&shotPlayerTestResolve, [this](const QString& url) { return factory.create(url); },
                                     clock};
    // Controllers are numbered in the order they were made: made(1) belongs to the second load
    // that got as far as creating one.
    FakeVideoController& made(int i) { return *factory.made.at(i); }
    // Runs pending work without using up the load's time limit: the time-out test settles at
    // 14,999 ms and still expects "loading".
    void settle() { test::drain(clock); }
};
} // namespace

class StoryboardShotPlayerTest : public QObject {
    Q_OBJECT
private slots:
    void aLoadedVideoIsReadyWithItsValues() {
        ShotPlayerRig rig;
        QCOMPARE(rig.player.status(), QStringLiteral("loading"));
        // The blanks around the URL are deliberate: the controller must receive it trimmed.
        rig.player.setSource(shotPlayerTestSource(QStringLiteral(" https://cdn.example/7.mp4 ")));
        rig.settle();
        QCOMPARE(rig.made(0).url(), QStringLiteral("resolved:https://cdn.example/7.mp4"));
        QCOMPARE(rig.player.status(), QStringLiteral("ready"));
        QCOMPARE(rig.player.controller(), static_cast<VideoController*>(&rig.made(0)));
        QCOMPARE(rig.player.aspectRatio(), 720.0 / 1280.0);
        QCOMPARE(rig.player.timeText(), QStringLiteral("00:00 / 00:05"));
        // The slider counts in milliseconds, so the 5 s video gives 5000.
        QCOMPARE(rig.player.sliderMaximum(), 5000.0);
        QCOMPARE(rig.player.playTooltip(), QStringLiteral("播放"));
        rig.player.togglePlayback();
        QVERIFY(rig.player.playing());
        QCOMPARE(rig.player.playTooltip(), QStringLiteral("暂停"));
        // 65 s runs far past the end of the 5 s video, and the shown position must stop at the
        // duration.
        rig.made(0).advance(65s);
        QCOMPARE(rig.player.timeText(), QStringLiteral("00:05 / 00:05"));
        // The slider's 1234.4 ms loses its fraction and reaches the controller in microseconds:
        // 1234 ms is 1234000.
        rig.player.seek(1234.4);
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("seek 1234000"));
        // A hidden player pauses.
        rig.player.togglePlayback();
        rig.player.togglePlayback();
        // The video has to be playing here, or the check after setShown(false) would prove
        // nothing.
        QVERIFY(rig.player.playing());
        rig.player.setShown(false);
        QVERIFY(!rig.player.playing());
    }

    // An equal source must leave the generation and the controller alone, while a new content
    // version reloads even though the URL is the same.
    void onlyAChangedSourceReloads() {
        ShotPlayerRig rig;
        rig.player.setSource(shotPlayerTestSource(QStringLiteral("https://cdn.example/7.mp4")));
        rig.settle();
        const quint64 generation = rig.player.generation();
        rig.player.setSource(shotPlayerTestSource(QStringLiteral("https://cdn.example/7.mp4")));
        QCOMPARE(rig.player.generation(), generation);
        QCOMPARE(rig.factory.made.size(), std::size_t(1));
        // The second load is held open so that the "loading" state between the two controllers can
        // be seen.
        rig.factory.autoInitialize = false;
        rig.player.setSource(shotPlayerTestSource(QStringLiteral("https://cdn.example/7.mp4"), 2));
        QCOMPARE(rig.player.status(), QStringLiteral("loading"));
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("dispose"));
        // No settle() comes first: the resolver never suspends, and the new controller must
        // already exist when setSource() returns.
        rig.made(1).settleInitialize();
        rig.settle();
        QCOMPARE(rig.factory.made.size(), std::size_t(2));
        QCOMPARE(rig.player.status(), QStringLiteral("ready"));
    }

    // The video changes while the old one opens: the old controller is disposed when it has opened, and only the
    // new one is installed.
    void aStaleLoadNeverInstalls() {
        ShotPlayerRig rig;
        rig.factory.autoInitialize = false;
        rig.player.setSource(shotPlayerTestSource(QStringLiteral("https://cdn.example/old.mp4")));
        rig.settle();
        rig.player.setSource(shotPlayerTestSource(QStringLiteral("https://cdn.example/new.mp4")));
        rig.settle();
        // The old video finishes opening only after the source has changed, which is the order
        // that could install the wrong controller.
        rig.made(0).settleInitialize();
        rig.settle();
        // The whole call list is compared, so nothing but the disposal may reach the stale
        // controller after it opened.
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "dispose"}));
        QCOMPARE(rig.player.status(), QStringLiteral("loading"));
        rig.made(1).settleInitialize();
        rig.settle();
        QCOMPARE(rig.player.status(), QStringLiteral("ready"));
        QCOMPARE(rig.player.controller(), static_cast<VideoController*>(&rig.made(1)));
        QCOMPARE(rig.player.loadedSource()->url, QStringLiteral("https://cdn.example/new.mp4"));
    }

    void failuresShowTheErrorView_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused URL") << "refused";
        QTest::newRow("initialize") << "initialize";
        QTest::newRow("15 s time-out") << "timeout";
    }
    // Each kind of failure must end alike: error status, the same message, no controller left on
    // the player, and a disposed controller if one was made.
    void failuresShowTheErrorView() {
        QFETCH(QString, failure);
        ShotPlayerRig rig;
        rig.factory.autoInitialize = false;
        rig.player.setSource(shotPlayerTestSource(failure == QLatin1String("refused")
                                                      ? QStringLiteral("data:refused")
                                                      : QStringLiteral("https://cdn.example/7.mp4")));
        rig.settle();
        if (failure == QLatin1String("initialize")) {
            // The failure has to be set before settleInitialize(), which then ends the opening
            // with it.
            rig.made(0).failInitializeWith = QStringLiteral("no media");
            rig.made(0).settleInitialize();
        } else if (failure == QLatin1String("timeout")) {
            // One millisecond short of the limit the load must still be waiting; the next one
            // makes 15,000 ms and ends it.
            rig.clock.advance(14'999ms);
            rig.settle();
            QCOMPARE(rig.player.status(), QStringLiteral("loading"));
            rig.clock.advance(1ms);
        }
        rig.settle();
        QCOMPARE(rig.player.status(), QStringLiteral("error"));
        QCOMPARE(rig.player.errorMessage(), QStringLiteral("视频加载失败"));
        QVERIFY(!rig.player.controllerObject());
        // A refused URL may fail before a controller is created, so there may be nothing to
        // dispose.
        if (!rig.factory.made.empty())
            QCOMPARE(rig.made(0).calls.last(), QStringLiteral("dispose"));
    }

    void disposingWhileLoadingLeavesNoController() {
        ShotPlayerRig rig;
        rig.factory.autoInitialize = false;
        rig.player.setSource(shotPlayerTestSource(QStringLiteral("https://cdn.example/7.mp4")));
        rig.settle();
        // Shows that the limit's timer was running, so the zero after dispose() means it was
        // removed.
        QVERIFY(rig.clock.pendingTimers() > 0);
        rig.player.dispose();
        // The 15 s limit goes with the player: its timers may go before the opening ends.
        QCOMPARE(rig.clock.pendingTimers(), 0);
        // The opening ends after the player was disposed: the late controller must be disposed too
        // and not installed.
        rig.made(0).settleInitialize();
        rig.settle();
        QVERIFY(!rig.player.controller());
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "dispose"}));
    }

    // A back end that drops its initialized flag after the player became ready is repaired from what the load saw.
    void aDroppedValueIsRepaired() {
        ShotPlayerRig rig;
        rig.player.setSource(shotPlayerTestSource(QStringLiteral("https://cdn.example/7.mp4")));
        rig.settle();
        // Only the position is set, so the initialized flag, the duration and the size have to
        // come from the earlier load.
        VideoPlayerState dropped;
        dropped.position = 1500ms;
        rig.made(0).replaceState(dropped);
        // The state is read from the controller itself: the repair must be written back there, not
        // just shown by the player.
        const VideoPlayerState repaired = rig.made(0).state();
        QVERIFY(repaired.initialized);
        QCOMPARE(repaired.duration, std::chrono::microseconds(5s));
        QCOMPARE(repaired.size, QSize(720, 1280));
        QCOMPARE(repaired.position, std::chrono::microseconds(1500ms));
        QCOMPARE(rig.player.status(), QStringLiteral("ready"));
    }

    void timesAndSliderOfAnEmptyDuration() {
        QCOMPARE(formatDurationMmSs(-3), QStringLiteral("00:00"));
        // 3599 s is 59 minutes and 59 seconds, the last value below an hour; the negative input
        // above is shown as zero.
        QCOMPARE(formatDurationMmSs(3599), QStringLiteral("59:59"));
        ShotPlayerRig rig;
        // With no source the maximum is 1 rather than 0, so the slider keeps a range that is not
        // empty.
        QCOMPARE(rig.player.sliderMaximum(), 1.0);
        QCOMPARE(rig.player.timeText(), QStringLiteral("00:00 / 00:00"));
    }

    // The view: spinner, then the video with its control bar; Space toggles; the error view on failure.
    void theViewShowsEachState() {
        ShotPlayerRig rig;
        rig.factory.autoInitialize = false;
        // Locals are destroyed in reverse order: the item goes first, then the window, and the
        // engine and the rig's player outlive both.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.setColor(QColor(QStringLiteral("#171512")));
        window.resize(360, 480);
        window.show();
        QQmlComponent component(&engine);
        component.setData("import Mozhou.Workbench.Storyboard\nStoryboardShotPlayer {}\n",
                          QUrl(QStringLiteral("qrc:/tests/storyboard/ShotPlayer.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("player"), QVariant::fromValue(static_cast<QObject*>(&rig.player))}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* root = qobject_cast<QQuickItem*>(object.get());
        // This sets only the visual parent; the unique_ptr still owns the item.
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(360, 480));
        // Looks the item up again on each call, and gives null when no child has the name.
        const auto find = [&](const char* key) { return root->findChild<QQuickItem*>(QString::fromLatin1(key)); };
        rig.player.setSource(shotPlayerTestSource(QStringLiteral("https://cdn.example/7.mp4")));
        rig.settle();
        QVERIFY(find("storyboard-video-loading")->isVisible());
        QVERIFY(!find("storyboard-video-controls")->isVisible());
        rig.made(0).settleInitialize();
        rig.settle();
        QVERIFY(!find("storyboard-video-loading")->isVisible());
        QVERIFY(find("storyboard-video-controls")->isVisible());
        QCOMPARE(find("storyboard-video-time")->property("text").toString(), QStringLiteral("00:00 / 00:05"));
        QCOMPARE(find("storyboard-video-surface")->property("controller").value<QObject*>(),
                 static_cast<QObject*>(&rig.made(0)));
        // Focused, it draws its focus ring and Space plays it.
        QVERIFY(!find("storyboard-shot-player-focus-ring")->isVisible());
        // The Tab reason marks the focus as coming from the keyboard, which is the case the ring
        // is checked for.
        root->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(find("storyboard-shot-player-focus-ring")->isVisible());
        QTest::keyClick(&window, Qt::Key_Space);
        rig.settle();
        QVERIFY(rig.player.playing());
        QCOMPARE(find("storyboard-video-play")->property("iconName").toString(), QStringLiteral("pause"));
        // The picture is for looking at; no check reads it or the result of saving it.
        window.grabWindow().save(test::outputDir() + QStringLiteral("/shot-player-ready.png"));
        // The factory still holds openings back, yet the error must appear without
        // settleInitialize(): a refused URL does not wait for a controller to open.
        rig.player.setSource(shotPlayerTestSource(QStringLiteral("data:refused")));
        rig.settle();
        QVERIFY(find("storyboard-video-error")->isVisible());
        window.grabWindow().save(test::outputDir() + QStringLiteral("/shot-player-error.png"));
    }
};

MZ_TEST(StoryboardShotPlayerTest)
#include "StoryboardShotPlayerTest.moc"
