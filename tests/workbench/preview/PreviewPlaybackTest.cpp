// The preview's playback state holder (jumps, toggling and the restart after the end, the clip player's reports,
// seeks over the clip list), its first-clip selection with the signature rule, and the timeline zoom.
#include "support/TestSupport.h"

#include "features/workbench/preview/controller/PreviewPlaybackController.h"
#include "features/workbench/preview/controller/PreviewPlaybackInitialClip.h"
#include "features/workbench/preview/controller/PreviewViewSettingsController.h"

#include <QSignalSpy>

using namespace mz;

using OptionalInt = std::optional<int>;
using OptionalMs = std::optional<qint64>;
// Data-table columns travel through QMetaType: addColumn records the type's id and QFETCH checks
// it on the way out, so a type used as a column has to be known there.
Q_DECLARE_METATYPE(OptionalInt)
Q_DECLARE_METATYPE(PreviewPlaybackState)

namespace {

// Sets the three fields that the signature test varies one at a time; the rest of the clip keeps
// its defaults.
PreviewClip clipOf(const QString& id, qint64 durationMs, const QString& url = QString()) {
    PreviewClip clip;
    clip.id = id;
    clip.durationMs = durationMs;
    clip.videoUrl = url;
    return clip;
}

// The timeline these clips make is 5000 ms long: the first covers 0 to 3000 and the second 3000 to
// 5000. The seek rows below are worked out from these numbers, so a changed duration changes their
// expected states too.
QList<PreviewClip> threeAndTwoSeconds() {
    return {clipOf(QStringLiteral("11"), 3000), clipOf(QStringLiteral("12"), 2000)};
}

// The braces fill the fields by position, so this order has to match the order in which
// PreviewPlaybackState declares them.
PreviewPlaybackState stateOf(OptionalInt index, qint64 position, bool playing, OptionalMs pending, bool ended) {
    return PreviewPlaybackState{index, position, playing, pending, ended};
}

// A controller already in `state`, reached through its own operations.
void bring(PreviewPlaybackController& controller, const PreviewPlaybackState& state) {
    // The count passed is index + 1, the smallest one that lets the index through the bounds
    // check. Without a current clip the pending seek is not applied, so a `before` state must not
    // ask for a seek with no clip.
    if (state.currentIndex)
        controller.jumpToClip(*state.currentIndex, *state.currentIndex + 1, state.pendingSeekMs);
    // Has to follow the jump, which puts the position back to 0.
    controller.setPosition(state.positionMs);
    // A toggle flips the flag, so it is called just when the flag differs. It also has to come
    // before the end report below, because toggling an ended state restarts from the first clip.
    if (controller.state().isPlaying != state.isPlaying)
        controller.togglePlayback();
    // The end of the last clip keeps the clip and the position.
    if (state.isEnded)
        controller.completeCurrentClip(state.currentIndex.value_or(0) + 1);
}

// An id is enough here, since the tests need storyboard lists that are either equal or different.
WorkbenchV2Storyboard storyboardOf(const QString& id) {
    WorkbenchV2Storyboard storyboard;
    storyboard.id = id;
    return storyboard;
}

} // namespace

// Qt Test runs each private slot as a test and calls it once per row of the slot with the same
// name plus `_data`. Each run builds its own controllers, so no state passes between rows.
// Q_OBJECT sits in a .cpp file, which is why the generated .moc is included at the end.
class PreviewPlaybackTest : public QObject {
    Q_OBJECT

private slots:
    // Later tests compare with a default-built PreviewPlaybackState, which stands for this same
    // start.
    void startsEmpty() {
        PreviewPlaybackController controller;
        QCOMPARE(controller.state(), stateOf(std::nullopt, 0, false, std::nullopt, false));
    }

    // An index is accepted from 0 to count - 1. Outside that range the whole call is dropped, seek
    // included; inside it the position goes to 0, the pending seek is replaced and the playing
    // flag is kept.
    void jumpToClip_data() {
        QTest::addColumn<PreviewPlaybackState>("before");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<OptionalMs>("seekMs");
        QTest::addColumn<PreviewPlaybackState>("after");
        // Index, position, flag and pending seek all differ from their defaults, so a rejected
        // jump that still reset one of them would show up.
        const PreviewPlaybackState playing = stateOf(1, 700, true, 40, false);
        QTest::newRow("index equal to the count") << playing << 3 << 3 << OptionalMs(500) << playing;
        QTest::newRow("negative index") << playing << -1 << 3 << OptionalMs() << playing;
        QTest::newRow("no clips") << playing << 0 << 0 << OptionalMs() << playing;
        QTest::newRow("with a seek, still playing")
            << playing << 2 << 3 << OptionalMs(1200) << stateOf(2, 0, true, 1200, false);
        // An absent seek does not mean "keep the old one": the pending 40 must not be carried over
        // to another clip.
        QTest::newRow("without a seek the pending one goes")
            << playing << 0 << 3 << OptionalMs() << stateOf(0, 0, true, std::nullopt, false);
        // A jump removes the end mark but does not start playback. The pending seek of 0 is a real
        // request and differs from having none.
        QTest::newRow("from the end, paused")
            << stateOf(2, 900, false, std::nullopt, true) << 1 << 3 << OptionalMs(0) << stateOf(1, 0, false, 0, false);
    }

    void jumpToClip() {
        QFETCH(PreviewPlaybackState, before);
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(OptionalMs, seekMs);
        QFETCH(PreviewPlaybackState, after);
        PreviewPlaybackController controller;
        bring(controller, before);
        // Checks the setup first, so that a failure further down can be put down to the jump
        // itself.
        QCOMPARE(controller.state(), before);
        // Attached after the setup, whose own signals would otherwise be counted.
        QSignalSpy changed(&controller, &PreviewPlaybackController::stateChanged);
        controller.jumpToClip(index, count, seekMs);
        QCOMPARE(controller.state(), after);
        // Index, position and pending seek change together under a single signal, so listeners
        // never see a half-made jump; a rejected jump is silent.
        QCOMPARE(changed.size(), before == after ? 0 : 1);
    }

    // Outside the ended state a toggle touches nothing but the playing flag; the pending 50 in the
    // first row has to survive it.
    void toggle_data() {
        QTest::addColumn<PreviewPlaybackState>("before");
        QTest::addColumn<PreviewPlaybackState>("after");
        QTest::newRow("paused plays") << stateOf(1, 300, false, 50, false) << stateOf(1, 300, true, 50, false);
        QTest::newRow("playing pauses") << stateOf(1, 300, true, std::nullopt, false)
                                        << stateOf(1, 300, false, std::nullopt, false);
        QTest::newRow("no clip yet plays") << stateOf(std::nullopt, 0, false, std::nullopt, false)
                                           << stateOf(std::nullopt, 0, true, std::nullopt, false);
        // The restart asks for a seek to 0 rather than leaving the seek absent, and it goes to
        // clip 0 although clip 2 was current.
        QTest::newRow("ended restarts from the top")
            << stateOf(2, 1800, false, std::nullopt, true) << stateOf(0, 0, true, 0, false);
    }

    void toggle() {
        QFETCH(PreviewPlaybackState, before);
        QFETCH(PreviewPlaybackState, after);
        PreviewPlaybackController controller;
        bring(controller, before);
        QCOMPARE(controller.state(), before);
        controller.togglePlayback();
        QCOMPARE(controller.state(), after);
    }

    // `source` and `position` matter in the rows without a count, and `count` in the others, where
    // the end report takes no clip index.
    void reports_data() {
        QTest::addColumn<OptionalInt>("current");
        QTest::addColumn<int>("source");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<OptionalInt>("count");
        QTest::addColumn<PreviewPlaybackState>("after");
        // A position report (count absent) or an end report with that count.
        QTest::newRow("position of the current clip")
            << OptionalInt(1) << 1 << qint64(450) << OptionalInt() << stateOf(1, 450, true, std::nullopt, false);
        // The report names clip 2 while clip 1 is current, so its 450 must not land on clip 1,
        // whose position stays 0.
        QTest::newRow("late position of another clip")
            << OptionalInt(1) << 2 << qint64(450) << OptionalInt() << stateOf(1, 0, true, std::nullopt, false);
        QTest::newRow("position while no clip is current") << OptionalInt() << 0 << qint64(450) << OptionalInt()
                                                           << stateOf(std::nullopt, 0, true, std::nullopt, false);
        // The next index is 1 + 1 = 2, which is below 3, so clip 2 becomes current and the playing
        // flag stays on.
        QTest::newRow("end of a middle clip moves on playing")
            << OptionalInt(1) << 1 << qint64(0) << OptionalInt(3) << stateOf(2, 0, true, std::nullopt, false);
        // A missing current clip counts as clip 0 here, so the next one is 0 + 1 = 1, not 0.
        QTest::newRow("end with no current clip and four clips")
            << OptionalInt() << 0 << qint64(0) << OptionalInt(4) << stateOf(1, 0, true, std::nullopt, false);
        // 2 + 1 = 3 is not below 3, so there is no next clip: the index stays, playback stops and
        // the end mark is set.
        QTest::newRow("end of the last clip ends")
            << OptionalInt(2) << 2 << qint64(0) << OptionalInt(3) << stateOf(2, 0, false, std::nullopt, true);
        QTest::newRow("end with one clip ends")
            << OptionalInt(0) << 0 << qint64(0) << OptionalInt(1) << stateOf(0, 0, false, std::nullopt, true);
        QTest::newRow("end with no clips ends")
            << OptionalInt() << 0 << qint64(0) << OptionalInt(0) << stateOf(std::nullopt, 0, false, std::nullopt, true);
    }

    void reports() {
        QFETCH(OptionalInt, current);
        QFETCH(int, source);
        QFETCH(qint64, position);
        QFETCH(OptionalInt, count);
        QFETCH(PreviewPlaybackState, after);
        PreviewPlaybackController controller;
        // The pending 300 is there to be seen or lost: an end report has to drop it, a position
        // report has to keep it. The count of 4 need not match the one in the end report, as the
        // controller is given a count with each call.
        if (current)
            controller.jumpToClip(*current, 4, 300);
        // A new controller is paused and the jump keeps it so, which means this one toggle makes
        // each row start out playing.
        controller.togglePlayback();
        if (count)
            controller.completeCurrentClip(*count);
        else
            controller.reportPosition(source, position);
        // A position report leaves the pending seek to the clip player.
        if (!count && current)
            after.pendingSeekMs = 300;
        QCOMPARE(controller.state(), after);
    }

    // The clip chosen is the first one whose end is not before the time, and the position inside
    // it is the time minus the lengths of the clips before it. The same value becomes the pending
    // seek, except in the last row.
    void seekToTimelineMs_data() {
        QTest::addColumn<qint64>("timeMs");
        QTest::addColumn<PreviewPlaybackState>("after");
        QTest::newRow("on the boundary: the earlier clip's end")
            << qint64(3000) << stateOf(0, 3000, false, 3000, false);
        // 3001 - 3000 = 1, so one millisecond past the boundary is already in the second clip.
        QTest::newRow("just after it") << qint64(3001) << stateOf(1, 1, false, 1, false);
        QTest::newRow("before the start") << qint64(-50) << stateOf(0, 0, false, 0, false);
        QTest::newRow("inside the first") << qint64(1234) << stateOf(0, 1234, false, 1234, false);
        QTest::newRow("the very end") << qint64(5000) << stateOf(1, 2000, false, 2000, false);
        // Past the total of 5000 the last clip is taken with its full length, 2000, as the pending
        // seek, while the position stays 0. The row for exactly 5000 has 2000 in both.
        QTest::newRow("beyond the end") << qint64(9000) << stateOf(1, 0, false, 2000, false);
    }

    void seekToTimelineMs() {
        QFETCH(qint64, timeMs);
        QFETCH(PreviewPlaybackState, after);
        PreviewPlaybackController controller;
        controller.seekToTimelineMs(threeAndTwoSeconds(), timeMs);
        QCOMPARE(controller.state(), after);
        // The same seek while playing keeps playing.
        PreviewPlaybackController playing;
        // Works before any clip is chosen, since a toggle with no clip still sets the flag; the
        // seek then has to carry it over.
        playing.togglePlayback();
        playing.seekToTimelineMs(threeAndTwoSeconds(), timeMs);
        after.isPlaying = true;
        QCOMPARE(playing.state(), after);
    }

    void aSeekOverNoClipsDoesNothing() {
        PreviewPlaybackController controller;
        QSignalSpy changed(&controller, &PreviewPlaybackController::stateChanged);
        controller.seekToTimelineMs({}, 1000);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(controller.state(), PreviewPlaybackState{});
    }

    // After the end a seek clears the mark without playing; Space then plays from the sought place.
    void aSeekAfterTheEndThenToggle() {
        PreviewPlaybackController controller;
        controller.jumpToClip(1, 2);
        controller.togglePlayback();
        controller.completeCurrentClip(2);
        QVERIFY(controller.state().isEnded);
        // 1500 lies inside the first 3000 ms, so the seek also moves back from clip 1 to clip 0.
        controller.seekToTimelineMs(threeAndTwoSeconds(), 1500);
        QCOMPARE(controller.state(), stateOf(0, 1500, false, 1500, false));
        // With the end mark still set this toggle would restart at 0 and lose the 1500.
        controller.togglePlayback();
        QCOMPARE(controller.state(), stateOf(0, 1500, true, 1500, false));
        controller.clearPendingSeek();
        QCOMPARE(controller.state(), stateOf(0, 1500, true, std::nullopt, false));
    }

    // In copyWith an absent value means "keep the old one", so it cannot also mean "set to none".
    // That is what the separate clear flag is for, and it wins when both are given.
    void copyWithClearsThePendingSeekOverAGivenOne() {
        const PreviewPlaybackState state = stateOf(0, 10, false, 5, false);
        QCOMPARE(state.copyWith({.pendingSeekMs = 8}).pendingSeekMs, OptionalMs(8));
        QCOMPARE(state.copyWith({.pendingSeekMs = 8, .clearPendingSeek = true}).pendingSeekMs, OptionalMs());
        QCOMPARE(state.copyWith({}), state);
    }

    // The provider is keyed by the project id: the same id gives the same controller, and another
    // id gives one with its own state.
    void onePlaybackStatePerProject() {
        Scope scope;
        const auto first = scope.read(previewPlaybackProvider(7));
        QCOMPARE(scope.read(previewPlaybackProvider(7)), first);
        const auto other = scope.read(previewPlaybackProvider(8));
        QVERIFY(other != first);
        first->jumpToClip(1, 2);
        QCOMPARE(other->state(), PreviewPlaybackState{});
        scope.dispose();
    }

    // The zoom is held between 10 and 200 pixels per second. 195 + 10 = 205 is cut to 200, and 50
    // - 500 = -450 is raised to 10.
    void zoom_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("zoom");
        QTest::newRow("in") << 50.0 << 10.0 << 60.0;
        QTest::newRow("out") << 50.0 << -10.0 << 40.0;
        QTest::newRow("200 plus 10 stays 200") << 200.0 << 10.0 << 200.0;
        QTest::newRow("10 minus 10 stays 10") << 10.0 << -10.0 << 10.0;
        QTest::newRow("195 plus 10 is 200") << 195.0 << 10.0 << 200.0;
        QTest::newRow("far below") << 50.0 << -500.0 << 10.0;
    }

    void zoom() {
        QFETCH(double, start);
        QFETCH(double, step);
        QFETCH(double, zoom);
        Scope scope;
        const auto settings = scope.read(previewViewSettingsProvider);
        // A fresh application starts at 50.
        QCOMPARE(settings->settings().zoomPxPerSecond, 50.0);
        // The start value passes through the same limits, so the rows keep it within 10 to 200;
        // otherwise the step would be added to a different number.
        settings->setZoom(start);
        settings->setZoom(settings->settings().zoomPxPerSecond + step);
        QCOMPARE(settings->settings().zoomPxPerSecond, zoom);
        scope.dispose();
    }

    // From 50 the calls give 60, 50 and 40, with one signal for each change.
    void zoomInAndOutStepByTen() {
        PreviewViewSettingsController settings;
        QSignalSpy changed(&settings, &PreviewViewSettingsController::settingsChanged);
        settings.zoomIn();
        QCOMPARE(settings.settings().zoomPxPerSecond, 60.0);
        settings.zoomOut();
        settings.zoomOut();
        QCOMPARE(settings.settings().zoomPxPerSecond, 40.0);
        QCOMPARE(changed.size(), 3);
        // NaN needs a check of its own: comparisons with it are false, so a plain clamp would let
        // it through and store it.
        settings.setZoom(std::nan(""));
        QCOMPARE(settings.settings().zoomPxPerSecond, 40.0);
    }

    // Clips appear: one step is scheduled, which picks clip 0 paused at 0; the same data again schedules nothing.
    void theFirstClipIsChosenOnce() {
        PreviewPlaybackInitialClip initial;
        PreviewPlaybackController playback;
        const QList<WorkbenchV2Storyboard> storyboards{storyboardOf(QStringLiteral("11"))};
        // Storyboards without clips schedule nothing, as there is no clip to pick yet.
        QCOMPARE(initial.update(7, storyboards, {}), std::optional<QString>());
        // The value returned is the signature of the data. The caller keeps it and hands it back
        // to runStep, which compares it with the latest one.
        const std::optional<QString> step = initial.update(7, storyboards, threeAndTwoSeconds());
        QVERIFY(step);
        // The repeat is recognised although the first step has not run yet, so frequent rebuilds
        // do not pile up steps.
        QCOMPARE(initial.update(7, storyboards, threeAndTwoSeconds()), std::optional<QString>());
        initial.runStep(*step, playback, 2);
        QCOMPARE(playback.state(), stateOf(0, 0, false, std::nullopt, false));
    }

    // Changed storyboards with the same clips schedule again; the step then leaves the current clip alone.
    void aRebuildWithOtherStoryboardsKeepsTheChoice() {
        PreviewPlaybackInitialClip initial;
        PreviewPlaybackController playback;
        const std::optional<QString> first =
            initial.update(7, {storyboardOf(QStringLiteral("11"))}, threeAndTwoSeconds());
        QVERIFY(first);
        // Stands for a choice made between the scheduling and the step.
        playback.jumpToClip(1, 2);
        const std::optional<QString> again =
            initial.update(7, {storyboardOf(QStringLiteral("12"))}, threeAndTwoSeconds());
        // Storyboards are not part of the signature, yet a change in them does schedule a step.
        // The equal signature means the step is not turned away as outdated; what protects clip 1
        // is that a clip is already current.
        QCOMPARE(again, first);
        initial.runStep(*again, playback, 2);
        QCOMPARE(playback.state().currentIndex, OptionalInt(1));
    }

    // A step whose signature is no longer the latest does nothing.
    void aSupersededStepDoesNothing() {
        PreviewPlaybackInitialClip initial;
        PreviewPlaybackController playback;
        const std::optional<QString> old = initial.update(7, {}, threeAndTwoSeconds());
        QVERIFY(old);
        const std::optional<QString> newer = initial.update(7, {}, {clipOf(QStringLiteral("30"), 1000)});
        QVERIFY(newer && *newer != *old);
        // No clip is current at this point, so the outdated signature alone is what stops the step
        // from choosing clip 0.
        initial.runStep(*old, playback, 2);
        QCOMPARE(playback.state().currentIndex, OptionalInt());
        initial.runStep(*newer, playback, 1);
        QCOMPARE(playback.state().currentIndex, OptionalInt(0));
    }

    // Each row changes one input against project 7 with the two standard clips. The URL row alters
    // the second clip, so a signature built from the first clip alone would fail.
    void theSignatureCoversProjectAndClips_data() {
        QTest::addColumn<qint64>("projectId");
        QTest::addColumn<QList<PreviewClip>>("clips");
        QTest::newRow("another project") << qint64(8) << threeAndTwoSeconds();
        QList<PreviewClip> url = threeAndTwoSeconds();
        url[1].videoUrl = QStringLiteral("https://cdn.example/12.mp4");
        QTest::newRow("a video URL") << qint64(7) << url;
        QList<PreviewClip> duration = threeAndTwoSeconds();
        duration[0].durationMs = 3100;
        QTest::newRow("a duration") << qint64(7) << duration;
        QList<PreviewClip> id = threeAndTwoSeconds();
        id[0].id = QStringLiteral("19");
        QTest::newRow("an id") << qint64(7) << id;
    }

    void theSignatureCoversProjectAndClips() {
        QFETCH(qint64, projectId);
        QFETCH(QList<PreviewClip>, clips);
        PreviewPlaybackInitialClip initial;
        const std::optional<QString> first = initial.update(7, {}, threeAndTwoSeconds());
        // Goes through the same object as the first update, so the row shows both that the change
        // schedules a new step and that its signature differs.
        const std::optional<QString> second = initial.update(projectId, {}, clips);
        QVERIFY(first && second);
        QVERIFY(*first != *second);
    }
};

MZ_TEST(PreviewPlaybackTest)
#include "PreviewPlaybackTest.moc"
