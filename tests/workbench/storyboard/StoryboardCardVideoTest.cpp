// The board's hover video over fake controllers: one load per URL however often the pointer comes back, at most
// one decoder for the hovered card, release on leave and on a changed source, the hidden board pausing, and
// failures that leave the card on its picture.
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "core/async/SharedFuture.h"
#include "features/workbench/storyboard/ui/StoryboardCardVideo.h"

#include <QSignalSpy>

using namespace mz;
using namespace std::chrono_literals;
using test::FakeVideoController;
using test::FakeVideoControllerFactory;

namespace {
StoryboardVideoSource cardVideoTestSource(const QString& id, const QString& url, qint64 contentVersion = 1) {
    return StoryboardVideoSource{id, url, contentVersion, 0};
}

QCoro::Task<QString> cardVideoTestAwait(SharedFuture<QString> future) {
    const QString path = co_await future;
    co_return path;
}

// The cache's side: every URL asked for, answered at once or when the test lets the download end.
struct CardVideoRig {
    ManualClock clock;
    FakeVideoControllerFactory factory;
    QStringList resolved;
    bool holdDownloads = false;
    QHash<QString, SharedPromise<QString>> downloads;
    StoryboardCardVideo video;

    CardVideoRig() {
        video.setServices(
            [this](QString url) -> QCoro::Task<QString> {
                resolved << url;
                if (!holdDownloads) {
                    SharedPromise<QString> done;
                    done.complete(QStringLiteral("/cache/") + url.section(QLatin1Char('/'), -1));
                    return cardVideoTestAwait(done.future());
                }
                SharedPromise<QString> promise;
                downloads.insert(url, promise);
                return cardVideoTestAwait(promise.future());
            },
            [this](const QString& path) { return factory.create(path); }, clock);
        video.setSources({{QStringLiteral("1"), cardVideoTestSource("1", QStringLiteral(" https://cdn.example/1.mp4"))},
                          {QStringLiteral("2"), cardVideoTestSource("2", QStringLiteral("https://cdn.example/2.mp4"))},
                          {QStringLiteral("3"), cardVideoTestSource("3", QStringLiteral("https://cdn.example/3.mp4"))},
                          {QStringLiteral("bad"), cardVideoTestSource("bad", QStringLiteral("data:refused"))}});
    }
    // Whatever still loads ends with the rig.
    ~CardVideoRig() {
        video.releaseAll();
        for (auto& download : downloads)
            if (!download.isDone())
                download.complete(QString());
        settle();
    }
    FakeVideoController& made(int i) { return *factory.made.at(i); }
    void settle() { test::drain(clock); }
    bool plays(const QString& id) const {
        return video.activeId() == id && video.controller() && video.controller()->state().playing;
    }
};
} // namespace

class StoryboardCardVideoTest : public QObject {
    Q_OBJECT
private slots:
    // Hovering plays the card's video muted; the pointer coming back while it loads joins the same load; leaving
    // before it opens keeps it from starting and disposes it.
    void oneLoadPerUrl() {
        CardVideoRig rig;
        rig.factory.autoInitialize = false;
        for (int i = 0; i < 3; ++i) {
            rig.video.enter(QStringLiteral("1"));
            rig.settle();
            rig.video.leave(QStringLiteral("1"));
        }
        rig.video.enter(QStringLiteral("1"));
        rig.settle();
        QCOMPARE(rig.video.loadsStarted(), 1);
        QCOMPARE(rig.resolved, QStringList{QStringLiteral("https://cdn.example/1.mp4")});
        QCOMPARE(rig.factory.made.size(), std::size_t(1));
        rig.made(0).settleInitialize();
        rig.settle();
        QCOMPARE(rig.made(0).url(), QStringLiteral("/cache/1.mp4"));
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "volume 0", "play"}));
        QVERIFY(rig.plays(QStringLiteral("1")));
        QCOMPARE(rig.video.aspectRatio(), 720.0 / 1280.0);
        QCOMPARE(rig.video.loadsInFlight(), 0);

        // Leaving before the video opens: it never starts.
        rig.video.enter(QStringLiteral("2"));
        rig.settle();
        rig.video.leave(QStringLiteral("2"));
        rig.made(1).settleInitialize();
        rig.settle();
        QCOMPARE(rig.made(1).calls, QStringList({"initialize", "dispose"}));
        QVERIFY(rig.video.activeId().isEmpty());
        QCOMPARE(rig.video.liveControllers(), 0);
    }

    // A download shared by the pointer's comings and goings makes no decoder when the pointer has left by the
    // time the file is there.
    void aDownloadThatEndsAfterTheLeaveMakesNoDecoder() {
        CardVideoRig rig;
        rig.holdDownloads = true;
        rig.video.enter(QStringLiteral("1"));
        rig.video.leave(QStringLiteral("1"));
        rig.video.enter(QStringLiteral("1"));
        rig.video.leave(QStringLiteral("1"));
        QCOMPARE(rig.resolved.size(), 1);
        rig.downloads.begin().value().complete(QStringLiteral("/cache/1.mp4"));
        rig.settle();
        QVERIFY(rig.factory.made.empty());
        QCOMPARE(rig.video.loadsInFlight(), 0);
        // The next hover loads again (from the cache).
        rig.video.enter(QStringLiteral("1"));
        QCOMPARE(rig.resolved.size(), 2);
        rig.downloads.value(QStringLiteral("https://cdn.example/1.mp4")).complete(QStringLiteral("/cache/1.mp4"));
        rig.settle();
        QVERIFY(rig.plays(QStringLiteral("1")));
    }

    // Moving across cards: the load of the card left behind is given up at once, so only one decoder lives; the
    // video of the card left is released before the next one is made.
    void oneDecoderAtATime() {
        CardVideoRig rig;
        rig.factory.autoInitialize = false;
        rig.video.enter(QStringLiteral("1"));
        rig.settle();
        rig.video.enter(QStringLiteral("2"));
        rig.settle();
        QCOMPARE(rig.made(0).calls, QStringList({"initialize", "dispose"}));
        QCOMPARE(rig.video.liveControllers(), 1);
        rig.made(1).settleInitialize();
        rig.settle();
        QVERIFY(rig.plays(QStringLiteral("2")));
        rig.video.leave(QStringLiteral("2"));
        rig.video.enter(QStringLiteral("3"));
        rig.settle();
        QCOMPARE(rig.made(1).calls.last(), QStringLiteral("dispose"));
        rig.made(2).settleInitialize();
        rig.settle();
        QVERIFY(rig.plays(QStringLiteral("3")));
        QCOMPARE(rig.video.liveControllers(), 1);
        QCOMPARE(rig.video.peakControllers(), 1);
        // Entering the next card without a leave in between (events out of order) still keeps one.
        rig.video.enter(QStringLiteral("1"));
        rig.settle();
        QCOMPARE(rig.made(2).calls.last(), QStringLiteral("dispose"));
        QCOMPARE(rig.video.peakControllers(), 1);
        rig.video.releaseAll();
        rig.settle();
        QCOMPARE(rig.video.liveControllers(), 0);
        QCOMPARE(rig.made(3).calls.last(), QStringLiteral("dispose"));
    }

    // Leaving stops and releases the video; the picture comes back.
    void leavingReleases() {
        CardVideoRig rig;
        rig.video.enter(QStringLiteral("1"));
        rig.settle();
        QVERIFY(rig.plays(QStringLiteral("1")));
        QSignalSpy changed(&rig.video, &StoryboardCardVideo::changed);
        rig.video.leave(QStringLiteral("1"));
        rig.settle();
        QVERIFY(!changed.isEmpty());
        QVERIFY(rig.video.activeId().isEmpty());
        QVERIFY(!rig.video.controllerObject());
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("dispose"));
        QCOMPARE(rig.video.liveControllers(), 0);
        // Leaving another card changes nothing.
        rig.video.enter(QStringLiteral("2"));
        rig.settle();
        rig.video.leave(QStringLiteral("1"));
        QVERIFY(rig.plays(QStringLiteral("2")));
    }

    // A hidden board pauses its video and nothing starts meanwhile; showing it again resumes nothing.
    void aHiddenBoardPauses() {
        CardVideoRig rig;
        rig.video.enter(QStringLiteral("1"));
        rig.settle();
        QVERIFY(rig.plays(QStringLiteral("1")));
        rig.video.setShown(false);
        rig.settle();
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("pause"));
        QVERIFY(!rig.made(0).state().playing);
        rig.video.leave(QStringLiteral("1"));
        rig.video.enter(QStringLiteral("2"));
        rig.settle();
        QCOMPARE(rig.factory.made.size(), std::size_t(1));
        rig.video.setShown(true);
        rig.settle();
        QCOMPARE(rig.factory.made.size(), std::size_t(1));
        // A load under way when the board is hidden disposes its controller instead of playing it.
        rig.factory.autoInitialize = false;
        rig.video.leave(QStringLiteral("2"));
        rig.video.enter(QStringLiteral("3"));
        rig.settle();
        rig.video.setShown(false);
        rig.made(1).settleInitialize();
        rig.settle();
        QCOMPARE(rig.made(1).calls, QStringList({"initialize", "dispose"}));
        QVERIFY(rig.video.activeId().isEmpty());
    }

    // A new video of the card (regenerated) releases the old one; a hovered card loads the new one; a card that
    // lost its video goes back to its picture.
    void aChangedSourceReleases() {
        CardVideoRig rig;
        rig.video.enter(QStringLiteral("1"));
        rig.settle();
        auto sources = rig.video.sources();
        sources[QStringLiteral("2")].contentVersion = 5;
        rig.video.setSources(sources);
        QCOMPARE(rig.video.activeId(), QStringLiteral("1"));
        QCOMPARE(rig.factory.made.size(), std::size_t(1));
        sources[QStringLiteral("1")].contentVersion = 2;
        rig.video.setSources(sources);
        rig.settle();
        QCOMPARE(rig.made(0).calls.last(), QStringLiteral("dispose"));
        QCOMPARE(rig.factory.made.size(), std::size_t(2));
        QVERIFY(rig.plays(QStringLiteral("1")));
        QCOMPARE(rig.made(1).calls, QStringList({"initialize", "volume 0", "play"}));
        sources.remove(QStringLiteral("1"));
        rig.video.setSources(sources);
        rig.settle();
        QVERIFY(rig.video.activeId().isEmpty());
        QCOMPARE(rig.video.liveControllers(), 0);
    }

    void failuresAreSilentAndTriedAgain_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused URL") << "refused";
        QTest::newRow("initialize") << "initialize";
        QTest::newRow("15 s time-out") << "timeout";
    }
    void failuresAreSilentAndTriedAgain() {
        QFETCH(QString, failure);
        CardVideoRig rig;
        rig.factory.autoInitialize = false;
        const QString id = failure == QLatin1String("refused") ? QStringLiteral("bad") : QStringLiteral("1");
        rig.video.enter(id);
        rig.settle();
        if (failure == QLatin1String("initialize")) {
            rig.made(0).failInitializeWith = QStringLiteral("no media");
            rig.made(0).settleInitialize();
        } else if (failure == QLatin1String("timeout")) {
            rig.clock.advance(14'999ms);
            rig.settle();
            QCOMPARE(rig.video.loadsInFlight(), 1);
            rig.clock.advance(1ms);
        }
        rig.settle();
        QVERIFY(rig.video.activeId().isEmpty());
        QVERIFY(!rig.video.controllerObject());
        QCOMPARE(rig.video.liveControllers(), 0);
        if (!rig.factory.made.empty())
            QCOMPARE(rig.made(0).calls.last(), QStringLiteral("dispose"));
        QCOMPARE(rig.video.loadsInFlight(), 0);
        rig.video.leave(id);
        rig.video.enter(id);
        QCOMPARE(rig.video.loadsStarted(), 2);
    }

    // Without services (a board without a scope) nothing loads.
    void withoutServicesNothingLoads() {
        StoryboardCardVideo video;
        video.setSources(
            {{QStringLiteral("1"), cardVideoTestSource("1", QStringLiteral("https://cdn.example/1.mp4"))}});
        video.enter(QStringLiteral("1"));
        QCOMPARE(video.loadsStarted(), 0);
        QCOMPARE(video.hoveredId(), QStringLiteral("1"));
    }
};

MZ_TEST(StoryboardCardVideoTest)
#include "StoryboardCardVideoTest.moc"
