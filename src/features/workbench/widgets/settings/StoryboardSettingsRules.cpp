/*
 * Fixed rules for the storyboard settings: the ratios on offer, the size of each tile's frame, and
 * the selection that follows from picking a video model. The functions keep no state beyond one
 * constant list.
 */
#include "features/workbench/widgets/settings/StoryboardSettingsRules.h"

#include "core/result/Exceptions.h"

namespace mz {

const QList<AspectRatioOption>& aspectRatioOptions() {
    static const QList<AspectRatioOption> options{
        {QStringLiteral("9:16"), QStringLiteral("9:16 竖屏"), 1},
        {QStringLiteral("16:9"), QStringLiteral("16:9 宽屏"), 2},
        {QStringLiteral("21:9"), QStringLiteral("21:9 电影宽屏"), 3},
        {QStringLiteral("4:3"), QStringLiteral("4:3 传统"), 4},
        {QStringLiteral("3:4"), QStringLiteral("3:4 竖屏"), 5},
        {QStringLiteral("1:1"), QStringLiteral("1:1 方形"), 6},
    };
    return options;
}

// The frames suggest a shape rather than the exact proportion: "9:16" and "3:4" share 16 x 32.
// "1:1" and any unknown value get the square.
QSize aspectRatioTileFrame(const QString& value) {
    if (value == QLatin1String("9:16") || value == QLatin1String("3:4"))
        return {16, 32};
    if (value == QLatin1String("16:9") || value == QLatin1String("21:9"))
        return {38, 18};
    if (value == QLatin1String("4:3"))
        return {30, 22};
    return {28, 28};
}

VideoSettingsSelection resolveVideoModelSelection(const WorkbenchModelOption& model, const QString& currentRatio) {
    // Must come first, because first() on an empty list is undefined.
    if (model.aspectRatios.isEmpty() || model.durations.isEmpty() || model.qualities.isEmpty())
        throw StateError(QStringLiteral("视频模型参数不完整"));
    VideoSettingsSelection selection;
    selection.videoModelId = model.modelId;
    selection.videoRatio = model.aspectRatios.contains(currentRatio) ? currentRatio : model.aspectRatios.first();
    selection.videoResolution = model.qualities.first();
    // The default counts only when the model also lists it: with durations {5, 10}, a default of
    // 10 gives 10, while a default of 8 or none gives 5.
    selection.videoDuration = model.defaultDuration && model.durations.contains(*model.defaultDuration)
                                  ? *model.defaultDuration
                                  : model.durations.first();
    return selection;
}

} // namespace mz
