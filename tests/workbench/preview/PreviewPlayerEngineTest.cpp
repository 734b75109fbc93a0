/*
 * Runs the preview player's engine over fake controllers, a manual clock and a manual dispatcher,
 * so the tests decide when a path resolves, a video opens or time passes. A rig owns these parts
 * and hands the engine two callbacks: one resolves a URL, the other builds a player around a fresh
 * fake controller. Tests start engine work, drain what is pending, release a held initialization
 * and then compare the engine's state with the calls each fake recorded. Controllers are addressed
 * by creation order, so the index a test uses depends on how many loads and prefetches came
 * before. The last test drives a player directly, without an engine.
 */
#include "support/Running.h"
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "features/workbench/preview/controller/PreviewPlayerEngine.h"

#include "core/async/ManualClock.h"
#include "core/async/ManualUiDispatcher.h"

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// Sources built from the same id and version compare equal, which lets the tests name an expected
// source again instead of keeping the one they loaded.
PreviewClipSource engineTestSource(const QString& id, std::optional<qint64> version = 1) {
    return PreviewClipSource{id, QStringLiteral("https://cdn.example/%1.mp4").arg(id), version};
}

// Sets the flag once the task has finished normally; an exception would skip it. Both parameters
// are taken by value so that they live in the coroutine's frame, and the shared flag stays valid
// whichever of test and coroutine ends first.
QCoro::Task<> engineTestMark(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}

// The engine over fake controllers; initializations wait for the test unless `autoInitialize`. A resolver may be
// held open with `holdResolve`.
struct EngineRig {
    // Declaration order matters: the promise is built from the dispatcher, and the engine comes
    // last so that it is destroyed before the clock, dispatcher and factory it uses.
    ManualClock clock;
    ManualUiDispatcher dispatcher;
    FakeVideoControllerFactory factory;
    // Read when a resolve begins, so a test can install one clip normally and set this afterwards
    // to hold only the later loads.
    bool holdResolve = false;
    SharedPromise<QString> heldPath{dispatcher};
    std::unique_ptr<PreviewPlayerEngine> engine;

    // Automatic initialization is switched off before the engine can ask for a player. The
    // callbacks capture this, so the rig has to stay at one address for as long as the engine
    // lives.
    EngineRig() {
        factory.autoInitialize = false;
        engine = std::make_unique<PreviewPlayerEngine>(
            [this](const QString& path) {
                return std::make_shared<PreviewVideoPlayer>(factory.create(path), dispatcher);
            },
            [this](QString url) { return resolve(std::move(url)); }, clock, dispatcher);
    }
    // Disposal is asynchronous, so it is started and drained here while the members it needs still
    // exist. A test that already disposed its engine skips straight to the drain.
    ~EngineRig() {
        if (engine && !engine->isDisposed())
            runDetached(QStringLiteral("test"), engine->dispose());
        settle();
    }
    // The URL is taken by value because the coroutine may outlive the caller's string. The
    // "resolved:" prefix lets a test tell from a controller's URL that the path went through this
    // resolver.
    QCoro::Task<QString> resolve(QString url) {
        if (holdResolve) {
            const SharedFuture<QString> held = heldPath.future();
            const QString path = co_await held;
            co_return path;
        }
        co_return QStringLiteral("resolved:") + url.trimmed();
    }
    // Counts from 0 in order of creation, prefetched players included. An index that was not
    // created makes at() throw.
    FakeVideoController& made(int i) { return *factory.made.at(std::size_t(i)); }
    // Runs pending work without being expected to move the manual time: the 14 999 ms row would
    // otherwise reach the 15 000 ms limit.
    void settle() { test::drain(clock, dispatcher); }
    // Returns with the load usually still waiting for its player to open. Check done before
    // reading value, unless the load is one that ends at once.
    std::shared_ptr<Running<bool>> load(const QString& id, bool autoplay = true, std::chrono::microseconds seek = 0us) {
        auto running = startRunning(engine->load(engineTestSource(id), seek, autoplay));
        settle();
        return running;
    }
    // Loads `id` and lets it open.
    void install(const QString& id, bool autoplay = true) {
        const auto running = load(id, autoplay);
        // Takes the newest controller, so this works after earlier loads too: with one made the
        // index is 0, with three it is 2. It does not suit a source that was prefetched or a held
        // resolve, where the newest controller belongs to something else.
        made(int(factory.made.size()) - 1).settleInitialize();
        settle();
        // A failing QVERIFY returns from this helper only; the failure is recorded, but the
        // calling test runs on.
        QVERIFY(running->done);
        QVERIFY(*running->value);
    }
    const PreviewPlayerState& state() const { return engine->state(); }
    // The raw pointer serves for identity comparisons; it is null when no player is installed.
    VideoController* installed() const { return engine->player() ? engine->player()->controller() : nullptr; }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every engine test builds its own rig, so no state passes between rows or tests.
class PreviewPlayerEngineTest : public QObject {
    Q_OBJECT
private slots:
    // A is installed and plays; B and C are asked for quickly. A stays on screen (playing) until C is ready; B's
    // late result disposes its own player and changes nothing; C is installed and A is paused, then disposed.
    void switchingAToBToC() {
        EngineRig rig;
        rig.install(QStringLiteral("A"));
        // An autoplaying load leaves exactly these four calls. Later checks use mid(4) to skip
        // them and see only what happened to the clip afterwards.
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "seek 0", "volume 1", "play"}));
        QCOMPARE(rig.state().currentSource, engineTestSource(QStringLiteral("A")));
        QVERIFY(rig.state().ready && rig.state().playing);

        const auto b = rig.load(QStringLiteral("B"));
        QCOMPARE(rig.state().loadingSource, engineTestSource(QStringLiteral("B")));
        const auto c = rig.load(QStringLiteral("C"));
        QCOMPARE(rig.state().loadingSource, engineTestSource(QStringLiteral("C")));
        QVERIFY(rig.state().loading);
        QCOMPARE(rig.state().currentSource, engineTestSource(QStringLiteral("A")));
        QVERIFY(rig.state().ready && rig.state().playing);
        QCOMPARE(rig.installed(), static_cast<VideoController*>(&rig.made(0)));

        // B opens after C has replaced it as the wanted source. Its controller must go without a
        // seek, volume or play, and A must still have its four calls.
        rig.made(1).settleInitialize();
        rig.settle();
        QVERIFY(b->done);
        QVERIFY(!*b->value);
        QCOMPARE(rig.made(1).calls, QStringList({"initialize", "dispose"}));
        QCOMPARE(rig.state().currentSource, engineTestSource(QStringLiteral("A")));
        QCOMPARE(rig.state().loadingSource, engineTestSource(QStringLiteral("C")));
        QCOMPARE(rig.made(0).calls.size(), 4);

        rig.made(2).settleInitialize();
        rig.settle();
        QVERIFY(c->done);
        QVERIFY(*c->value);
        QCOMPARE(rig.made(2).calls, QStringList({"initialize", "seek 0", "volume 1", "play"}));
        QCOMPARE(rig.made(0).calls.mid(4), QStringList({"pause", "dispose"}));
        QCOMPARE(rig.installed(), static_cast<VideoController*>(&rig.made(2)));
        // Comparing the whole state also catches leftovers, such as a loading source or a failed
        // source that was not cleared.
        PreviewPlayerState expected;
        expected.currentSource = engineTestSource(QStringLiteral("C"));
        expected.ready = true;
        expected.playing = true;
        QCOMPARE(rig.state(), expected);
    }

    // A source opened ahead is installed by its load without a player of its own (whether it had opened yet or
    // not); a load of another source or a stop releases it instead.
    void aSourceOpenedAheadIsTakenByItsLoad_data() {
        // The id to load after the prefetch of B; an empty one means stop.
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("openedFirst");
        QTest::newRow("opened, then loaded") << QStringLiteral("B") << true;
        QTest::newRow("loaded while still opening") << QStringLiteral("B") << false;
        QTest::newRow("another source loaded") << QStringLiteral("C") << true;
        QTest::newRow("stopped") << QString() << true;
    }
    void aSourceOpenedAheadIsTakenByItsLoad() {
        QFETCH(QString, then);
        QFETCH(bool, openedFirst);
        EngineRig rig;
        rig.install(QStringLiteral("A"));
        rig.engine->prefetch(engineTestSource(QStringLiteral("B")));
        rig.settle();
        QCOMPARE(rig.engine->prefetchedSource(), engineTestSource(QStringLiteral("B")));
        // Asked again, or for the installed source: nothing more is opened.
        rig.engine->prefetch(engineTestSource(QStringLiteral("B")));
        rig.engine->prefetch(engineTestSource(QStringLiteral("A")));
        rig.settle();
        // One controller for A and one for B; a repeated prefetch that opened again would make it
        // three.
        QCOMPARE(rig.factory.made.size(), std::size_t(2));
        QCOMPARE(rig.made(1).url(), QStringLiteral("resolved:https://cdn.example/B.mp4"));
        // Opened ahead, it waits paused at its start; the installed player plays on.
        if (openedFirst) {
            rig.made(1).settleInitialize();
            rig.settle();
        }
        // Holds whether or not the opening has finished, since the call is recorded when it
        // starts. Seek, volume and play wait for the load that takes the player.
        QCOMPARE(rig.made(1).calls, QStringList({"initialize"}));
        QCOMPARE(rig.installed(), static_cast<VideoController*>(&rig.made(0)));
        if (then.isEmpty()) {
            runDetached(QStringLiteral("test"), rig.engine->stop());
            rig.settle();
            QCOMPARE(rig.made(1).calls, QStringList({"initialize", "pause", "dispose"}));
            QVERIFY(!rig.engine->prefetchedSource());
            return;
        }
        const auto loading = rig.load(then);
        // The load claims or releases the prefetched source as it starts, so this is empty even
        // while B is still opening.
        QVERIFY(!rig.engine->prefetchedSource());
        if (then != QLatin1String("B")) {
            QCOMPARE(rig.made(1).calls, QStringList({"initialize", "pause", "dispose"}));
            // A, the released B and a new controller for C. C is left unopened, and the rig's
            // destructor cleans it up.
            QCOMPARE(rig.factory.made.size(), std::size_t(3));
            return;
        }
        // Here the load took over a player in mid-opening and is waiting for that same
        // initialization.
        if (!openedFirst) {
            rig.made(1).settleInitialize();
            rig.settle();
        }
        QVERIFY(loading->done);
        QVERIFY(*loading->value);
        QCOMPARE(rig.factory.made.size(), std::size_t(2));
        QCOMPARE(rig.installed(), static_cast<VideoController*>(&rig.made(1)));
        QCOMPARE(rig.made(1).calls, QStringList({"initialize", "seek 0", "volume 1", "play"}));
        QCOMPARE(rig.made(0).calls.mid(4), QStringList({"pause", "dispose"}));
        QCOMPARE(rig.state().currentSource, engineTestSource(QStringLiteral("B")));
    }

    // The engine goes with a source opened ahead: its player goes with it.
    void aSourceOpenedAheadGoesWithTheEngine() {
        EngineRig rig;
        rig.install(QStringLiteral("A"));
        rig.engine->prefetch(engineTestSource(QStringLiteral("B")));
        rig.settle();
        // B's initialization was never released, so the disposal has to reach a player that is
        // still opening.
        runDetached(QStringLiteral("test"), rig.engine->dispose());
        rig.settle();
        QCOMPARE(rig.made(1).calls.last(), QStringLiteral("dispose"));
        QVERIFY(rig.made(1).isDisposed());
    }

    void aLoadOfTheInstalledOrLoadingSourceDoesNothing() {
        EngineRig rig;
        rig.install(QStringLiteral("A"));
        const quint64 generation = rig.engine->generation();
        // The value is read without checking done: a load with nothing to do has to finish by
        // itself.
        QVERIFY(!*rig.load(QStringLiteral("A"))->value);
        const auto b = rig.load(QStringLiteral("B"));
        QVERIFY(!*rig.load(QStringLiteral("B"))->value);
        // Of the three loads since the number was taken, only the first one of B counts; the
        // repeats of A and B leave the generation alone.
        QCOMPARE(rig.engine->generation(), generation + 1);
        QCOMPARE(rig.factory.made.size(), std::size_t(2));
        // Back to the installed A while B loads: A is loaded afresh, from the seek given, and B goes stale.
        const auto again = rig.load(QStringLiteral("A"), false, 1500ms);
        QCOMPARE(rig.factory.made.size(), std::size_t(3));
        rig.made(2).settleInitialize();
        rig.settle();
        QVERIFY(*again->value);
        // The seek is recorded in microseconds, so 1500 ms appears as 1500000. There is no play
        // because autoplay was false.
        QCOMPARE(rig.made(2).calls, QStringList({"initialize", "seek 1500000", "volume 1"}));
        QCOMPARE(rig.installed(), static_cast<VideoController*>(&rig.made(2)));
        QVERIFY(!rig.state().playing);
        // B opens last but is stale, so it must not displace the newer A.
        rig.made(1).settleInitialize();
        rig.settle();
        QVERIFY(!*b->value);
        QCOMPARE(rig.installed(), static_cast<VideoController*>(&rig.made(2)));
    }

    // The rows lie one millisecond apart, on either side of the limit.
    void theInitializationLimit_data() {
        QTest::addColumn<int>("waitedMs");
        QTest::addColumn<bool>("failed");
        QTest::newRow("14 999 ms: still loading") << 14'999 << false;
        QTest::newRow("15 000 ms: failed") << 15'000 << true;
    }
    // On the manual clock: a player that has not opened within 15 s fails its load; the previous clip goes too.
    void theInitializationLimit() {
        QFETCH(int, waitedMs);
        QFETCH(bool, failed);
        EngineRig rig;
        rig.install(QStringLiteral("A"));
        const auto b = rig.load(QStringLiteral("B"));
        // The load was already drained, so its limit is running from the current manual time
        // before the clock moves.
        rig.clock.advance(std::chrono::milliseconds(waitedMs));
        rig.settle();
        QCOMPARE(b->done, failed);
        if (!failed) {
            QCOMPARE(rig.state().loadingSource, engineTestSource(QStringLiteral("B")));
            QCOMPARE(rig.installed(), static_cast<VideoController*>(&rig.made(0)));
            return;
        }
        QVERIFY(!*b->value);
        // Only the failed source is set: the previous clip is gone from the state as well as from
        // the screen.
        PreviewPlayerState expected;
        expected.failedSource = engineTestSource(QStringLiteral("B"));
        QCOMPARE(rig.state(), expected);
        QVERIFY(!rig.installed());
        QCOMPARE(rig.made(1).calls, QStringList({"initialize", "dispose"}));
        QCOMPARE(rig.made(0).calls.mid(4), QStringList({"pause", "dispose"}));
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void aFailedLoadNamesItsSource_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused URL") << "refused";
        QTest::newRow("initialize fails") << "initialize";
        QTest::newRow("play fails") << "play";
    }
    void aFailedLoadNamesItsSource() {
        QFETCH(QString, failure);
        EngineRig rig;
        // An id and version unlike the helper's defaults show that the failed source is reported
        // whole. The row's name also goes into the URL.
        const PreviewClipSource source{QStringLiteral("9"), QStringLiteral("https://cdn.example/%1.mp4").arg(failure),
                                       3};
        auto running = startRunning(rig.engine->load(source, 0us, true));
        rig.settle();
        // The refused row has to finish from the first drain alone, with no initialization to
        // release.
        if (failure != QLatin1String("refused")) {
            if (failure == QLatin1String("initialize"))
                rig.made(0).failInitializeWith = QStringLiteral("no media");
            // The failure is set before the opening is released. With "play" the video opens
            // properly and fails only at autoplay, yet the player must still be disposed.
            rig.made(0).failPlay = failure == QLatin1String("play");
            rig.made(0).settleInitialize();
            rig.settle();
            QCOMPARE(rig.made(0).calls.last(), QStringLiteral("dispose"));
        }
        QVERIFY(running->done);
        QVERIFY(!*running->value);
        QCOMPARE(rig.state().failedSource, source);
        QVERIFY(!rig.state().currentSource && !rig.state().loadingSource && !rig.state().ready);
        // Another load clears it.
        rig.install(QStringLiteral("A"));
        QVERIFY(!rig.state().failedSource);
    }

    void theVolumeIsClampedAndKeptForTheNextLoad_data() {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("stored");
        QTest::newRow("1.7") << 1.7 << 1.0;
        QTest::newRow("-0.2") << -0.2 << 0.0;
        QTest::newRow("0.35") << 0.35 << 0.35;
    }
    void theVolumeIsClampedAndKeptForTheNextLoad() {
        QFETCH(double, asked);
        QFETCH(double, stored);
        EngineRig rig;
        // No player exists yet, so the clamped value is kept by the engine alone and is readable
        // without a drain.
        runDetached(QStringLiteral("test"), rig.engine->setVolume(asked));
        QCOMPARE(rig.engine->volume(), stored);
        rig.install(QStringLiteral("A"));
        // Index 2 follows initialize and seek, so the kept volume is applied before play.
        QCOMPARE(rig.made(0).calls.at(2), QStringLiteral("volume %1").arg(stored));
        // Halving gives 0.85, -0.1 and 0.175, of which -0.1 clamps to 0. In that row the volume
        // was 0 already, but play came in between, so the last call shows that the repeated value
        // is sent again.
        runDetached(QStringLiteral("test"), rig.engine->setVolume(asked / 2));
        rig.settle();
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("volume %1").arg(std::clamp(asked / 2, 0.0, 1.0)));
    }

    void disposeDuringALoad_data() {
        QTest::addColumn<bool>("whileResolving");
        QTest::newRow("while the path resolves") << true;
        QTest::newRow("while the player opens") << false;
    }
    // The load answers false at its next step, disposes what it made, and nothing is published after the disposal.
    void disposeDuringALoad() {
        QFETCH(bool, whileResolving);
        EngineRig rig;
        rig.install(QStringLiteral("A"));
        // Set after A is installed, so only B's resolve is held.
        rig.holdResolve = whileResolving;
        const auto b = rig.load(QStringLiteral("B"));
        // Created after B's load has published its start, so it counts only changes from the
        // disposal onwards.
        QSignalSpy changes(rig.engine.get(), &PreviewPlayerEngine::changed);
        const auto disposed = std::make_shared<bool>(false);
        // The returned task is dropped; a QCoro task starts at once and runs on without its
        // handle.
        engineTestMark(rig.engine->dispose(), disposed);
        // Done within the disposal itself: no later turn of the event loop is needed (none may come).
        QVERIFY(b->done);
        QVERIFY(*disposed);
        QVERIFY(rig.made(0).isDisposed());
        // While the path is still resolving there is no second controller to look up.
        if (!whileResolving)
            QVERIFY(rig.made(1).isDisposed());
        rig.settle();
        QVERIFY(b->done);
        QVERIFY(!*b->value);
        QVERIFY(*disposed);
        QCOMPARE(changes.count(), 0);
        QVERIFY(!rig.installed());
        QCOMPARE(rig.made(0).calls.mid(4), QStringList({"pause", "dispose"}));
        if (whileResolving) {
            QCOMPARE(rig.factory.made.size(), std::size_t(1));
        } else {
            QCOMPARE(rig.made(1).calls.last(), QStringLiteral("dispose"));
        }
        // Nothing more happens when the held work ends after all.
        rig.heldPath.complete(QStringLiteral("late"));
        // In the resolving row this wakes the held coroutine, which must end without making a
        // player: the count stays at 1. In the other row nobody waits for the promise.
        rig.settle();
        QCOMPARE(rig.factory.made.size(), std::size_t(whileResolving ? 1 : 2));
        QVERIFY(!*rig.load(QStringLiteral("C"))->value);
        // The disposal must also leave no initialization limit waiting on the clock.
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void seekPlayAndStop() {
        EngineRig rig;
        // Nothing installed while the first clip loads: no seek.
        const auto a = rig.load(QStringLiteral("A"), false);
        // Read without a drain: with no player installed the seek answers false at once.
        QVERIFY(!*startRunning(rig.engine->seek(2s))->value);
        rig.made(0).settleInitialize();
        rig.settle();
        QVERIFY(*a->value);
        const auto seek = startRunning(rig.engine->seek(2s));
        rig.settle();
        QVERIFY(*seek->value);
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("seek 2000000"));
        runDetached(QStringLiteral("test"), rig.engine->setPlaying(true));
        rig.settle();
        QVERIFY(rig.state().playing);
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("play"));
        // The installed player's own changes reach the listeners.
        QSignalSpy changes(rig.engine.get(), &PreviewPlayerEngine::changed);
        // The clip is playing, so moving it on by 100 ms changes its state and should give one
        // notification.
        rig.made(0).advance(100ms);
        QCOMPARE(changes.count(), 1);
        runDetached(QStringLiteral("test"), rig.engine->stop());
        rig.settle();
        QCOMPARE(rig.state(), PreviewPlayerState());
        QCOMPARE(rig.made(0).calls.mid(rig.made(0).calls.size() - 2), QStringList({"pause", "dispose"}));
        rig.made(0).advance(100ms);
        // The advance gave one change and the stop another. The second advance adds none, because
        // the stopped player no longer reaches the engine's listeners.
        QCOMPARE(changes.count(), 2);
    }

    // A controller that reports itself uninitialized after it opened is repaired before the next operation, with
    // the duration and size it had.
    void theStateRepair() {
        ManualUiDispatcher dispatcher;
        auto controller = std::make_shared<FakeVideoController>(QStringLiteral("x"), 3s);
        PreviewVideoPlayer player(controller, dispatcher);
        test::await(player.initialize());
        QVERIFY(player.initialized());
        // 720 divided by 1280 is 0.5625: the ratio is width over height.
        QCOMPARE(player.aspectRatio(), 720.0 / 1280.0);
        // Only the position is filled in, so duration and size can come back only from what the
        // player remembered.
        VideoPlayerState lost;
        lost.position = 500ms;
        controller->replaceState(lost);
        test::await(player.play());
        QVERIFY(controller->state().initialized);
        QCOMPARE(controller->state().duration, std::chrono::microseconds(3s));
        QCOMPARE(controller->state().size, QSize(720, 1280));
        // The repair keeps the position of the lost state, 500 ms, and does not rewind to the
        // start.
        QCOMPARE(controller->state().position, std::chrono::microseconds(500ms));
        // The disposal waits for the event loop, and every request shares it.
        const SharedFuture<void> first = player.dispose();
        // Has to be checked before the posted work runs, as that is what carries out the disposal.
        QVERIFY(!controller->isDisposed());
        QCOMPARE(player.dispose(), first);
        dispatcher.runPosted();
        QVERIFY(controller->isDisposed());
        QVERIFY(first.isDone());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here, after the class.
MZ_TEST(PreviewPlayerEngineTest)
#include "PreviewPlayerEngineTest.moc"
