#pragma once

#include "features/workbench/core/model/PreviewStepRecords.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace mz {

// What the preview page hands its timeline: the clips of the episode in playing order, the storyboards for the
// video lane's pictures, where playback stands and the zoom.
struct PreviewTimelineInputs {
    QList<PreviewClip> clips;
    QList<WorkbenchV2Storyboard> storyboards;
    std::optional<int> currentIndex;
    // Inside the current clip.
    qint64 positionMs = 0;
    // Logical pixels of timeline per second of video.
    double zoomPxPerSecond = 50.0;
    // Storyboards with a queued or running regeneration: their items are dimmed and ignore taps.
    QSet<QString> regeneratingStoryboardIds;

    bool operator==(const PreviewTimelineInputs&) const = default;
};

} // namespace mz
