/*
 * Pure functions that fit a project's video settings to what the catalogue's models offer, and
 * that pick the texts and frames the panel shows. normalizeVideoSettings is the centre: it settles
 * on a model first and then runs each remaining value through the pick functions against that
 * model's lists. Nothing is stored, so equal input gives equal output.
 */
#include "features/workbench/widgets/settings/VideoSettingsRules.h"

namespace mz {

QString VideoSettingsSelection::toString() const {
    // Both texts go into one arg call, which fills its places in a single pass; a "%" sequence
    // inside the ratio is then not taken for a place marker.
    return QStringLiteral("VideoSettingsSelection(videoDuration: %1, videoModelId: %2, videoRatio: %3, "
                          "videoResolution: %4)")
        .arg(videoDuration)
        .arg(videoModelId)
        .arg(videoRatio, videoResolution);
}

QList<WorkbenchModelOption> completeVideoModels(const WorkbenchModelOptions& options) {
    QList<WorkbenchModelOption> models;
    for (const WorkbenchModelOption& model : options.videoModels) {
        if (!model.aspectRatios.isEmpty() && !model.qualities.isEmpty() && !model.durations.isEmpty())
            models.append(model);
    }
    return models;
}

QString pickListedOrFirst(const QStringList& list, const QString& value) {
    return list.isEmpty() || list.contains(value) ? value : list.first();
}

int pickVideoDuration(const WorkbenchModelOption& model, int seconds) {
    if (model.durations.isEmpty() || model.durations.contains(seconds))
        return seconds;
    return defaultOrFirstDuration(model);
}

int defaultOrFirstDuration(const WorkbenchModelOption& model) {
    if (model.defaultDuration && model.durations.contains(*model.defaultDuration))
        return *model.defaultDuration;
    // value(0) yields 0 for an empty list, where first() would not be allowed.
    return model.durations.value(0);
}

VideoSettingsSelection normalizeVideoSettings(const QList<WorkbenchModelOption>& models,
                                              const WorkbenchProjectContext& settings) {
    if (models.isEmpty())
        return videoSettingsOf(settings);
    const WorkbenchModelOption* model = &models.first();
    for (const WorkbenchModelOption& candidate : models) {
        if (candidate.modelId == settings.videoModelId) {
            model = &candidate;
            break;
        }
    }
    // Settings of 7 seconds on a model listing 5 and 10 with default 10 give 10; with no default
    // they give 5.
    return {pickVideoDuration(*model, settings.videoDuration), model->modelId,
            pickListedOrFirst(model->aspectRatios, settings.videoRatio),
            pickListedOrFirst(model->qualities, settings.videoResolution)};
}

VideoSettingsSelection videoSettingsOf(const WorkbenchProjectContext& settings) {
    return {settings.videoDuration, settings.videoModelId, settings.videoRatio, settings.videoResolution};
}

QString videoModelBlurb(const QString& modelName) {
    const QString lowered = modelName.toLower();
    // The order decides for names that match twice: one holding both "pro" and "seedance" gets the
    // "pro" line.
    if (lowered.contains(QLatin1String("mini")))
        return QStringLiteral("通用视频生成，适合快速预览");
    if (lowered.contains(QLatin1String("pro")))
        return QStringLiteral("更精细可控，画面质量全面提升");
    if (lowered.contains(QLatin1String("seedance")))
        return QStringLiteral("多镜头叙事，适合短剧与连贯镜头");
    return QStringLiteral("视频生成模型");
}

QString videoRatioFrame(const QString& ratio) {
    if (ratio == QLatin1String("16:9") || ratio == QLatin1String("21:9"))
        return QStringLiteral("landscape");
    if (ratio == QLatin1String("1:1"))
        return QStringLiteral("square");
    return QStringLiteral("portrait");
}

} // namespace mz
