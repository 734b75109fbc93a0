// The lenient readers and the episode timeline reply as the preview reads it.
#include "support/TestSupport.h"

#include "features/workbench/preview/data/EpisodeTimelineReader.h"
#include "features/workbench/preview/data/PreviewEpisodeSelection.h"

#include <nlohmann/json.hpp>

using namespace mz;
using Json = nlohmann::ordered_json;

// Feeds loosely typed JSON to the small value readers and whole replies to readEpisodeTimeline,
// then checks the two helpers that pick an episode and its playable clips from a PreviewContext.
// The value readers run from tables of JSON source text, where an empty optional stands for a
// value that cannot be read. The reply tests go through read(), which fills in the arguments a
// test does not vary and returns the context and the timeline as a pair. No state is shared
// between tests, so their order does not matter. The metatype lets std::optional<bool> be a table
// column.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// Sets the id, number and title and leaves the other fields at their defaults; scriptEpisode(3, 1)
// is titled 第1集.
WorkbenchV2ScriptEpisode scriptEpisode(qint64 id, int no) {
    WorkbenchV2ScriptEpisode episode;
    episode.episodeId = id;
    episode.episodeNo = no;
    episode.title = QStringLiteral("第%1集").arg(no);
    return episode;
}

// With no script episodes given, the reader still makes one episode from the reply itself, which
// is why tests can index context.episodes[0] after passing only data.
std::pair<PreviewContext, EpisodeTimeline> read(const Json& data, const QString& ratio = QStringLiteral("9:16"),
                                                const QList<WorkbenchV2ScriptEpisode>& episodes = {}) {
    return readEpisodeTimeline(data, ratio, episodes, 12, QStringLiteral("标题"));
}

} // namespace

// QtTest runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, calling it once per row; renaming one of a pair breaks the link.
class EpisodeTimelineReaderTest : public QObject {
    Q_OBJECT

private slots:
    void intReader_data() {
        // The column holds JSON source, so escaped quotes make a JSON string while bare digits
        // make a number.
        QTest::addColumn<QString>("json");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("integer") << "7" << std::optional<qint64>(7);
        QTest::newRow("real truncated") << "3.7" << std::optional<qint64>(3);
        // Flooring would give -4 here and still pass the 3.7 row, so it takes the negative row to
        // pin truncation toward zero.
        QTest::newRow("negative real toward zero") << "-3.7" << std::optional<qint64>(-3);
        QTest::newRow("text with blanks") << "\" 42 \"" << std::optional<qint64>(42);
        // Text must be a whole number once its blanks are trimmed: the number 3.7 is cut to 3, but
        // the text 4.5 is refused.
        QTest::newRow("decimal text") << "\"4.5\"" << std::optional<qint64>();
        QTest::newRow("letters") << "\"abc\"" << std::optional<qint64>();
        // The conversion goes one way: true is not read as 1, though readJsonBool does accept
        // integers.
        QTest::newRow("boolean") << "true" << std::optional<qint64>();
        QTest::newRow("null") << "null" << std::optional<qint64>();
    }
    void intReader() {
        QFETCH(QString, json);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(readJsonInt(Json::parse(json.toStdString())), expected);
    }

    void boolReader_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("true") << "true" << std::optional<bool>(true);
        QTest::newRow("zero") << "0" << std::optional<bool>(false);
        // An integer other than zero is true, not just 1.
        QTest::newRow("two") << "2" << std::optional<bool>(true);
        QTest::newRow("TRUE text") << "\"TRUE\"" << std::optional<bool>(true);
        QTest::newRow("False text") << "\"False\"" << std::optional<bool>(false);
        QTest::newRow("1 text") << "\"1\"" << std::optional<bool>(true);
        QTest::newRow("0 text") << "\"0\"" << std::optional<bool>(false);
        // Unlike the integer reader, this one does not trim, so one leading blank makes the text
        // unreadable.
        QTest::newRow("untrimmed") << "\" true\"" << std::optional<bool>();
        QTest::newRow("yes") << "\"yes\"" << std::optional<bool>();
        // A real is refused even when its value is whole.
        QTest::newRow("real") << "1.0" << std::optional<bool>();
    }
    void boolReader() {
        QFETCH(QString, json);
        QFETCH(std::optional<bool>, expected);
        QCOMPARE(readJsonBool(Json::parse(json.toStdString())), expected);
    }

    void textReader() {
        QCOMPARE(readJsonText(Json("  a b ")), std::optional<QString>(QStringLiteral("a b")));
        // Blank text counts as absent, so a caller gets an empty optional and not an empty string.
        QCOMPARE(readJsonText(Json("   ")), std::optional<QString>());
        QCOMPARE(readJsonText(Json(3)), std::optional<QString>());
        // A value of the wrong kind, here an array, is read as an empty object.
        QVERIFY(readJsonObject(Json::array()) == Json::object());
    }

    // Durations from several places, positions laid end to end, ids and numbers by position when missing.
    void clipsAreLaidOnTheTimeline() {
        // The lengths are 3000 ms, 2 s = 2000 ms, and 1000 ms for the item that gives none, so the
        // clips run 0 to 3000, 3000 to 5000 and 5000 to 6000. The plain string is skipped and
        // takes up no time.
        const Json data = Json::parse(
            R"({"storyboards": [ {"storyboardId": 5, "storyboardNo": 2, "durationMs": 3000, "videoUrl": " v/5.mp4 "}, {"durationSeconds": 2, "currentVideo": {"previewUrl": "v/x.mp4"}}, {"id": 9, "index": 4}, "not an object"]})");
        // The pair needs a name of its own because the references taken below point into it.
        const auto result = read(data);
        const PreviewContext& context = result.first;
        const EpisodeTimeline& timeline = result.second;
        Q_UNUSED(context);
        Q_UNUSED(timeline);
        QCOMPARE(timeline.tracks.size(), 1);
        const QList<TimelineResource>& video = timeline.tracks[0].resources;
        QCOMPARE(video.size(), 3);
        QCOMPARE(video[0].startMs, 0);
        QCOMPARE(video[0].endMs, 3000);
        QCOMPARE(video[1].startMs, 3000);
        QCOMPARE(video[1].endMs, 5000);
        QCOMPARE(video[2].endMs, 6000);
        // The second item carries no id, so its position counted from 1 is used; its number is
        // filled the same way.
        QCOMPARE(video[1].storyboardId, 2);
        QCOMPARE(context.episodes.size(), 1);
        const QList<TimelineStoryboardClip>& clips = context.episodes[0].clips;
        QCOMPARE(clips[1].storyboardNo, 2);
        // The keys id and index are accepted in place of storyboardId and storyboardNo.
        QCOMPARE(clips[2].storyboardId, 9);
        QCOMPARE(clips[2].storyboardNo, 4);
        QCOMPARE(clips[0].previewUrl, QStringLiteral("v/5.mp4"));
        QCOMPARE(clips[1].previewUrl, QStringLiteral("v/x.mp4"));
        QCOMPARE(clips[2].previewUrl, QString());
        QCOMPARE(timeline.tracks[0].type, TimelineTrackType::video);
        QCOMPARE(timeline.tracks[0].displayName, QStringLiteral("视频"));
    }

    void previewabilityBlanksTheUrl_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("playable");
        QTest::addColumn<QString>("availability");
        QTest::newRow("plain") << R"({"videoUrl": "v"})" << true << "none";
        // The word blocks playback in capitals too, yet is handed on in its original case.
        QTest::newRow("expired in capitals")
            << R"({"videoUrl": "v", "videoAvailability": "EXPIRED"})" << false << "EXPIRED";
        QTest::newRow("ready") << R"({"videoUrl": "v", "videoAvailability": "ready"})" << true << "ready";
        // The flag alone can block a clip; the availability then stays none, since no word was
        // given.
        QTest::newRow("flag 0 text") << R"({"videoUrl": "v", "isCurrentVideoPreviewable": "0"})" << false << "none";
        QTest::newRow("availability in the video")
            << R"({"videoUrl": "v", "currentVideo": {"availability": "pending"}})" << false << "pending";
    }
    void previewabilityBlanksTheUrl() {
        QFETCH(QString, item);
        QFETCH(bool, playable);
        QFETCH(QString, availability);
        Json data = Json::object();
        // The storyboards may also arrive under the key items.
        data["items"] = Json::array({Json::parse(item.toStdString())});
        const auto result = read(data);
        const PreviewContext& context = result.first;
        const EpisodeTimeline& timeline = result.second;
        Q_UNUSED(context);
        Q_UNUSED(timeline);
        const TimelineStoryboardClip& clip = context.episodes[0].clips[0];
        // An unplayable clip is marked by an empty URL even though the reply did give one.
        QCOMPARE(clip.previewUrl.isEmpty(), !playable);
        QCOMPARE(clip.availability, availability);
        // The clip in the context and the resource on the track describe the same video and must
        // agree on its URL.
        QCOMPARE(timeline.tracks[0].resources[0].url, clip.previewUrl);
        QCOMPARE(
            QString::fromStdString((*timeline.tracks[0].resources[0].metadata)["videoAvailability"].get<std::string>()),
            availability);
    }

    void aReplyWithoutStoryboardsHasAnEmptyVideoTrack() {
        const auto result = read(Json::object(), QStringLiteral("16:9"), {scriptEpisode(3, 1), scriptEpisode(4, 2)});
        const PreviewContext& context = result.first;
        const EpisodeTimeline& timeline = result.second;
        Q_UNUSED(context);
        Q_UNUSED(timeline);
        // The video track is present even with nothing on it, so tracks[0] can be used after an
        // empty reply.
        QCOMPARE(timeline.tracks.size(), 1);
        QVERIFY(timeline.tracks[0].resources.isEmpty());
        QCOMPARE(context.episodes.size(), 2);
        QVERIFY(context.episodes[0].clips.isEmpty());
        // The reply names no episode, so the first of the script episodes is selected.
        QCOMPARE(context.selectedEpisodeId, 3);
        QCOMPARE(context.header.aspectRatio, QStringLiteral("16:9"));
        // 16:9 is passed through, while 4:3 and an empty ratio both become 9:16.
        QCOMPARE(read(Json::object(), QStringLiteral("4:3")).first.header.aspectRatio, QStringLiteral("9:16"));
        QCOMPARE(read(Json::object(), QString()).first.header.aspectRatio, QStringLiteral("9:16"));
    }

    // Line times are clamped to their clip; lines of storyboards that are not among the items are dropped.
    void dialogueBecomesDubbingAndSubtitles() {
        const Json data = Json::parse(
            R"({"timelineVersion": 4, "storyboards": [ {"storyboardId": 1, "durationMs": 3000}, {"storyboardId": 2, "durationMs": 2000}], "dialogueLines": [ {"storyboardId": 2, "text": "你好", "subtitleText": "字幕", "subtitleStartMs": 100, "subtitleEndMs": 9000, "voiceId": 8}, {"storyboardId": 2, "text": "再见"}, {"storyboardId": 1, "text": "第一"}, {"storyboardId": 99, "text": "丢弃"}, {"text": "无分镜"}]})");
        const auto result = read(data);
        const PreviewContext& context = result.first;
        const EpisodeTimeline& timeline = result.second;
        Q_UNUSED(context);
        Q_UNUSED(timeline);
        QCOMPARE(timeline.header.timelineVersion, 4);
        QCOMPARE(timeline.tracks.size(), 3);
        const TimelineTrack& dubbing = timeline.tracks[1];
        const TimelineTrack& subtitle = timeline.tracks[2];
        QCOMPARE(dubbing.type, TimelineTrackType::dubbing);
        QCOMPARE(dubbing.displayName, QStringLiteral("配音信息"));
        QCOMPARE(subtitle.displayName, QStringLiteral("字幕"));
        // Five lines give two resources: lines of one storyboard are joined, and the resources
        // keep the order in which storyboards first appear among the lines. Storyboard 2 therefore
        // comes before storyboard 1, so start times on this track are not ascending.
        QCOMPARE(dubbing.resources.size(), 2);
        QCOMPARE(dubbing.resources[0].storyboardId, 2);
        // The joined resource spans the whole clip of storyboard 2, 3000 to 5000, although its
        // first line names 100 and 9000.
        QCOMPARE(dubbing.resources[0].startMs, 3000);
        QCOMPARE(dubbing.resources[0].endMs, 5000);
        QCOMPARE(dubbing.resources[0].text, std::optional<QString>(QStringLiteral("你好 再见")));
        // Only the first of the two joined lines names a voice, and the resource takes it.
        QCOMPARE(dubbing.resources[0].voiceId, std::optional<qint64>(8));
        // A line without subtitleText lends its spoken text to the subtitle, hence 再见 after 字幕.
        QCOMPARE(subtitle.resources[0].text, std::optional<QString>(QStringLiteral("字幕 再见")));
        QCOMPARE(dubbing.resources[1].startMs, 0);
        QCOMPARE(dubbing.resources[1].endMs, 3000);
        QCOMPARE(int((*dubbing.resources[0].metadata)["dialogueLines"].size()), 2);
    }

    void dialogueOfUnknownStoryboardsMakesNoTracks() {
        const Json data = Json::parse(
            R"({"storyboards": [{"storyboardId": 1}], "dialogueLines": [{"storyboardId": 5, "text": "x"}]})");
        // When no line survives, neither the dubbing nor the subtitle track is added, so tracks[1]
        // may not exist.
        QCOMPARE(read(data).second.tracks.size(), 1);
    }

    void latestTask_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("status");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("type");
        // Progress is held to 0 to 100: 150 becomes 100 here and -5 becomes 0 in the next row. A
        // task without a type is an export.
        QTest::newRow("integer status") << R"({"taskId": 3, "status": 7, "progress": 150})" << qint64(7) << 100
                                        << "export";
        // Status words are trimmed and matched without regard to case, and id serves when taskId
        // is absent.
        QTest::newRow("processing") << R"({"id": 3, "status": " Processing ", "progress": -5, "taskType": "x"})"
                                    << qint64(1) << 0 << "x";
        QTest::newRow("cancelled") << R"({"taskId": "3", "status": "cancelled"})" << qint64(4) << 0 << "export";
        // An unknown word still yields a task, with status 0.
        QTest::newRow("unknown word") << R"({"taskId": 3, "status": "odd"})" << qint64(0) << 0 << "export";
    }
    void latestTask() {
        QFETCH(QString, json);
        QFETCH(qint64, status);
        QFETCH(int, progress);
        QFETCH(QString, type);
        Json data = Json::object();
        data["activeTask"] = Json::parse(json.toStdString());
        const std::optional<PreviewTaskSummary> task = read(data).first.latestTask;
        QVERIFY(task);
        QCOMPARE(task->statusCode, status);
        QCOMPARE(task->progress, progress);
        QCOMPARE(task->taskType, type);
        // A task without an id is no task at all, whatever its status says.
        QVERIFY(!readTimelineTask(Json::parse(R"({"status": "running"})")));
    }

    void theSingleEpisodeIsNamedByItsNumber() {
        const auto result = read(Json::parse(R"({"episodeNo": 3})"));
        const PreviewContext& context = result.first;
        const EpisodeTimeline& timeline = result.second;
        Q_UNUSED(context);
        Q_UNUSED(timeline);
        QCOMPARE(context.episodes[0].title, QStringLiteral("第3集"));
        QCOMPARE(context.episodes[0].episodeNo, 3);
        // The id is not borrowed from the episode number: the reply has none, so it is 1 while the
        // number is 3.
        QCOMPARE(context.episodes[0].episodeId, 1);
    }

    // Unplayable clips are left out and the others keep their sorted positions.
    void playableClipsKeepTheirSortedPositions() {
        PreviewContext context;
        PreviewEpisode episode;
        episode.episodeId = 1;
        const auto clip = [](qint64 id, qint64 no, const char* url) {
            TimelineStoryboardClip c;
            c.storyboardId = id;
            c.storyboardNo = no;
            c.previewUrl = QString::fromLatin1(url);
            return c;
        };
        // Sorted by number the ids are 10, 20, 30, 40 at positions 0 to 3. Clip 20 has no URL and
        // drops out, leaving positions 0, 2 and 3.
        episode.clips = {clip(40, 4, "d"), clip(10, 1, "a"), clip(20, 2, ""), clip(30, 3, "c")};
        context.episodes = {episode};
        const QList<PreviewClip> clips = previewClipsOf(context);
        QCOMPARE(clips.size(), 3);
        QCOMPARE(clips[0].id, QStringLiteral("10"));
        QCOMPARE(clips[0].index, 0);
        QCOMPARE(clips[1].index, 2);
        QCOMPARE(clips[2].index, 3);
    }

    void selectionFallsBackToClipsThenFirst() {
        PreviewContext context;
        PreviewEpisode a;
        a.episodeId = 1;
        PreviewEpisode b;
        b.episodeId = 2;
        b.clips = {TimelineStoryboardClip()};
        context.episodes = {a, b};
        // No episode has id 9, so the first one holding a clip wins; b's clip counts although its
        // fields are all defaults.
        context.selectedEpisodeId = 9;
        QCOMPARE(selectPreviewEpisode(context)->episodeId, 2);
        context.episodes = {a, PreviewEpisode{3}};
        QCOMPARE(selectPreviewEpisode(context)->episodeId, 1);
        // A matching id beats the other rules, even for an episode without clips.
        context.selectedEpisodeId = 3;
        QCOMPARE(selectPreviewEpisode(context)->episodeId, 3);
        // With no episodes the result is null, so callers must test it before use.
        QVERIFY(!selectPreviewEpisode(PreviewContext()));
    }

    // Durations beyond the calendar count as missing, and the clips' ends never pass the bound, so no offset
    // overflows.
    void farDurationsAreBounded_data() {
        QTest::addColumn<QString>("storyboards");
        QTest::addColumn<QList<qint64>>("ends");
        // The two lengths would add up to 1.8e19, beyond the 9.22e18 a qint64 can hold. Each is
        // treated as absent instead and gets 1000 ms.
        QTest::newRow("two 9e18 ms clips")
            << R"([{"storyboardId": 1, "durationMs": 9000000000000000000}, {"storyboardId": 2, "durationMs": 9000000000000000000}])"
            << QList<qint64>{1000, 2000};
        // In milliseconds this would be 1e19, which no longer fits a qint64, so the seconds cannot
        // be judged by their product.
        QTest::newRow("1e16 s") << R"([{"storyboardId": 1, "durationSeconds": 10000000000000000}])"
                                << QList<qint64>{1000};
        // A length equal to the bound is still accepted; the next clip then starts and ends on the
        // bound with no length left.
        QTest::newRow("at the bound, then more")
            << R"([{"storyboardId": 1, "durationMs": 8640000000000000}, {"storyboardId": 2, "durationMs": 3000}])"
            << QList<qint64>{8640000000000000, 8640000000000000};
        // 5e15 + 5e15 = 1e16 is cut to 8.64e15. The third length is exactly the bound once turned
        // into milliseconds, but there is no room left for it.
        QTest::newRow("two halves of the bound and one more")
            << R"([{"storyboardId": 1, "durationMs": 5000000000000000}, {"storyboardId": 2, "durationMs": 5000000000000000}, {"storyboardId": 3, "durationSeconds": 8640000000000}])"
            << QList<qint64>{5000000000000000, 8640000000000000, 8640000000000000};
    }
    void farDurationsAreBounded() {
        QFETCH(QString, storyboards);
        QFETCH(QList<qint64>, ends);
        const Json data = Json::parse(QStringLiteral("{\"storyboards\": %1}").arg(storyboards).toStdString());
        const auto result = read(data);
        const QList<TimelineResource>& video = result.second.tracks[0].resources;
        QList<qint64> got;
        for (const TimelineResource& resource : video)
            got.append(resource.endMs);
        // Comparing whole lists also checks the number of clips.
        QCOMPARE(got, ends);
    }
};

// The test class has Q_OBJECT inside a .cpp file, so its moc output must be included after the
// class.
MZ_TEST(EpisodeTimelineReaderTest)
#include "EpisodeTimelineReaderTest.moc"
