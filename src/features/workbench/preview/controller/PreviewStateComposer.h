#pragma once

#include "features/workbench/core/model/PreviewStepRecords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace mz {

// The dialogue lines of one storyboard as a dialogue loader gives them.
struct StoryboardDialogue {
    QStringList lines;
    bool operator==(const StoryboardDialogue&) const = default;
};

// One storyboard's dialogue load: a skipped one has neither dialogue nor error.
struct PreviewDialogueEntry {
    std::optional<StoryboardDialogue> dialogue;
    std::exception_ptr error;
};

using PreviewDialogueEntries = QHash<QString, PreviewDialogueEntry>;

// The clips of the video track sorted by start, with the first dubbing and subtitle text per storyboard; a
// resource of no positive length is skipped, and unplayable ones stay with an empty URL.
QList<PreviewClip> clipsFromTimeline(const EpisodeTimeline& timeline);

// The player's clips: the timeline's matched to the context's by id (by position when the counts agree), else the
// context's with the timeline's durations, each with its dialogue applied.
QList<PreviewClip> composePreviewClips(const std::optional<EpisodeTimeline>& timeline,
                                       const std::optional<PreviewContext>& context,
                                       const PreviewDialogueEntries& entries);

// The sorted episodes and one export option per episode (its clips' seconds rounded half away from zero).
struct PreviewEpisodeLanes {
    QList<PreviewEpisode> episodes;
    QList<WorkbenchV2Storyboard> storyboards;
    QList<ExportEpisodeOption> options;
};
PreviewEpisodeLanes buildEpisodeLanes(const std::optional<PreviewContext>& context,
                                      const QList<WorkbenchV2Storyboard>& storyboards);

// The state of a finished load, with the dialogue entries already loaded.
WorkbenchPreviewState composePreviewState(const PreviewDialogueEntries& entries, std::optional<qint64> contentVersion,
                                          const std::optional<PreviewContext>& context, qint64 projectId,
                                          qint64 scriptCopyId, WorkbenchPreviewLoadStatus status,
                                          const QList<WorkbenchV2Storyboard>& storyboards,
                                          const std::optional<EpisodeTimeline>& timeline,
                                          WorkbenchPreviewFailureKind failureKind, std::optional<QString> message);

} // namespace mz
