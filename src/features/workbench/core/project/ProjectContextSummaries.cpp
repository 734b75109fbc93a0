/*
 * Builds the short display texts for a project's chosen models, ratio, resolution and style from
 * the workbench state, with a Chinese placeholder where nothing is chosen. The model labels also
 * need the catalogue, which modelName searches by id, while the style labels use the styles held
 * in the state.
 */
#include "ProjectContextSummaries.h"

namespace mz::projectContextSummaries {

namespace {

// A null family means no catalogue is loaded; it ends in the same text as an id the catalogue
// lacks, so id 12 shows as "模型 12".
QString modelName(const QList<WorkbenchModelOption>* family, qint64 id) {
    if (family)
        for (const WorkbenchModelOption& option : *family)
            if (option.modelId == id)
                return option.name;
    return QStringLiteral("模型 ") + QString::number(id);
}

} // namespace

QString imageModelLabel(const WorkbenchState& state, const std::optional<WorkbenchModelOptions>& options) {
    if (!state.projectContext)
        return QStringLiteral("未选择模型");
    return modelName(options ? &options->imageModels : nullptr, state.projectContext->imageModelId);
}

QString videoModelLabel(const WorkbenchState& state, const std::optional<WorkbenchModelOptions>& options) {
    if (!state.projectContext)
        return QStringLiteral("未选择视频模型");
    const WorkbenchProjectContext& context = *state.projectContext;
    return modelName(options ? &options->videoModels : nullptr, context.videoModelId) + QStringLiteral(" · ") +
           context.videoRatio + QStringLiteral(" · ") + context.videoResolution;
}

QString ratioLabel(const WorkbenchState& state) {
    return state.projectContext ? state.projectContext->videoRatio : QStringLiteral("未选择比例");
}

QString resolutionLabel(const WorkbenchState& state) {
    return state.projectContext ? state.projectContext->videoResolution : QStringLiteral("未选择清晰度");
}

QString styleLabel(const WorkbenchState& state) {
    const std::optional<qint64> styleId = state.projectContext ? state.projectContext->styleId : std::nullopt;
    if (!styleId)
        return QStringLiteral("未选择风格");
    // The styles in the state keep their id as text, so the number is compared in decimal form: 7
    // matches "7" but not "07".
    const QString idText = QString::number(*styleId);
    if (state.selectedStyle && state.selectedStyle->styleId == idText)
        return state.selectedStyle->name;
    for (const SelectedStyle& style : state.customStyles)
        if (style.styleId == idText)
            return style.name;
    return QStringLiteral("风格 ") + idText;
}

// The selected style wins here even if its id differs from the context's, unlike in styleLabel; a
// bare id gives only the word for "chosen", not the number.
QString scriptStyleLabel(const WorkbenchState& state) {
    if (state.selectedStyle)
        return state.selectedStyle->name;
    if (!state.projectContext || !state.projectContext->styleId)
        return QStringLiteral("未选择");
    return QStringLiteral("已选择");
}

int videoDuration(const WorkbenchState& state) {
    return state.projectContext ? state.projectContext->videoDuration : 0;
}

} // namespace mz::projectContextSummaries
