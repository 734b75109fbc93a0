// The voice picker: columns by width, the highlighted voice and 确定, samples through the playback holder (one at a
// time, a second press stops, a voice without a sample changes nothing, closing stops the sound), the pulse on the
// timers while a sample plays, and the arrow moves through the grid.
#include "support/TestSupport.h"
#include "workbench/widgets/FakeVideoController.h"

#include "features/workbench/storyboard/ui/voice/VoicePickerModel.h"

#include "core/async/ManualClock.h"

#include <QSignalSpy>

using namespace mz;
using namespace std::chrono_literals;
using test::FakeVideoControllerFactory;

namespace {
// Ids run from "1" to the count. The third voice has a sample address of two blanks, which has to
// count as having no sample; the others each have their own address.
QList<VoiceOption> voicePickerTestVoices(int count = 4) {
    QList<VoiceOption> voices;
    for (int i = 1; i <= count; ++i)
        voices.append({QString::number(i), QStringLiteral("音色%1").arg(i), QStringLiteral("女/青年"),
                       QStringLiteral("https://cdn.example/a%1.png").arg(i),
                       i == 3 ? QStringLiteral("  ") : QStringLiteral("https://cdn.example/s%1.mp3").arg(i)});
    return voices;
}

// The callbacks capture this, so a rig has to stay where it was built. The picker is declared last
// among the data members and therefore destroyed first, while the clock, the factory and the
// chosen list it uses still exist.
struct VoicePickerRig {
    explicit VoicePickerRig(QList<VoiceOption> voices = voicePickerTestVoices()) {
        VoicePickerModel::Settings settings;
        // A tick of 50 ms divides the times the pulse test advances by, so the pulse is read
        // exactly on a tick: 550 ms is 11 ticks.
        settings.pulseTick = 50ms;
        picker = std::make_unique<VoicePickerModel>(
            std::move(voices), [this](const VoiceOption& voice) { chosen.append(voice.id); },
            VideoPlaybackHolder::adapterFactoryOver([this](const QString& url) { return factory.create(url); }), clock,
            settings);
    }
    ManualClock clock;
    FakeVideoControllerFactory factory;
    QStringList chosen;
    std::unique_ptr<VoicePickerModel> picker;

    // One pass of the event loop can queue work for the next, so several passes are made before a
    // test looks at the result.
    void settle() {
        for (int i = 0; i < 5; ++i)
            test::processEvents();
    }
    // Reads the flag from the row, as a view would. playingId() could be right while the rows had
    // not been updated.
    bool rowPlaying(const QString& id) const {
        KeyedListModel* rows = picker->voices();
        return rows->data(rows->index(rows->indexOfKey(id)), rows->role("playing")).toBool();
    }
};
} // namespace

class VoicePickerModelTest : public QObject {
    Q_OBJECT
private slots:
    // A width of 0 means not laid out yet and gives three columns, not the single one of a narrow
    // window. The switch lies at exactly 600.
    void columnsByWidth_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("unknown") << 0.0 << 3;
        QTest::newRow("390") << 390.0 << 1;
        QTest::newRow("599.9") << 599.9 << 1;
        QTest::newRow("600") << 600.0 << 3;
        QTest::newRow("802") << 802.0 << 3;
    }
    void columnsByWidth() {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        VoicePickerRig rig;
        rig.picker->setWidth(width);
        QCOMPARE(rig.picker->columns(), columns);
    }

    void theFirstVoiceIsChosenUntilAnotherIsTapped() {
        VoicePickerRig rig;
        QSignalSpy closes(rig.picker.get(), &VoicePickerModel::closeRequested);
        QCOMPARE(rig.picker->selectedId(), QStringLiteral("1"));
        QVERIFY(rig.picker->canConfirm());
        KeyedListModel* rows = rig.picker->voices();
        QCOMPARE(rows->data(rows->index(0), rows->role("accessibleName")).toString(), QStringLiteral("选择音色 音色1"));
        // A sample tap does not change the highlight.
        rig.picker->toggleSample(QStringLiteral("2"));
        rig.settle();
        QCOMPARE(rig.picker->selectedId(), QStringLiteral("1"));
        rig.picker->select(QStringLiteral("4"));
        // The highlight moves: the new row gains the flag and the old one loses it.
        QVERIFY(rows->data(rows->index(3), rows->role("selected")).toBool());
        QVERIFY(!rows->data(rows->index(0), rows->role("selected")).toBool());
        // An id that is not in the list leaves the selection where it was.
        rig.picker->select(QStringLiteral("unknown"));
        QCOMPARE(rig.picker->selectedId(), QStringLiteral("4"));
        // Confirming passes the highlighted id to the callback and asks to close, once.
        rig.picker->confirm();
        QCOMPARE(rig.chosen, QStringList{QStringLiteral("4")});
        QCOMPARE(closes.count(), 1);

        // A fresh picker can be confirmed right away, because the first voice is highlighted from
        // the start.
        VoicePickerRig untouched;
        untouched.picker->confirm();
        QCOMPARE(untouched.chosen, QStringList{QStringLiteral("1")});
        // Cancelling adds no further choice to the one already made.
        untouched.picker->cancel();
        QCOMPARE(untouched.chosen.size(), 1);
    }

    // Without voices there is nothing to highlight. Confirming must not reach the callback, and an
    // arrow move has to cope with a grid that has no rows.
    void anEmptyListChoosesNothing() {
        VoicePickerRig rig(QList<VoiceOption>{});
        QVERIFY(rig.picker->empty());
        QVERIFY(!rig.picker->canConfirm());
        rig.picker->confirm();
        rig.picker->moveSelection(1, 1);
        QVERIFY(rig.chosen.isEmpty());
    }

    void samplesPlayOneAtATime() {
        VoicePickerRig rig;
        rig.picker->toggleSample(QStringLiteral("1"));
        rig.settle();
        QCOMPARE(rig.picker->playingId(), QStringLiteral("1"));
        QCOMPARE(rig.factory.made.at(0)->url(), QStringLiteral("https://cdn.example/s1.mp3"));
        // Playing starts only after initializing, and both run once.
        QCOMPARE(rig.factory.made.at(0)->calls, QStringList({"initialize", "play"}));
        QVERIFY(rig.rowPlaying(QStringLiteral("1")));
        // A voice without a sample changes nothing: the first goes on.
        rig.picker->toggleSample(QStringLiteral("3"));
        rig.settle();
        QCOMPARE(rig.picker->playingId(), QStringLiteral("1"));
        QCOMPARE(rig.factory.made.size(), std::size_t(1));
        // The playing voice again: it stops.
        rig.picker->toggleSample(QStringLiteral("1"));
        rig.settle();
        QCOMPARE(rig.picker->playingId(), QString());
        QVERIFY(!rig.rowPlaying(QStringLiteral("1")));
        // Stopping disposes the controller instead of pausing it. The next press makes a new one,
        // which is why the indices into made go on to 1 and 2 below.
        QVERIFY(rig.factory.made.at(0)->isDisposed());

        // Two quick presses on two voices: only the second ends up playing.
        rig.factory.autoInitialize = false;
        // Neither controller is initialized yet at the second press, so the first is overtaken
        // while still loading.
        rig.picker->toggleSample(QStringLiteral("1"));
        rig.picker->toggleSample(QStringLiteral("2"));
        // The overtaken controller finishes loading after all. It has to be disposed without ever
        // being told to play, or two samples would sound together.
        rig.factory.made.at(1)->settleInitialize();
        rig.factory.made.at(2)->settleInitialize();
        rig.settle();
        QCOMPARE(rig.picker->playingId(), QStringLiteral("2"));
        QVERIFY(rig.rowPlaying(QStringLiteral("2")));
        QVERIFY(!rig.rowPlaying(QStringLiteral("1")));
        QVERIFY(rig.factory.made.at(1)->isDisposed());
        QVERIFY(!rig.factory.made.at(1)->calls.contains(QStringLiteral("play")));
        QVERIFY(rig.factory.made.at(2)->state().playing);

        // Closing stops the sound.
        rig.picker->dispose();
        rig.settle();
        QVERIFY(rig.factory.made.at(2)->isDisposed());
        QVERIFY(!rig.factory.made.at(2)->state().playing);
        QVERIFY(!rig.picker->pulsing());
    }

    void thePulseRepeatsWhileASamplePlays() {
        VoicePickerRig rig;
        // An idle picker keeps no timer running; one is started with the sample.
        QCOMPARE(rig.clock.pendingTimers(), 0);
        rig.picker->toggleSample(QStringLiteral("2"));
        rig.settle();
        QVERIFY(rig.picker->pulsing());
        QCOMPARE(rig.picker->pulse(), 0.0);
        // The pulse is the elapsed part of a 1100 ms cycle: 550 / 1100 = 0.5.
        rig.clock.advance(550ms);
        QCOMPARE(rig.picker->pulse(), 0.5);
        rig.clock.advance(600ms);
        // One cycle every 1.1 s: 1150 ms is 50 ms into the second.
        QCOMPARE(rig.picker->pulse(), 50.0 / 1100.0);
        // The sample ends by itself: the pulse stops with it.
        rig.factory.made.at(0)->finish();
        rig.settle();
        QCOMPARE(rig.picker->playingId(), QString());
        QVERIFY(!rig.picker->pulsing());
        // The timer has to go when the sample ends by itself, or it would tick on with nothing
        // playing.
        QCOMPARE(rig.clock.pendingTimers(), 0);
        QCOMPARE(rig.picker->pulse(), 0.0);
    }

    // Four voices, starting from the first. Down moves by one row, so with three columns index 0
    // goes to 3, voice 4, and with one column to 1, voice 2. Moves beyond either end stop at the
    // first or last voice and do not wrap.
    void arrowsMoveThroughTheGrid_data() {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("across");
        QTest::addColumn<int>("down");
        QTest::addColumn<QString>("selected");
        QTest::newRow("right") << 800.0 << 1 << 0 << "2";
        QTest::newRow("left at the start") << 800.0 << -1 << 0 << "1";
        QTest::newRow("down three columns") << 800.0 << 0 << 1 << "4";
        QTest::newRow("down one column") << 390.0 << 0 << 1 << "2";
        QTest::newRow("down past the end") << 390.0 << 0 << 9 << "4";
    }
    void arrowsMoveThroughTheGrid() {
        QFETCH(qreal, width);
        QFETCH(int, across);
        QFETCH(int, down);
        QFETCH(QString, selected);
        VoicePickerRig rig;
        // The width comes first because the number of columns decides how far a move down goes.
        rig.picker->setWidth(width);
        rig.picker->moveSelection(across, down);
        QCOMPARE(rig.picker->selectedId(), selected);
    }
};

MZ_TEST(VoicePickerModelTest)
#include "VoicePickerModelTest.moc"
