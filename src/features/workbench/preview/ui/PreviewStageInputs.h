#pragma once

#include "features/workbench/core/model/PreviewStepRecords.h"

#include <QList>

#include <optional>

namespace mz {

// What the page hands the stage on every change: the preview's clips with their content version, and the playback
// wishes of the project (the selected clip, whether it should play, a seek still to be carried out).
struct PreviewStageInputs {
    QList<PreviewClip> clips;
    std::optional<qint64> contentVersion;
    std::optional<int> currentIndex;
    bool isPlaying = false;
    std::optional<qint64> pendingSeekMs;

    bool operator==(const PreviewStageInputs&) const = default;
};

} // namespace mz
