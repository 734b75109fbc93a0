/*
 * Builds the preview's state from the timeline, the context, the storyboards and the dialogue
 * entries, and keeps nothing between calls. `composePreviewState` fills the plain fields and calls
 * the two builders: `composePreviewClips` for the clip list and `buildEpisodeLanes` for the sorted
 * episodes and their export options. Clips follow the timeline when it yields any, with ids and
 * URLs from the matching context clips; otherwise they follow the context.
 */
#include "features/workbench/preview/controller/PreviewStateComposer.h"

#include "features/workbench/preview/data/PreviewEpisodeSelection.h"

#include <algorithm>

namespace mz {

namespace {

// 2147483648 ms. The shift is done in qint64 because the result does not fit a 32-bit int.
constexpr qint64 kMaxClipMs = qint64(1) << 31;

const TimelineTrack* findTrack(const EpisodeTimeline& timeline, TimelineTrackType type) {
    for (const TimelineTrack& track : timeline.tracks)
        if (track.type == type)
            return &track;
    return nullptr;
}

QList<TimelineResource> sortedVideoResources(const std::optional<EpisodeTimeline>& timeline) {
    // Only the first video track counts; without a timeline or such a track the list is empty.
    const TimelineTrack* video = timeline ? findTrack(*timeline, TimelineTrackType::video) : nullptr;
    if (!video)
        return {};
    QList<TimelineResource> resources = video->resources;
    // Stable, so resources with the same start keep the order they have in the track.
    std::stable_sort(resources.begin(), resources.end(),
                     [](const TimelineResource& a, const TimelineResource& b) { return a.startMs < b.startMs; });
    return resources;
}

// Fills in the texts by precedence: the entry's dialogue, then the timeline clip, or the clip's
// own text when there is no timeline clip. The lines "Hi" and "there" give "Hi there" as both
// dubbing and subtitle. Without `durationMs` the clip keeps its duration.
PreviewClip applyDialogueToClip(PreviewClip clip, const PreviewDialogueEntry* entry, const PreviewClip* timelineClip,
                                std::optional<qint64> durationMs) {
    QString dubbing;
    QString subtitle;
    if (entry && entry->dialogue)
        dubbing = subtitle = entry->dialogue->lines.join(QLatin1Char(' '));
    if (dubbing.isEmpty())
        dubbing = timelineClip ? timelineClip->dubbingText : clip.dubbingText;
    if (subtitle.isEmpty())
        subtitle = timelineClip ? timelineClip->subtitleText : clip.subtitleText;
    clip.dubbingText = dubbing;
    clip.subtitleText = subtitle;
    // Only ever sets the flag; a clip that arrives with it set keeps it.
    if (entry && entry->error)
        clip.dialogueError = true;
    if (durationMs)
        clip.durationMs = *durationMs;
    return clip;
}

const PreviewDialogueEntry* entryOf(const PreviewDialogueEntries& entries, const QString& id) {
    const auto found = entries.constFind(id);
    return found == entries.constEnd() ? nullptr : &*found;
}

} // namespace

// Collects the dubbing and subtitle texts by storyboard id first, as the clips built below look
// theirs up by that id.
QList<PreviewClip> clipsFromTimeline(const EpisodeTimeline& timeline) {
    QHash<QString, QString> dubbing;
    QHash<QString, QString> subtitles;
    for (const TimelineTrack& track : timeline.tracks) {
        QHash<QString, QString>* texts = track.type == TimelineTrackType::dubbing    ? &dubbing
                                         : track.type == TimelineTrackType::subtitle ? &subtitles
                                                                                     : nullptr;
        if (!texts)
            continue;
        for (const TimelineResource& resource : track.resources) {
            if (resource.storyboardId == 0 || !resource.text || resource.text->isEmpty())
                continue;
            const QString id = QString::number(resource.storyboardId);
            // The first text that is not empty wins when a storyboard has several resources on
            // these tracks.
            if (!texts->contains(id))
                texts->insert(id, *resource.text);
        }
    }
    QList<PreviewClip> clips;
    for (const TimelineResource& resource : sortedVideoResources(timeline)) {
        // Resources without a positive length are skipped, so the list can be empty although the
        // track has resources. `composePreviewClips` then turns to the context.
        const qint64 duration = resource.endMs - resource.startMs;
        if (duration <= 0)
            continue;
        PreviewClip clip;
        // A resource without a storyboard takes the number of clips kept so far as its id: "2"
        // after two clips.
        clip.id = resource.storyboardId != 0 ? QString::number(resource.storyboardId) : QString::number(clips.size());
        clip.videoUrl = resource.url.trimmed();
        // Counts kept clips, not resources, so skipped ones leave no gap in the indexes.
        clip.index = int(clips.size());
        clip.durationMs = std::min(duration, kMaxClipMs);
        clip.subtitleText = subtitles.value(clip.id);
        clip.dubbingText = dubbing.value(clip.id);
        clips.append(std::move(clip));
    }
    return clips;
}

QList<PreviewClip> composePreviewClips(const std::optional<EpisodeTimeline>& timeline,
                                       const std::optional<PreviewContext>& context,
                                       const PreviewDialogueEntries& entries) {
    const QList<PreviewClip> contextClips = context ? previewClipsOf(*context) : QList<PreviewClip>();
    const QList<PreviewClip> timelineClips = timeline ? clipsFromTimeline(*timeline) : QList<PreviewClip>();
    QList<PreviewClip> clips;
    if (!timelineClips.isEmpty()) {
        // If context clips share an id, the last one wins, as a later insert replaces the earlier.
        QHash<QString, int> contextById;
        for (int i = 0; i < contextClips.size(); ++i)
            contextById.insert(contextClips[i].id, i);
        for (int j = 0; j < timelineClips.size(); ++j) {
            const PreviewClip& t = timelineClips[j];
            const PreviewClip* m = nullptr;
            // Matched by id first. Failing that, clips are paired by position, but only when both
            // lists are equally long: with three in each, timeline clip 1 takes the id and URL of
            // context clip 1. With unequal lists it keeps its own.
            if (const auto found = contextById.constFind(t.id); found != contextById.constEnd())
                m = &contextClips[*found];
            else if (contextClips.size() == timelineClips.size())
                m = &contextClips[j];
            PreviewClip clip = t;
            clip.id = m ? m->id : t.id;
            clip.videoUrl = m ? m->videoUrl : t.videoUrl;
            clip.index = j;
            // Looked up after the id was settled, since the entry must belong to the context's id
            // where there is one.
            const PreviewDialogueEntry* entry = entryOf(entries, clip.id);
            clips.append(applyDialogueToClip(std::move(clip), entry, &t, t.durationMs));
        }
        return clips;
    }
    if (contextClips.isEmpty())
        return clips;
    // Reached only when no video resource has a positive length, so a matching resource yields 0
    // below.
    const QList<TimelineResource> resources = sortedVideoResources(timeline);
    QHash<QString, int> resourceById;
    for (int i = 0; i < resources.size(); ++i)
        resourceById.insert(QString::number(resources[i].storyboardId), i);
    for (int l = 0; l < contextClips.size(); ++l) {
        const PreviewClip& c = contextClips[l];
        const TimelineResource* r = nullptr;
        if (const auto found = resourceById.constFind(c.id); found != resourceById.constEnd())
            r = &resources[*found];
        else if (resources.size() == contextClips.size())
            r = &resources[l];
        std::optional<qint64> duration;
        // An end at 1000 and a start at 4000 give -3000, clamped to 0. With no matching resource
        // `duration` stays empty and the context clip keeps its own.
        if (r)
            duration = std::clamp<qint64>(r->endMs - r->startMs, 0, kMaxClipMs);
        clips.append(applyDialogueToClip(c, entryOf(entries, c.id), nullptr, duration));
    }
    return clips;
}

PreviewEpisodeLanes buildEpisodeLanes(const std::optional<PreviewContext>& context,
                                      const QList<WorkbenchV2Storyboard>& storyboards) {
    PreviewEpisodeLanes lanes;
    if (context)
        lanes.episodes = context->episodes;
    // Ordered by `sortKey`, then by `episodeNo`. The options are built from the sorted list, so
    // both lists have the same order.
    std::stable_sort(lanes.episodes.begin(), lanes.episodes.end(),
                     [](const PreviewEpisode& a, const PreviewEpisode& b) {
                         return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.episodeNo < b.episodeNo;
                     });
    lanes.storyboards = storyboards;
    lanes.options.reserve(lanes.episodes.size());
    for (const PreviewEpisode& episode : std::as_const(lanes.episodes)) {
        // Added up in milliseconds and rounded once at the end: 1499 gives 1 second, 1500 gives 2,
        // and 400 gives 0.
        qint64 sum = 0;
        for (const TimelineStoryboardClip& clip : episode.clips)
            sum += clip.durationMs;
        ExportEpisodeOption option;
        option.episodeId = episode.episodeId;
        option.episodeNo = episode.episodeNo;
        option.title = episode.title;
        // Half away from zero: the sum is never negative here.
        option.durationSeconds = sum < 1 ? 0 : (sum + 500) / 1000;
        option.selected = true;
        lanes.options.append(std::move(option));
    }
    return lanes;
}

WorkbenchPreviewState composePreviewState(const PreviewDialogueEntries& entries, std::optional<qint64> contentVersion,
                                          const std::optional<PreviewContext>& context, qint64 projectId,
                                          qint64 scriptCopyId, WorkbenchPreviewLoadStatus status,
                                          const QList<WorkbenchV2Storyboard>& storyboards,
                                          const std::optional<EpisodeTimeline>& timeline,
                                          WorkbenchPreviewFailureKind failureKind, std::optional<QString> message) {
    WorkbenchPreviewState state;
    state.projectId = projectId;
    state.scriptCopyId = scriptCopyId;
    state.contentVersion = contentVersion;
    state.timeline = timeline;
    state.context = context;
    state.clips = composePreviewClips(timeline, context, entries);
    PreviewEpisodeLanes lanes = buildEpisodeLanes(context, storyboards);
    state.episodes = std::move(lanes.episodes);
    state.storyboards = std::move(lanes.storyboards);
    state.episodeOptions = std::move(lanes.options);
    // `selectedEpisodeId` keeps its default when there is no context or no episode is selected
    // from it.
    if (context) {
        if (const std::optional<PreviewEpisode> selected = selectPreviewEpisode(*context))
            state.selectedEpisodeId = selected->episodeId;
    }
    state.status = status;
    state.failureKind = failureKind;
    state.message = std::move(message);
    return state;
}

} // namespace mz
