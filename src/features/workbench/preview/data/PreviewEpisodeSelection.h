#pragma once

#include "features/workbench/core/model/PreviewStepRecords.h"

#include <QList>

#include <optional>

namespace mz {

// The episode to show: the selected one, else the first with a storyboard clip, else the first; none without
// episodes.
std::optional<PreviewEpisode> selectPreviewEpisode(const PreviewContext& context);

// The playable clips of the selected episode, sorted by storyboard number then id; a clip without a preview URL or
// a positive duration is left out, and the others keep their sorted positions as indices.
QList<PreviewClip> previewClipsOf(const PreviewContext& context);

} // namespace mz
