/*
 * Picks the episode a preview shows and turns its storyboard clips into an ordered playlist.
 * previewClipsOf gets its episode from selectPreviewEpisode, so the playlist and the shown episode
 * follow the same choice, and a context without episodes gives an empty list.
 */
#include "features/workbench/preview/data/PreviewEpisodeSelection.h"

#include <algorithm>

namespace mz {

std::optional<PreviewEpisode> selectPreviewEpisode(const PreviewContext& context) {
    if (context.episodes.isEmpty())
        return std::nullopt;
    for (const PreviewEpisode& episode : context.episodes)
        if (episode.episodeId == context.selectedEpisodeId)
            return episode;
    for (const PreviewEpisode& episode : context.episodes)
        if (!episode.clips.isEmpty())
            return episode;
    return context.episodes.first();
}

QList<PreviewClip> previewClipsOf(const PreviewContext& context) {
    const std::optional<PreviewEpisode> episode = selectPreviewEpisode(context);
    if (!episode)
        return {};
    QList<TimelineStoryboardClip> sorted = episode->clips;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const TimelineStoryboardClip& a, const TimelineStoryboardClip& b) {
            return a.storyboardNo != b.storyboardNo ? a.storyboardNo < b.storyboardNo : a.storyboardId < b.storyboardId;
        });
    QList<PreviewClip> clips;
    // The index is the position in the sorted list, counted before unplayable clips drop out. If
    // the second of three sorted clips has no preview URL, the two kept clips carry indices 0 and
    // 2.
    for (int j = 0; j < sorted.size(); ++j) {
        const TimelineStoryboardClip& clip = sorted[j];
        if (clip.previewUrl.isEmpty() || clip.durationMs < 1)
            continue;
        PreviewClip out;
        out.id = QString::number(clip.storyboardId);
        out.videoUrl = clip.previewUrl;
        out.index = j;
        out.durationMs = clip.durationMs;
        clips.append(std::move(out));
    }
    return clips;
}

} // namespace mz
