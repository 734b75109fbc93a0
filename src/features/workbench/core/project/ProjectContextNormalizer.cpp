/*
 * Turns wanted project settings into ones the loaded model catalogue can offer.
 * normalizeProjectContext chooses a text, an image and a video model through pick, which looks ids
 * up with findOption under a condition the caller passes in. The video model has to be settled
 * before the ratio, resolution and duration, because these are checked against its own lists.
 */
#include "ProjectContextNormalizer.h"

#include "core/result/Exceptions.h"

#include <functional>

namespace mz {

namespace {

using Selectable = std::function<bool(const WorkbenchModelOption&)>;

// The pointer leads into the caller's list and is valid only as long as that list; null means no
// entry has this id and meets the condition.
const WorkbenchModelOption* findOption(const QList<WorkbenchModelOption>& family, qint64 id,
                                       const Selectable& selectable) {
    for (const WorkbenchModelOption& option : family)
        if (option.modelId == id && selectable(option))
            return &option;
    return nullptr;
}

// With models 3, 5 and 8 selectable, wanted 9 and fallback 5 give 5; with fallback 7 the result is
// 3, the first in list order.
const WorkbenchModelOption& pick(const QList<WorkbenchModelOption>& family, std::optional<qint64> wanted,
                                 qint64 fallback, const Selectable& selectable) {
    if (wanted)
        if (const WorkbenchModelOption* option = findOption(family, *wanted, selectable))
            return *option;
    if (const WorkbenchModelOption* option = findOption(family, fallback, selectable))
        return *option;
    for (const WorkbenchModelOption& option : family)
        if (selectable(option))
            return option;
    // The reader refuses catalogues that would get here.
    throw StateError(QStringLiteral("The model catalogue offers no selectable model"));
}

} // namespace

WorkbenchProjectContext normalizeProjectContext(const WorkbenchModelOptions& options,
                                                const std::optional<WorkbenchProjectContext>& current) {
    const WorkbenchModelDefaults& defaults = options.defaults;
    const Selectable any = [](const WorkbenchModelOption&) { return true; };
    const Selectable withRatioAndQuality = [](const WorkbenchModelOption& option) {
        return option.offersRatioAndQuality();
    };
    const auto wantedId = [&](qint64 WorkbenchProjectContext::*field) -> std::optional<qint64> {
        return current ? std::optional<qint64>((*current).*field) : std::nullopt;
    };

    WorkbenchProjectContext context;
    context.textModelId =
        pick(options.textModels, wantedId(&WorkbenchProjectContext::textModelId), defaults.textModelId, any).modelId;
    context.imageModelId =
        pick(options.imageModels, wantedId(&WorkbenchProjectContext::imageModelId), defaults.imageModelId, any).modelId;
    const WorkbenchModelOption& video = pick(options.videoModels, wantedId(&WorkbenchProjectContext::videoModelId),
                                             defaults.videoModelId, withRatioAndQuality);
    context.videoModelId = video.modelId;

    std::optional<QString> wantedRatio;
    std::optional<QString> wantedResolution;
    std::optional<int> wantedDuration;
    // The current video settings count only if the current model itself was kept. If the pick fell
    // to the default model, the default settings are tried; if it fell to the first selectable
    // one, nothing is wanted and that model's own values apply.
    if (current && findOption(options.videoModels, current->videoModelId, withRatioAndQuality)) {
        wantedRatio = current->videoRatio;
        wantedResolution = current->videoResolution;
        wantedDuration = current->videoDuration;
    } else if (video.modelId == defaults.videoModelId) {
        wantedRatio = defaults.videoRatio;
        wantedResolution = defaults.videoResolution;
        wantedDuration = defaults.videoDuration;
    }
    // A wanted "9:16" stays if the model lists it; if the model lists "16:9" and "1:1", the result
    // is "16:9".
    context.videoRatio =
        wantedRatio && video.aspectRatios.contains(*wantedRatio) ? *wantedRatio : video.aspectRatios.first();
    context.videoResolution =
        wantedResolution && video.qualities.contains(*wantedResolution) ? *wantedResolution : video.qualities.first();
    // The argument of value_or is evaluated even when a default duration exists, so the model's
    // durations must not be empty once the wanted one is missing or not offered.
    context.videoDuration = wantedDuration && video.durations.contains(*wantedDuration)
                                ? *wantedDuration
                                : video.defaultDuration.value_or(video.durations.first());
    // No list of styles is consulted: a current style id is carried over as it is.
    context.styleId = current && current->styleId ? current->styleId : defaults.styleId;
    return context;
}

} // namespace mz
