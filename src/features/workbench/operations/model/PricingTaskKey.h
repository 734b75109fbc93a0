#pragma once

#include <QString>

#include <optional>

namespace mz {

// What a priced submission is billed as.
enum class PricingTask {
    assetExtraction,
    characterGeneration,
    exportVideo,
    gridRegeneration,
    propGeneration,
    sceneGeneration,
    scriptGeneration,
    shotDubbingRegeneration,
    shotVideoGeneration,
    storyboardGeneration,
    storyboardRegeneration,
};
// "PricingTask.<name>".
QString toString(PricingTask task);
// The value name alone ("storyboardGeneration").
QString pricingTaskName(PricingTask task);

// The service's pricing task key; the reader matches wire keys in this declaration order.
enum class WorkbenchV2PricingTaskKey {
    scriptGeneration,
    scriptRegeneration,
    styleReferenceGeneration,
    roleGeneration,
    sceneGeneration,
    propGeneration,
    storyboardGeneration,
    storyboardVideo,
};
QString toString(WorkbenchV2PricingTaskKey key);
// The text sent as "pricingTaskKey" and expected back.
QString wireKey(WorkbenchV2PricingTaskKey key);
// The task an authorization made from a quote of this key is issued for.
PricingTask pricingTaskOf(WorkbenchV2PricingTaskKey key);
// The first key, in declaration order, whose wire key is `text`.
std::optional<WorkbenchV2PricingTaskKey> pricingTaskKeyFromWire(const QString& text);

enum class StoryboardPricingMode { regenerateEpisode1 };
QString toString(StoryboardPricingMode mode);

} // namespace mz
