/*
 * Checks how the holder plays one sample at a time, using fake controllers that log the calls made
 * on them. A press goes through play, which creates a controller, initializes it and starts it.
 * The same key pressed again, another key, the end of the media, a failure or disposal each
 * release that controller. Initialization can be held back and settled by hand, so tests can
 * interleave presses with late answers. Every press that is accepted gets a new generation, which
 * is how a late answer is recognised as stale.
 */
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "features/workbench/widgets/video/VideoPlaybackHolder.h"

#include <QSignalSpy>

using namespace mz;
using test::FakeVideoController;
using test::FakeVideoControllerFactory;

namespace {
// The factory is declared before the holder, so it exists when the holder is built and outlives
// it. The lambda captures this, so a rig must stay where it was created.
struct VideoPlaybackHolderRig {
    FakeVideoControllerFactory factory;
    VideoPlaybackHolder holder{
        VideoPlaybackHolder::adapterFactoryOver([this](const QString& url) { return factory.create(url); })};
    // Index i is the order of creation. Fakes stay readable after the holder has disposed them,
    // which the call checks rely on.
    FakeVideoController& made(int i) { return *factory.made.at(i); }
};
} // namespace

class VideoPlaybackHolderTest : public QObject {
    Q_OBJECT
private slots:
    void aSamplePlaysAndASecondPressStopsIt() {
        VideoPlaybackHolderRig rig;
        QSignalSpy keys(&rig.holder, &VideoPlaybackHolder::playingKeyChanged);
        test::await(rig.holder.play(QStringLiteral("v1"), QStringLiteral("  https://cdn.example/v1.mp3 ")));
        QCOMPARE(rig.holder.playingKey(), std::optional<QString>(QStringLiteral("v1")));
        QCOMPARE(rig.made(0).url(), QStringLiteral("https://cdn.example/v1.mp3"));
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "play"}));
        // The key decides that this is a second press: the address here has no blanks around it,
        // unlike the first time.
        test::await(rig.holder.play(QStringLiteral("v1"), QStringLiteral("https://cdn.example/v1.mp3")));
        QCOMPARE(rig.holder.playingKey(), std::nullopt);
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "play", "pause", "dispose"}));
        // One change when the key is set and one when it is cleared.
        QCOMPARE(keys.count(), 2);
        QCOMPARE(rig.factory.made.size(), std::size_t(1));
    }

    void anotherItemReleasesTheFirstBeforeItStarts() {
        VideoPlaybackHolderRig rig;
        test::await(rig.holder.play(QStringLiteral("v1"), QStringLiteral("https://cdn.example/v1.mp3")));
        test::await(rig.holder.play(QStringLiteral("v2"), QStringLiteral("https://cdn.example/v2.mp3")));
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "play", "pause", "dispose"}));
        QCOMPARE(rig.made(1).calls, QStringList({"initialize", "play"}));
        QCOMPARE(rig.holder.playingKey(), std::optional<QString>(QStringLiteral("v2")));
    }

    // Two quick presses: the first's initialization answers after the second started; it never plays, and its
    // controller was disposed by the second.
    void aStaleLoadNeverInstalls() {
        VideoPlaybackHolderRig rig;
        // From here initialize stays pending until settleInitialize is called, which gives the
        // second press time to come in between.
        rig.factory.autoInitialize = false;
        auto first = rig.holder.play(QStringLiteral("v1"), QStringLiteral("https://cdn.example/v1.mp3"));
        // The key is set before the controller is ready, so a caller can show the item as active
        // while it loads.
        QCOMPARE(rig.holder.playingKey(), std::optional<QString>(QStringLiteral("v1")));
        const quint64 firstGeneration = rig.holder.generation();
        auto second = rig.holder.play(QStringLiteral("v2"), QStringLiteral("https://cdn.example/v2.mp3"));
        QVERIFY(rig.holder.generation() > firstGeneration);
        QVERIFY(!rig.holder.isCurrentPlayback(nullptr, firstGeneration));
        rig.made(0).settleInitialize();
        test::await(std::move(first));
        // The second press had already paused and disposed this controller. The late answer adds
        // no call, above all no play.
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "pause", "dispose"}));
        QCOMPARE(rig.holder.playingKey(), std::optional<QString>(QStringLiteral("v2")));
        rig.made(1).settleInitialize();
        test::await(std::move(second));
        QCOMPARE(rig.made(1).calls, QStringList({"initialize", "play"}));
        QCOMPARE(rig.holder.adapter()->controller(), static_cast<VideoController*>(&rig.made(1)));
    }

    void theEndOfTheMediaReturnsToIdle() {
        VideoPlaybackHolderRig rig;
        test::await(rig.holder.play(QStringLiteral("v1"), QStringLiteral("https://cdn.example/v1.mp3")));
        // Progress alone must not end playback; only finish does, and it also releases the
        // adapter.
        rig.made(0).advance(std::chrono::seconds(2));
        QCOMPARE(rig.holder.playingKey(), std::optional<QString>(QStringLiteral("v1")));
        rig.made(0).finish();
        QCOMPARE(rig.holder.playingKey(), std::nullopt);
        QVERIFY(!rig.holder.adapter());
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "play", "pause", "dispose"}));
    }

    void failuresLeaveItIdleAndTheNextPressTriesAgain_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("initialize") << "initialize";
        QTest::newRow("play") << "play";
        QTest::newRow("refused URL") << "refused";
    }
    void failuresLeaveItIdleAndTheNextPressTriesAgain() {
        QFETCH(QString, failure);
        VideoPlaybackHolderRig rig;
        rig.factory.autoInitialize = false;
        const QString url = failure == QLatin1String("refused") ? QStringLiteral("data:refused")
                                                                : QStringLiteral("https://cdn.example/v1.mp3");
        auto playing = rig.holder.play(QStringLiteral("v1"), url);
        if (failure != QLatin1String("refused")) {
            // The failure is armed before initialization settles, as settling is what lets play go
            // on to the failing step.
            if (failure == QLatin1String("initialize"))
                rig.made(0).failInitializeWith = QStringLiteral("no media");
            else
                rig.made(0).failPlay = true;
            rig.made(0).settleInitialize();
        }
        // The awaited play returns normally: a failure shows as the idle state, not as an
        // exception.
        test::await(std::move(playing));
        QCOMPARE(rig.holder.playingKey(), std::nullopt);
        QVERIFY(!rig.holder.adapter());
        // Guarded because a refused URL may leave no controller to look at.
        if (!rig.factory.made.empty())
            QCOMPARE(rig.made(0).calls.last(), QStringLiteral("dispose")); // not paused first
        QVERIFY(!rig.factory.made.empty() ? !rig.made(0).calls.contains(QStringLiteral("pause")) : true);
        rig.factory.autoInitialize = true;
        test::await(rig.holder.play(QStringLiteral("v1"), QStringLiteral("https://cdn.example/v1.mp3")));
        QCOMPARE(rig.holder.playingKey(), std::optional<QString>(QStringLiteral("v1")));
    }

    void disposingWhileASampleInitializesChangesNothingLater() {
        VideoPlaybackHolderRig rig;
        rig.factory.autoInitialize = false;
        QSignalSpy keys(&rig.holder, &VideoPlaybackHolder::playingKeyChanged);
        auto playing = rig.holder.play(QStringLiteral("v1"), QStringLiteral("https://cdn.example/v1.mp3"));
        rig.holder.dispose();
        // Disposal releases the pending controller at once, without waiting for its
        // initialization.
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "pause", "dispose"}));
        QCOMPARE(rig.holder.playingKey(), std::nullopt);
        // Counted after disposal, so the late answer and the further press below must not notify
        // again.
        const int notified = keys.count();
        rig.made(0).settleInitialize();
        test::await(std::move(playing));
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "pause", "dispose"}));
        // A disposed holder ignores new presses: still one controller in total, and no new key.
        test::await(rig.holder.play(QStringLiteral("v2"), QStringLiteral("https://cdn.example/v2.mp3")));
        QCOMPARE(rig.factory.made.size(), std::size_t(1));
        QCOMPARE(keys.count(), notified);
    }

    void aBlankUrlIsIgnored() {
        VideoPlaybackHolderRig rig;
        test::await(rig.holder.play(QStringLiteral("v1"), QStringLiteral("   ")));
        QVERIFY(rig.factory.made.empty());
        // The blank address is rejected before a generation is used up, so it would not disturb a
        // sample already playing.
        QCOMPARE(rig.holder.generation(), quint64(0));
    }
};

MZ_TEST(VideoPlaybackHolderTest)
#include "VideoPlaybackHolderTest.moc"
