/*
 * Builds the fixed model catalogue and the stored project choices that the video settings tests
 * start from.
 */
#include "VideoSettingsSupport.h"

namespace mz::test {

WorkbenchModelOption videoModel(qint64 id, const QString& name, QStringList ratios, QStringList qualities,
                                QList<int> durations, std::optional<int> defaultDuration) {
    WorkbenchModelOption model;
    model.modelId = id;
    model.name = name;
    model.aspectRatios = std::move(ratios);
    model.qualities = std::move(qualities);
    model.durations = std::move(durations);
    model.defaultDuration = defaultDuration;
    return model;
}

WorkbenchModelOptions videoCatalogue() {
    WorkbenchModelOptions options;
    // Position matters as well as the id: tests pick the third entry with at(2) and the fourth by
    // select index 3. Ids run from 1 to 4 in list order, so an inserted entry would shift both.
    options.videoModels = {
        videoModel(1, QStringLiteral("Seedance Pro"),
                   {QStringLiteral("9:16"), QStringLiteral("16:9"), QStringLiteral("1:1")},
                   {QStringLiteral("720p"), QStringLiteral("1080p")}, {5, 10}, 10),
        videoModel(2, QStringLiteral("墨舟 Mini"), {QStringLiteral("16:9"), QStringLiteral("21:9")},
                   {QStringLiteral("480p"), QStringLiteral("720p")}, {4, 8}, 6),
        videoModel(3, QStringLiteral("草稿模型"), {QStringLiteral("9:16")}, {QStringLiteral("720p")}, {}, std::nullopt),
        videoModel(4, QStringLiteral("Seedance"), {QStringLiteral("9:16"), QStringLiteral("4:3")},
                   {QStringLiteral("1080p"), QStringLiteral("720p")}, {5, 10}, std::nullopt),
    };
    return options;
}

// Nothing is checked against the catalogue, so a test can pass model 99 or a 7 second duration to
// see how an unknown choice is replaced.
WorkbenchProjectContext videoContext(qint64 modelId, const QString& ratio, const QString& resolution, int duration) {
    WorkbenchProjectContext context;
    // 11 and 21 lie outside the video ids 1 to 4, so a mix-up of the three model ids would show.
    context.textModelId = 11;
    context.imageModelId = 21;
    context.videoModelId = modelId;
    context.videoRatio = ratio;
    context.videoResolution = resolution;
    context.videoDuration = duration;
    return context;
}

} // namespace mz::test
