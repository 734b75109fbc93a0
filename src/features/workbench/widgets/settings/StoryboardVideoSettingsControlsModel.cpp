/*
 * Feeds the video model and duration controls and reports choices without applying them.
 * setInputs() stores the usable models and the selection fitted to them, and the labels and
 * options are derived from those two. A choice is checked, turned into a full selection and passed
 * to m_onChange; m_current stays as it is until the owner calls setInputs() with the new settings.
 */
#include "features/workbench/widgets/settings/StoryboardVideoSettingsControlsModel.h"

#include <QVariantMap>

namespace mz {

StoryboardVideoSettingsControlsModel::StoryboardVideoSettingsControlsModel(QObject* parent) : QObject(parent) {}

void StoryboardVideoSettingsControlsModel::setInputs(const WorkbenchModelOptions& options,
                                                     const WorkbenchProjectContext& effective, bool enabled,
                                                     const QString& layout) {
    m_models = completeVideoModels(options);
    m_enabled = enabled;
    // Any layout other than "compact" becomes "footer".
    m_layout = layout == QLatin1String("compact") ? layout : QStringLiteral("footer");
    // Without models there is nothing to fit the settings to, so a default selection stands in and
    // currentModel() finds no entry.
    m_current = m_models.isEmpty() ? VideoSettingsSelection{} : normalizeVideoSettings(m_models, effective);
    emit changed();
}

// Returns a copy, which stays usable even if setInputs() replaces m_models meanwhile.
std::optional<WorkbenchModelOption> StoryboardVideoSettingsControlsModel::currentModel() const {
    for (const WorkbenchModelOption& model : m_models)
        if (model.modelId == m_current.videoModelId)
            return model;
    return std::nullopt;
}

QString StoryboardVideoSettingsControlsModel::modelLabel() const {
    const std::optional<WorkbenchModelOption> model = currentModel();
    return QStringLiteral("视频模型：") + (model ? model->name : QString());
}

QString StoryboardVideoSettingsControlsModel::durationLabel() const {
    return QStringLiteral("时长：%1秒").arg(m_current.videoDuration);
}

QVariantList StoryboardVideoSettingsControlsModel::modelOptions() const {
    QVariantList out;
    for (const WorkbenchModelOption& model : m_models)
        out.append(QVariantMap{{QStringLiteral("value"), model.modelId},
                               {QStringLiteral("label"), model.name},
                               {QStringLiteral("enabled"), true}});
    return out;
}

QVariantList StoryboardVideoSettingsControlsModel::durationOptions() const {
    QVariantList out;
    if (const std::optional<WorkbenchModelOption> model = currentModel())
        for (const int seconds : model->durations)
            out.append(QVariantMap{{QStringLiteral("value"), seconds},
                                   {QStringLiteral("label"), QStringLiteral("%1秒").arg(seconds)},
                                   {QStringLiteral("enabled"), true}});
    return out;
}

// An id outside m_models is ignored. The current ratio is carried over if the new model lists it,
// while resolution and duration are taken anew from that model.
void StoryboardVideoSettingsControlsModel::chooseModel(qint64 modelId) {
    if (!isEnabled() || !m_onChange)
        return;
    for (const WorkbenchModelOption& model : m_models)
        if (model.modelId == modelId) {
            m_onChange(resolveVideoModelSelection(model, m_current.videoRatio));
            // Leaves the loop at once, since the callback may lead to setInputs(), which replaces
            // the list being walked.
            return;
        }
}

// Accepts only a duration of the current model: with {5, 10}, 10 is reported and 8 is dropped.
// Model, ratio and resolution go along unchanged, because the callback expects a whole selection.
void StoryboardVideoSettingsControlsModel::chooseDuration(int seconds) {
    const std::optional<WorkbenchModelOption> model = currentModel();
    if (!isEnabled() || !m_onChange || !model || !model->durations.contains(seconds))
        return;
    VideoSettingsSelection change = m_current;
    change.videoDuration = seconds;
    m_onChange(change);
}

} // namespace mz
