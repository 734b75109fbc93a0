// The timeline's view model over its inputs: the three lanes' rows (keys, texts, places, the selected and the
// regenerating ones), a change of one clip reaching one row per lane and nothing else, the ruler's rows, the
// playhead, the taps, and the keyboard's seeks and zoom steps.
#include "support/TestSupport.h"

#include "design/KeyedListModel.h"
#include "features/workbench/preview/ui/PreviewTimelineModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace mz;

namespace {

PreviewClip timelineClip(int index, qint64 durationMs, QString dubbing = QStringLiteral("你好"),
                         QString subtitle = QStringLiteral("字幕"), bool dialogueError = false) {
    PreviewClip clip;
    clip.id = QString::number(100 + index);
    clip.index = index;
    clip.durationMs = durationMs;
    clip.videoUrl = QStringLiteral("https://cdn.example/v/%1.mp4").arg(100 + index);
    clip.dubbingText = std::move(dubbing);
    clip.subtitleText = std::move(subtitle);
    clip.dialogueError = dialogueError;
    return clip;
}

WorkbenchV2Storyboard timelineStoryboard(int index) {
    WorkbenchV2Storyboard storyboard;
    storyboard.id = QString::number(100 + index);
    storyboard.coverUrl = QStringLiteral("https://cdn.example/c/%1.png").arg(100 + index);
    storyboard.thumbnailUrl = QStringLiteral("https://cdn.example/t/%1.png").arg(100 + index);
    return storyboard;
}

PreviewTimelineInputs timelineInputs(const QList<qint64>& durations) {
    PreviewTimelineInputs inputs;
    for (int i = 0; i < durations.size(); ++i) {
        inputs.clips.append(timelineClip(i, durations[i]));
        inputs.storyboards.append(timelineStoryboard(i));
    }
    inputs.zoomPxPerSecond = 50;
    return inputs;
}

QVariant laneValue(const KeyedListModel* lane, int row, const char* role) {
    return lane->data(lane->index(row), lane->role(role));
}

// What a keyed list told its views.
struct LaneSignals {
    explicit LaneSignals(KeyedListModel* lane)
        : changed(lane, &QAbstractItemModel::dataChanged), inserted(lane, &QAbstractItemModel::rowsInserted),
          removed(lane, &QAbstractItemModel::rowsRemoved), moved(lane, &QAbstractItemModel::rowsMoved),
          reset(lane, &QAbstractItemModel::modelReset) {}
    QSignalSpy changed;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy moved;
    QSignalSpy reset;
    int structural() const { return int(inserted.size() + removed.size() + moved.size() + reset.size()); }
    QList<int> changedRows() const {
        QList<int> rows;
        for (const QList<QVariant>& call : changed) {
            const auto first = call[0].value<QModelIndex>().row();
            const auto last = call[1].value<QModelIndex>().row();
            for (int row = first; row <= last; ++row)
                rows.append(row);
        }
        return rows;
    }
};

} // namespace

class PreviewTimelineModelTest : public QObject {
    Q_OBJECT

private slots:
    void lanesHoldOneItemPerClip() {
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs = timelineInputs({2000, 3000, 1000});
        inputs.currentIndex = 1;
        model.setInputs(inputs);
        for (PreviewTrackType type : {PreviewTrackType::video, PreviewTrackType::voice, PreviewTrackType::subtitle}) {
            const KeyedListModel* lane = model.lane(type);
            QCOMPARE(lane->count(), 3);
            const QString word = previewTrackWord(type);
            QCOMPARE(laneValue(lane, 1, "name").toString(), QStringLiteral("preview-timeline-") + word + "-101");
            QCOMPARE(laneValue(lane, 0, "itemX").toDouble(), 0.0);
            QCOMPARE(laneValue(lane, 1, "itemX").toDouble(), 101.0);
            QCOMPARE(laneValue(lane, 2, "itemX").toDouble(), 252.0);
            QCOMPARE(laneValue(lane, 1, "itemWidth").toDouble(), 150.0);
            QVERIFY(!laneValue(lane, 0, "selected").toBool());
            QVERIFY(laneValue(lane, 1, "selected").toBool());
            QCOMPARE(laneValue(lane, 1, "storyboardId").toString(), QStringLiteral("101"));
        }
        QCOMPARE(laneValue(model.videoLane(), 2, "label").toString(), QStringLiteral("选择视频片段 3"));
        QCOMPARE(laneValue(model.voiceLane(), 0, "label").toString(), QStringLiteral("选择配音片段 1"));
        QCOMPARE(laneValue(model.subtitleLane(), 1, "label").toString(), QStringLiteral("选择字幕片段 2"));
        QCOMPARE(laneValue(model.videoLane(), 1, "coverUrl").toString(),
                 QStringLiteral("https://cdn.example/c/101.png"));
        QCOMPARE(laneValue(model.videoLane(), 1, "thumbnailUrl").toString(),
                 QStringLiteral("https://cdn.example/t/101.png"));
        QVERIFY(laneValue(model.videoLane(), 1, "hasPicture").toBool());
        QCOMPARE(model.contentWidth(), 302.0);
        QCOMPARE(model.zoomLabel(), QStringLiteral("50 px/s"));
    }

    // A clip without a storyboard of its id shows an empty video item; the first storyboard of an id is the one.
    void videoItemsFindTheirStoryboard() {
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs = timelineInputs({2000, 2000});
        inputs.storyboards.removeAt(1);
        WorkbenchV2Storyboard second = timelineStoryboard(0);
        second.coverUrl = QStringLiteral("https://cdn.example/c/other.png");
        inputs.storyboards.append(second);
        model.setInputs(inputs);
        QCOMPARE(laneValue(model.videoLane(), 0, "coverUrl").toString(),
                 QStringLiteral("https://cdn.example/c/100.png"));
        QVERIFY(!laneValue(model.videoLane(), 1, "hasPicture").toBool());
        QCOMPARE(laneValue(model.videoLane(), 1, "coverUrl").toString(), QString());
    }

    void dialogueTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("a text, shown untrimmed")
            << QStringLiteral(" 雨停了 ") << false << QStringLiteral(" 雨停了 ") << QStringLiteral(" 雨停了 ");
        QTest::newRow("a text wins over the failure")
            << QStringLiteral("雨停了") << true << QStringLiteral("雨停了") << QStringLiteral("雨停了");
        QTest::newRow("only spaces") << QStringLiteral("   ") << false << QStringLiteral("无配音文本")
                                     << QStringLiteral("无字幕文本");
        QTest::newRow("only spaces, failed")
            << QStringLiteral("  ") << true << QStringLiteral("配音数据加载失败") << QStringLiteral("字幕数据加载失败");
        QTest::newRow("empty") << QString() << false << QStringLiteral("无配音文本") << QStringLiteral("无字幕文本");
    }
    void dialogueTexts() {
        QFETCH(QString, text);
        QFETCH(bool, failed);
        QFETCH(QString, voice);
        QFETCH(QString, subtitle);
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs;
        inputs.clips = {timelineClip(0, 2000, text, text, failed)};
        model.setInputs(inputs);
        QCOMPARE(laneValue(model.voiceLane(), 0, "caption").toString(), voice);
        QCOMPARE(laneValue(model.subtitleLane(), 0, "caption").toString(), subtitle);
    }

    // Of 200 clips, one whose storyboard starts regenerating changes that one row in each lane, only in its
    // regenerating role; no row is inserted, removed, moved or reset. (Clip 57 starts at x 7182; the lanes hold
    // the clips from 6000 to 9000.)
    void oneClipRegeneratingChangesOneRowPerLane() {
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs = timelineInputs(QList<qint64>(200, 2500));
        inputs.currentIndex = 3;
        model.setInputs(inputs);
        model.setViewport(7000, 1000);
        const int row = model.videoLane()->indexOfKey(QStringLiteral("157"));
        QVERIFY(row >= 0);
        LaneSignals video(model.videoLane());
        LaneSignals voice(model.voiceLane());
        LaneSignals subtitle(model.subtitleLane());
        QSignalSpy layout(&model, &PreviewTimelineModel::layoutChanged);
        inputs.regeneratingStoryboardIds = {QStringLiteral("157")};
        model.setInputs(inputs);
        const int regeneratingRole = model.videoLane()->role("regenerating");
        for (LaneSignals* lane : {&video, &voice, &subtitle}) {
            QCOMPARE(lane->changedRows(), QList<int>{row});
            QCOMPARE(lane->changed.first()[2].value<QList<int>>(), QList<int>{regeneratingRole});
            QCOMPARE(lane->structural(), 0);
        }
        QVERIFY(laneValue(model.subtitleLane(), row, "regenerating").toBool());
        QCOMPARE(layout.size(), 0);
        // A clip far from the viewport has no row to change.
        inputs.regeneratingStoryboardIds.insert(QStringLiteral("290"));
        model.setInputs(inputs);
        QCOMPARE(video.changed.size() + voice.changed.size() + subtitle.changed.size(), 3);
        QCOMPARE(video.structural() + voice.structural() + subtitle.structural(), 0);
    }

    // The lanes hold the clips within a viewport's width of the viewport; rows they already hold stay up to twice
    // that far, so that zooming back and forth or a short scroll makes no item again.
    void lanesHoldTheClipsNearTheViewport() {
        PreviewTimelineModel model;
        // 100 clips of 2 s: 101 px apart.
        PreviewTimelineInputs inputs = timelineInputs(QList<qint64>(100, 2000));
        model.setInputs(inputs);
        // Before the view says where it is: the first 2560 px.
        QCOMPARE(model.videoLane()->count(), 26);
        LaneSignals kept(model.videoLane());
        model.setViewport(0, 1000);
        QCOMPARE(model.videoLane()->count(), 26);
        QCOMPARE(kept.structural(), 0);
        // Needed from x 2030 to 5030 (clips 20 to 49); kept from 1030 (clip 10 on).
        model.setViewport(3030, 1000);
        QCOMPARE(model.videoLane()->rows().first().key, QStringLiteral("110"));
        QCOMPARE(model.videoLane()->rows().last().key, QStringLiteral("149"));
        QCOMPARE(model.subtitleLane()->count(), 40);
        // Far away: only the needed ones, 7000 to 10000.
        model.setViewport(8000, 1000);
        QCOMPARE(model.videoLane()->rows().first().key, QStringLiteral("169"));
        QCOMPARE(model.videoLane()->rows().last().key, QStringLiteral("199"));
        // The ruler's ticks too, with room for a label left of the needed part: every 2 s here (by 1 s, 200 s would
        // give 201 ticks); 136 s is at 6867, 138 s at 6968.
        QCOMPARE(model.ruler()->rows().first().key, QStringLiteral("138"));
        QCOMPARE(model.ruler()->rows().last().key, QStringLiteral("198"));
        // Back at the start, zooming in and out.
        model.setViewport(0, 1000);
        inputs.zoomPxPerSecond = 60;
        model.setInputs(inputs);
        LaneSignals zoomed(model.voiceLane());
        for (double zoom : {50.0, 60.0, 50.0}) {
            inputs.zoomPxPerSecond = zoom;
            model.setInputs(inputs);
        }
        QCOMPARE(zoomed.structural(), 0);
        QVERIFY(zoomed.changed.size() > 0);
    }

    // A new picture for one clip (a regenerated video brings a new cover) changes only its video row; a new video
    // URL alone changes nothing that a lane shows.
    void oneClipNewPictureChangesItsVideoRow() {
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs = timelineInputs(QList<qint64>(200, 2500));
        model.setInputs(inputs);
        model.setViewport(15000, 1000);
        const int row = model.videoLane()->indexOfKey(QStringLiteral("220"));
        QVERIFY(row >= 0);
        LaneSignals video(model.videoLane());
        LaneSignals voice(model.voiceLane());
        LaneSignals subtitle(model.subtitleLane());
        inputs.clips[120].videoUrl = QStringLiteral("https://cdn.example/v/220-b.mp4");
        model.setInputs(inputs);
        QCOMPARE(video.changed.size() + voice.changed.size() + subtitle.changed.size(), 0);
        inputs.storyboards[120].coverUrl = QStringLiteral("https://cdn.example/c/220-b.png");
        model.setInputs(inputs);
        QCOMPARE(video.changedRows(), QList<int>{row});
        QCOMPARE(voice.changed.size() + subtitle.changed.size(), 0);
        QCOMPARE(video.structural() + voice.structural() + subtitle.structural(), 0);
    }

    // Moving the current clip changes the two rows whose selection changed.
    void currentClipMovesTheSelection() {
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs = timelineInputs(QList<qint64>(20, 2000));
        inputs.currentIndex = 4;
        model.setInputs(inputs);
        LaneSignals voice(model.voiceLane());
        inputs.currentIndex = 5;
        inputs.positionMs = 300;
        model.setInputs(inputs);
        QCOMPARE(voice.changedRows(), (QList<int>{4, 5}));
        QCOMPARE(voice.structural(), 0);
    }

    void playhead_data() {
        QTest::addColumn<std::optional<qint64>>("current");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<double>("x");
        QTest::newRow("no current clip") << std::optional<qint64>() << qint64(500) << 0.0;
        QTest::newRow("first clip") << std::optional<qint64>(0) << qint64(1000) << 50.0;
        QTest::newRow("second clip") << std::optional<qint64>(1) << qint64(1000) << 151.0;
        QTest::newRow("beyond its duration") << std::optional<qint64>(1) << qint64(9000) << 201.0;
        QTest::newRow("out of range") << std::optional<qint64>(2) << qint64(1000) << 0.0;
        QTest::newRow("negative") << std::optional<qint64>(-1) << qint64(1000) << 0.0;
    }
    void playhead() {
        QFETCH(std::optional<qint64>, current);
        QFETCH(qint64, positionMs);
        QFETCH(double, x);
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs = timelineInputs({2000, 2000});
        if (current)
            inputs.currentIndex = int(*current);
        inputs.positionMs = positionMs;
        model.setInputs(inputs);
        QCOMPARE(model.playheadX(), x);
    }

    void ruler() {
        PreviewTimelineModel model;
        // Without clips: 0 and 1 s, both at x 0.
        QCOMPARE(model.ruler()->count(), 2);
        QCOMPARE(laneValue(model.ruler(), 0, "label").toString(), QStringLiteral("00:00"));
        QCOMPARE(laneValue(model.ruler(), 1, "label").toString(), QStringLiteral("00:01"));
        QCOMPARE(laneValue(model.ruler(), 1, "itemX").toDouble(), 0.0);
        QCOMPARE(laneValue(model.ruler(), 1, "name").toString(), QStringLiteral("preview-timeline-ruler-label-1"));
        // 95 s of 19 clips at 50 px/s: every second, the marks at the clips' own x.
        model.setViewport(0, 5000);
        model.setInputs(timelineInputs(QList<qint64>(19, 5000)));
        QCOMPARE(model.ruler()->count(), 96);
        QCOMPARE(laneValue(model.ruler(), 95, "label").toString(), QStringLiteral("01:35"));
        QCOMPARE(laneValue(model.ruler(), 5, "itemX").toDouble(), 250.0);
        QCOMPARE(laneValue(model.ruler(), 6, "itemX").toDouble(), 301.0);
        // At 10 px/s every 5 s.
        PreviewTimelineInputs slow = timelineInputs(QList<qint64>(19, 5000));
        slow.zoomPxPerSecond = 10;
        model.setInputs(slow);
        QCOMPARE(model.ruler()->count(), 20);
        QCOMPARE(laneValue(model.ruler(), 1, "name").toString(), QStringLiteral("preview-timeline-ruler-label-5"));
        QCOMPARE(model.zoomLabel(), QStringLiteral("10 px/s"));
    }

    void zoomLabelCutsTheFraction() {
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs = timelineInputs({2000});
        inputs.zoomPxPerSecond = 57.9;
        model.setInputs(inputs);
        QCOMPARE(model.zoomLabel(), QStringLiteral("57 px/s"));
    }

    // Taps give the storyboard's id, except on a storyboard being regenerated.
    void taps() {
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs = timelineInputs({2000, 2000});
        inputs.regeneratingStoryboardIds = {QStringLiteral("101")};
        model.setInputs(inputs);
        QSignalSpy video(&model, &PreviewTimelineModel::videoItemSelected);
        QSignalSpy dialogue(&model, &PreviewTimelineModel::dialogueItemSelected);
        model.selectVideoItem(QStringLiteral("100"));
        model.selectDialogueItem(QStringLiteral("100"));
        model.selectVideoItem(QStringLiteral("101"));
        model.selectDialogueItem(QStringLiteral("101"));
        QCOMPARE(video.size(), 1);
        QCOMPARE(video.first().first().toString(), QStringLiteral("100"));
        QCOMPARE(dialogue.size(), 1);
        QCOMPARE(dialogue.first().first().toString(), QStringLiteral("100"));
    }

    // Clips of 3 s, 2 s and 4 s (starts 0, 3000, 5000; 9000 in all). Left and Right move 1 s within the episode;
    // with Shift to the current clip's start (at it, the previous one's) or the next one's, 1 ms inside it so that
    // the clip becomes the current one; past the last clip's start, to the end.
    void keyboardSeeks_data() {
        QTest::addColumn<std::optional<qint64>>("current");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<qint64>>("seek");
        using Ms = std::optional<qint64>;
        QTest::newRow("right in a clip") << Ms(0) << qint64(500) << "right" << Ms(1500);
        QTest::newRow("right across clips") << Ms(0) << qint64(2500) << "right" << Ms(3500);
        QTest::newRow("right near the end") << Ms(2) << qint64(3600) << "right" << Ms(9000);
        QTest::newRow("right at the end") << Ms(2) << qint64(4000) << "right" << Ms();
        QTest::newRow("left") << Ms(1) << qint64(200) << "left" << Ms(2200);
        QTest::newRow("left near the start") << Ms(0) << qint64(300) << "left" << Ms(0);
        QTest::newRow("left at the start") << Ms(0) << qint64(0) << "left" << Ms();
        QTest::newRow("no current clip: from 0") << Ms() << qint64(700) << "right" << Ms(1000);
        QTest::newRow("next clip start") << Ms(0) << qint64(1200) << "shift+right" << Ms(3001);
        QTest::newRow("next from a landing") << Ms(1) << qint64(1) << "shift+right" << Ms(5001);
        QTest::newRow("next past the last start: the end") << Ms(2) << qint64(100) << "shift+right" << Ms(9000);
        QTest::newRow("next at the end") << Ms(2) << qint64(4000) << "shift+right" << Ms();
        QTest::newRow("previous: this clip's start") << Ms(2) << qint64(1500) << "shift+left" << Ms(5001);
        QTest::newRow("previous from a landing") << Ms(2) << qint64(1) << "shift+left" << Ms(3001);
        QTest::newRow("previous to the first") << Ms(1) << qint64(0) << "shift+left" << Ms(0);
        QTest::newRow("previous at the start") << Ms(0) << qint64(0) << "shift+left" << Ms();
    }
    void keyboardSeeks() {
        QFETCH(std::optional<qint64>, current);
        QFETCH(qint64, positionMs);
        QFETCH(QString, key);
        QFETCH(std::optional<qint64>, seek);
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs = timelineInputs({3000, 2000, 4000});
        if (current)
            inputs.currentIndex = int(*current);
        inputs.positionMs = positionMs;
        model.setInputs(inputs);
        QSignalSpy seeks(&model, &PreviewTimelineModel::seekRequested);
        const int direction = key.endsWith(QStringLiteral("left")) ? -1 : 1;
        if (key.startsWith(QStringLiteral("shift")))
            model.jumpToClipStart(direction);
        else
            model.stepPlayhead(direction);
        if (!seek) {
            QCOMPARE(seeks.size(), 0);
            return;
        }
        QCOMPARE(seeks.size(), 1);
        QCOMPARE(seeks.first().first().toLongLong(), *seek);
    }

    void keyboardNeedsClips() {
        PreviewTimelineModel model;
        QSignalSpy seeks(&model, &PreviewTimelineModel::seekRequested);
        model.stepPlayhead(1);
        model.jumpToClipStart(1);
        QCOMPARE(seeks.size(), 0);
    }

    void zoomSteps() {
        PreviewTimelineModel model;
        QSignalSpy in(&model, &PreviewTimelineModel::zoomInRequested);
        QSignalSpy out(&model, &PreviewTimelineModel::zoomOutRequested);
        model.zoomIn();
        model.zoomOut();
        model.zoomOut();
        QCOMPARE(in.size(), 1);
        QCOMPARE(out.size(), 2);
    }

    // A storyboard that the episode shows twice keeps a row per showing.
    void repeatedStoryboardKeepsTwoRows() {
        PreviewTimelineModel model;
        PreviewTimelineInputs inputs = timelineInputs({2000, 2000});
        inputs.clips[1].id = inputs.clips[0].id;
        model.setInputs(inputs);
        QCOMPARE(model.videoLane()->count(), 2);
        QCOMPARE(laneValue(model.videoLane(), 1, "name").toString(), QStringLiteral("preview-timeline-video-100"));
    }
};

MZ_TEST(PreviewTimelineModelTest)
#include "PreviewTimelineModelTest.moc"
