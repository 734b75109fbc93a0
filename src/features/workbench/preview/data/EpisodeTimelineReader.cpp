/*
 * Turns a loosely typed JSON reply about one episode into a preview context and a set of timeline
 * tracks. Storyboard items are laid end to end on one millisecond axis, and the range each clip
 * takes is kept by storyboard id. Dialogue lines are then grouped by that id and placed inside the
 * range, so the storyboard pass has to finish before the dialogue pass starts. Small readers
 * answer none for a missing or ill-typed field, which lets the caller move on to another key or a
 * default.
 */
#include "features/workbench/preview/data/EpisodeTimelineReader.h"

#include "core/network/ServiceTime.h"

#include <nlohmann/json.hpp>

#include <QHash>

#include <algorithm>
#include <cmath>

namespace mz {

namespace {

// Static, because lookups hand out references to it that must stay valid after they return.
const Json& timelineNull() {
    static const Json null;
    return null;
}

// The result refers into `object` or to the shared null, so `object` must outlive it. Lookups can
// be chained without checks: the shared null is not an object and simply gives null again.
const Json& timelineMember(const Json& object, const char* key) {
    if (!object.is_object())
        return timelineNull();
    const auto found = object.find(key);
    return found == object.end() ? timelineNull() : *found;
}

const Json& timelineNested(const Json& object, const char* outer, const char* inner) {
    return timelineMember(timelineMember(object, outer), inner);
}

// The order of the list is the priority. A held 0 or false counts as present, since the test is on
// the optional and not on its value. The whole list is evaluated before the call, so an entry that
// is unsafe to compute needs its own guard, as scriptEpisodes.first() has below.
template <class T> std::optional<T> firstOf(std::initializer_list<std::optional<T>> values) {
    for (const auto& v : values)
        if (v)
            return v;
    return std::nullopt;
}

// The first non-empty trimmed text among the keys of `object`.
std::optional<QString> firstText(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (auto text = readJsonText(timelineMember(object, key)))
            return text;
    return std::nullopt;
}

// Turns zero and negative numbers into none, so that inside firstOf an id of 0 lets the next key
// be tried.
std::optional<qint64> atLeastOne(const std::optional<qint64>& value) {
    return value && *value >= 1 ? value : std::nullopt;
}

// Case is ignored here but blanks are not; callers pass text already trimmed by readJsonText. An
// empty word is not in the list and so blocks nothing.
bool blocksPreview(const QString& availability) {
    static const QStringList words{QStringLiteral("none"),          QStringLiteral("pending"),
                                   QStringLiteral("unpreviewable"), QStringLiteral("expired"),
                                   QStringLiteral("missing"),       QStringLiteral("load_failed")};
    return words.contains(availability.toLower());
}

// Absent texts are skipped rather than joined as empty ones, so "a", none, "b" gives "a b" with a
// single blank.
QString joinedTexts(const QList<std::optional<QString>>& texts) {
    QStringList present;
    for (const auto& text : texts)
        if (text)
            present.append(*text);
    return present.join(QLatin1Char(' '));
}

// The stretch of the episode axis one clip covers, in milliseconds; `end` is where the next clip
// starts.
struct ClipRange {
    qint64 start = 0;
    qint64 end = 0;
};

// Builds one dubbing and one subtitle resource per storyboard that has dialogue, merging the lines
// of that storyboard. Lines with no usable storyboardId, or with one that has no clip in `ranges`,
// are dropped. When no line is left the result is empty, so the timeline gets no empty dialogue
// tracks.
QList<TimelineTrack> readDialogueTracks(const Json& lines, const QHash<qint64, ClipRange>& ranges, qint64 episodeId,
                                        qint64 projectId) {
    if (!lines.is_array())
        return {};
    // A QHash has no stable order, so the ids are also listed by first appearance. Resources
    // follow the order of the dialogue lines, not that of the clips.
    QList<qint64> order;
    QHash<qint64, QList<Json>> groups;
    for (const Json& entry : lines) {
        const Json line = readJsonObject(entry);
        const std::optional<qint64> id = atLeastOne(readJsonInt(timelineMember(line, "storyboardId")));
        if (!id || !ranges.contains(*id))
            continue;
        // Has to be tested before groups[*id] below, because that operator creates the entry and
        // the id would then never reach `order`.
        if (!groups.contains(*id))
            order.append(*id);
        groups[*id].append(line);
    }
    if (order.isEmpty())
        return {};
    TimelineTrack dubbing{projectId, episodeId, TimelineTrackType::dubbing, QStringLiteral("配音信息"), 1};
    TimelineTrack subtitle{projectId, episodeId, TimelineTrackType::subtitle, QStringLiteral("字幕"), 2};
    for (const qint64 id : std::as_const(order)) {
        const QList<Json>& group = groups[id];
        const ClipRange range = ranges.value(id);
        QList<std::optional<QString>> dubbingTexts;
        QList<std::optional<QString>> subtitleTexts;
        // Earliest start and latest end found among the lines of the group; none while no line has
        // given a usable time.
        std::optional<qint64> rawStart;
        std::optional<qint64> rawEnd;
        Json groupLines = Json::array();
        for (const Json& line : group) {
            dubbingTexts.append(readJsonText(timelineMember(line, "text")));
            // A line without its own subtitle text shows its spoken text instead.
            subtitleTexts.append(firstOf(
                {readJsonText(timelineMember(line, "subtitleText")), readJsonText(timelineMember(line, "text"))}));
            // A start of 0 is valid and only negative ones are ignored, while an end must be at
            // least 1, hence the different readers.
            const std::optional<qint64> start = readJsonInt(timelineMember(line, "subtitleStartMs"));
            if (start && *start >= 0 && (!rawStart || *start < *rawStart))
                rawStart = start;
            const std::optional<qint64> end = readJsonPositiveInt(timelineMember(line, "subtitleEndMs"));
            if (end && (!rawEnd || *end > *rawEnd))
                rawEnd = end;
            groupLines.push_back(line);
        }
        // Times are forced into the clip's range, with at least one millisecond between start and
        // end. For a clip at 3000 to 7000, lines spanning 2500 to 9000 become 3000 to 7000; a
        // start of 8000 with no end becomes 6999 to 7000. Without any times the resource covers
        // the whole clip.
        const qint64 startMs = std::clamp(rawStart.value_or(range.start), range.start, range.end - 1);
        const qint64 endMs = std::clamp(rawEnd.value_or(range.end), startMs + 1, range.end);
        Json metadata = Json::object();
        metadata["dialogueLines"] = std::move(groupLines);
        // Both resources share this one immutable object, so the source lines are stored once for
        // the two tracks.
        const auto shared = std::make_shared<const Json>(std::move(metadata));
        // The merged resource has room for one voice, so the first line of the group decides it.
        const std::optional<qint64> voiceId = readJsonPositiveInt(timelineMember(group.first(), "voiceId"));
        dubbing.resources.append(TimelineResource{id, TimelineResourceType::audio, std::nullopt, QString(), startMs,
                                                  endMs, joinedTexts(dubbingTexts), voiceId, shared});
        subtitle.resources.append(TimelineResource{id, TimelineResourceType::subtitle, std::nullopt, QString(), startMs,
                                                   endMs, joinedTexts(subtitleTexts), std::nullopt, shared});
    }
    return {dubbing, subtitle};
}

// Looks for the storyboard list in the places a reply may carry it, in order of priority. The
// first array wins even if it is empty; later places are then not consulted. The result points
// into `d` or to the shared null, which the caller recognises by its not being an array.
const Json& storyboardItems(const Json& d) {
    const Json* candidates[] = {&timelineMember(d, "storyboardClips"),
                                &timelineMember(d, "storyboards"),
                                &timelineMember(d, "items"),
                                &timelineMember(d, "list"),
                                &timelineNested(d, "episode", "storyboards"),
                                &timelineNested(d, "timeline", "storyboards"),
                                &timelineNested(d, "timeline", "items"),
                                &timelineNested(d, "snapshot", "storyboards"),
                                &timelineNested(d, "snapshot", "items")};
    for (const Json* candidate : candidates)
        if (candidate->is_array())
            return *candidate;
    return timelineNull();
}

} // namespace

std::optional<qint64> readJsonInt(const Json& value) {
    if (value.is_number_integer())
        return value.is_number_unsigned() ? qint64(value.get<quint64>()) : value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Converting a double outside the qint64 range is undefined behaviour, so the limit sits
        // just below 2^63, about 9.22e18. Inside it the fraction is cut off: 2.9 gives 2 and -1.9
        // gives -1.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        return qint64(std::trunc(number));
    }
    if (value.is_string()) {
        bool ok = false;
        // The whole text must be a decimal integer: " 42 " gives 42, while "42.5" and an empty
        // text give none.
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<qint64> readJsonPositiveInt(const Json& value) {
    return atLeastOne(readJsonInt(value));
}

// None is kept apart from false, so that a caller can treat an absent flag differently from an
// explicit refusal. Reals and other words give none.
std::optional<bool> readJsonBool(const Json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer())
        return readJsonInt(value).value_or(0) != 0;
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1"))
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"))
            return false;
    }
    return std::nullopt;
}

std::optional<QString> readJsonText(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

Json readJsonObject(const Json& value) {
    return value.is_object() ? value : Json::object();
}

// Accepts a status either as a number, which is passed on unchanged, or as a word, which is mapped
// to a code. An unknown or missing word leaves the code the summary was created with.
std::optional<PreviewTaskSummary> readTimelineTask(const Json& value) {
    const Json o = readJsonObject(value);
    const std::optional<qint64> taskId =
        firstOf({readJsonPositiveInt(timelineMember(o, "taskId")), readJsonPositiveInt(timelineMember(o, "id"))});
    if (!taskId)
        return std::nullopt;
    PreviewTaskSummary task;
    task.taskId = *taskId;
    const Json& status = timelineMember(o, "status");
    if (status.is_number_integer()) {
        task.statusCode = readJsonInt(status).value_or(0);
    } else {
        const QString word = readJsonText(status).value_or(QString()).toLower();
        if (word == QLatin1String("running") || word == QLatin1String("processing"))
            task.statusCode = 1;
        else if (word == QLatin1String("success"))
            task.statusCode = 2;
        else if (word == QLatin1String("failed"))
            task.statusCode = 3;
        else if (word == QLatin1String("cancelled"))
            task.statusCode = 4;
    }
    task.taskType = readJsonText(timelineMember(o, "taskType")).value_or(QStringLiteral("export"));
    // Clamped while still 64 bits wide, so a huge value becomes 100 instead of wrapping when
    // narrowed to int.
    task.progress = int(std::clamp<qint64>(readJsonInt(timelineMember(o, "progress")).value_or(0), 0, 100));
    task.stage = readJsonText(timelineMember(o, "stage")).value_or(QString());
    return task;
}

// Works in dependent steps: the episode's identity first, then the clips with their offsets, then
// the dialogue placed on those clips, and last the context and the timeline, which carry the same
// header.
std::pair<PreviewContext, EpisodeTimeline> readEpisodeTimeline(const Json& d, const QString& aspectRatio,
                                                               const QList<WorkbenchV2ScriptEpisode>& scriptEpisodes,
                                                               qint64 projectId, const QString& title) {
    const Json e = readJsonObject(timelineMember(d, "episode"));
    // The ids in the reply come before the script's first episode, and 1 is the last resort, so
    // the tracks below get an id in any case.
    const qint64 episodeId =
        firstOf({readJsonPositiveInt(timelineMember(d, "episodeId")),
                 readJsonPositiveInt(timelineMember(e, "episodeId")), readJsonPositiveInt(timelineMember(e, "id")),
                 scriptEpisodes.isEmpty() ? std::nullopt : std::optional<qint64>(scriptEpisodes.first().episodeId)})
            .value_or(1);
    // Needs the episode id settled above. It stays none when the script does not know that
    // episode.
    std::optional<qint64> scriptNo;
    for (const WorkbenchV2ScriptEpisode& episode : scriptEpisodes) {
        if (episode.episodeId == episodeId) {
            scriptNo = episode.episodeNo;
            break;
        }
    }
    const qint64 episodeNo = firstOf({readJsonPositiveInt(timelineMember(d, "episodeNo")),
                                      readJsonPositiveInt(timelineMember(e, "episodeNo")),
                                      readJsonPositiveInt(timelineMember(e, "no")), scriptNo})
                                 .value_or(1);
    const qint64 timelineVersion = firstOf({readJsonPositiveInt(timelineMember(d, "timelineVersion")),
                                            readJsonPositiveInt(timelineNested(d, "timeline", "timelineVersion"))})
                                       .value_or(1);

    QList<TimelineStoryboardClip> clips;
    TimelineTrack video{projectId, episodeId, TimelineTrackType::video, QStringLiteral("视频"), 0};
    QHash<qint64, ClipRange> ranges;
    const Json& items = storyboardItems(d);
    // `offset` is the end of the clips placed so far, and `n` counts the usable items from 1.
    // Skipped entries do not count, so in [null, {}] the object is number 1.
    qint64 offset = 0;
    qint64 n = 0;
    if (items.is_array()) {
        clips.reserve(qsizetype(items.size()));
        video.resources.reserve(qsizetype(items.size()));
        for (const Json& item : items) {
            if (!item.is_object())
                continue;
            ++n;
            const Json& cv = timelineMember(item, "currentVideo");
            TimelineStoryboardClip clip;
            // An item without an id is named by its position, which gives its track resource and
            // its range a key as well.
            clip.storyboardId = firstOf({atLeastOne(readJsonInt(timelineMember(item, "storyboardId"))),
                                         atLeastOne(readJsonInt(timelineMember(item, "id")))})
                                    .value_or(n);
            clip.storyboardNo = firstOf({atLeastOne(readJsonInt(timelineMember(item, "storyboardNo"))),
                                         atLeastOne(readJsonInt(timelineMember(item, "index")))})
                                    .value_or(n);
            // A duration beyond the calendar counts as missing.
            std::optional<qint64> durationMs = firstOf({readJsonPositiveInt(timelineMember(item, "durationMs")),
                                                        readJsonPositiveInt(timelineMember(cv, "durationMs"))});
            if (durationMs && !boundedMs(*durationMs))
                durationMs.reset();
            // Seconds are consulted only when no usable millisecond value is left, including one
            // just discarded for exceeding the bound.
            if (!durationMs) {
                const std::optional<qint64> seconds =
                    firstOf({readJsonPositiveInt(timelineMember(item, "durationSeconds")),
                             readJsonPositiveInt(timelineMember(item, "totalDurationSeconds")),
                             readJsonPositiveInt(timelineMember(cv, "durationSeconds"))});
                if (seconds)
                    durationMs = boundedSecondsAsMs(*seconds);
            }
            // A clip of unknown length gets one second so that it still has a place on the axis.
            // Lengths of 3000 and unknown give the ranges 0 to 3000 and 3000 to 4000.
            clip.durationMs = durationMs.value_or(1000);
            // The clips end at the latest at the bound, so their offsets never overflow.
            clip.durationMs = boundedSumMs(offset, clip.durationMs).value_or(serviceTimeLimitMs) - offset;
            const QString url = firstOf({firstText(item, {"previewUrl", "videoUrl", "mediaUrl", "url"}),
                                         firstText(cv, {"previewUrl", "videoUrl"})})
                                    .value_or(QString());
            const std::optional<QString> availabilityWord =
                firstOf({readJsonText(timelineMember(item, "videoAvailability")),
                         readJsonText(timelineMember(cv, "availability"))});
            const std::optional<bool> flag = readJsonBool(timelineMember(item, "isCurrentVideoPreviewable"));
            // The url is withheld on an explicit false flag or a blocking word. A missing flag or
            // word does not withhold it, which is why blocksPreview is given an empty text here
            // and not the "none" stored in the clip, a word that blocks.
            const bool previewable = !url.isEmpty() && flag != std::optional<bool>(false) &&
                                     !blocksPreview(availabilityWord.value_or(QString()));
            clip.availability = availabilityWord.value_or(QStringLiteral("none"));
            clip.previewable = flag.value_or(false);
            clip.mediaAssetId = atLeastOne(readJsonInt(timelineMember(item, "mediaAssetId")));
            clip.vodVid = readJsonText(timelineMember(item, "vodVid"));
            clip.previewUrl = previewable ? url : QString();

            Json metadata = Json::object();
            metadata["videoAvailability"] = clip.availability.toStdString();
            metadata["isCurrentVideoPreviewable"] = clip.previewable;
            if (clip.vodVid)
                metadata["vodVid"] = clip.vodVid->toStdString();
            video.resources.append(TimelineResource{clip.storyboardId, TimelineResourceType::video, clip.mediaAssetId,
                                                    clip.previewUrl, offset, offset + clip.durationMs, std::nullopt,
                                                    std::nullopt, std::make_shared<const Json>(std::move(metadata))});
            // Insert replaces an existing key: if two items share an id, dialogue lines for it are
            // placed on the later clip.
            ranges.insert(clip.storyboardId, ClipRange{offset, offset + clip.durationMs});
            // Advanced by the bounded length, so the next clip starts exactly where this one ends;
            // read before the clip is moved away.
            offset += clip.durationMs;
            clips.append(std::move(clip));
        }
    }
    // Needs the finished ranges, since a line may refer to a clip at any position.
    const QList<TimelineTrack> dialogue =
        readDialogueTracks(timelineMember(d, "dialogueLines"), ranges, episodeId, projectId);

    TimelineHeader header;
    header.projectId = projectId;
    header.title = title;
    // Anything other than exactly "16:9" is shown as portrait.
    header.aspectRatio = aspectRatio == QLatin1String("16:9") ? QStringLiteral("16:9") : QStringLiteral("9:16");
    header.timelineVersion = timelineVersion;

    PreviewContext context;
    context.header = header;
    // With a script, the episode list comes from it and the clips are attached to the episode with
    // the matching id; the others stay without clips. Without one, a single episode is made up
    // from the reply.
    if (!scriptEpisodes.isEmpty()) {
        context.episodes.reserve(scriptEpisodes.size());
        for (const WorkbenchV2ScriptEpisode& script : scriptEpisodes) {
            PreviewEpisode episode;
            episode.episodeId = script.episodeId;
            episode.episodeNo = script.episodeNo;
            episode.title = script.title;
            episode.summary = script.summary;
            episode.sortKey = script.episodeNo;
            if (script.episodeId == episodeId)
                episode.clips = clips;
            context.episodes.append(std::move(episode));
        }
    } else {
        PreviewEpisode episode;
        episode.episodeId = episodeId;
        episode.episodeNo = int(episodeNo);
        // An untitled episode is named by its number, so episode 3 becomes "第3集".
        episode.title = readJsonText(timelineMember(e, "title"))
                            .value_or(QStringLiteral("第") + QString::number(episodeNo) + QStringLiteral("集"));
        episode.sortKey = int(episodeNo);
        episode.clips = clips;
        context.episodes.append(std::move(episode));
    }
    // activeTask is used only when latestTask is missing or null. A latestTask that is present but
    // has no task id gives no task.
    const Json& latest = timelineMember(d, "latestTask");
    context.latestTask = readTimelineTask(latest.is_null() ? timelineMember(d, "activeTask") : latest);
    context.selectedEpisodeId = episodeId;

    EpisodeTimeline timeline;
    timeline.header = header;
    timeline.tracks.append(std::move(video));
    // Appends the elements of the list, so an empty result adds no track.
    timeline.tracks.append(dialogue);
    return {std::move(context), std::move(timeline)};
}

} // namespace mz
