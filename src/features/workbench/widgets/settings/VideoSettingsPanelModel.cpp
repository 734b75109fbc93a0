/*
 * Holds the state behind the video settings panel and turns it into three keyed lists plus a few
 * texts. Inputs arrive through setInputs; when they call for it, recompute filters the catalogue
 * to the complete models, fits the selection to them and publishes. A tap goes through apply
 * instead, which puts the new selection on screen first and then reports it to the change handler.
 * Both paths end in publish, so the lists and the changed signal follow from m_available and
 * m_selection alone.
 */
#include "features/workbench/widgets/settings/VideoSettingsPanelModel.h"

#include <QSet>

namespace mz {

VideoSettingsPanelModel::VideoSettingsPanelModel(QObject* parent)
    : QObject(parent), m_models(new KeyedListModel({"modelId", "name", "blurb", "label", "current"}, this)),
      m_ratios(new KeyedListModel({"value", "frame", "selected", "last"}, this)),
      m_resolutions(new KeyedListModel({"value", "selected"}, this)) {}

VideoSettingsPanelModel::~VideoSettingsPanelModel() = default;

void VideoSettingsPanelModel::setInputs(const WorkbenchModelOptions& options, const WorkbenchProjectContext& settings,
                                        bool enabled, bool saving) {
    // The selection on screen survives while settings and options stay equal. A save that has just
    // ended (m_saving true, saving false) forces a recompute even then, so a choice the project
    // did not take over gives way to the settings passed in.
    const bool keep = m_hasInputs && settings == m_settings && options == m_options && !(m_saving && !saving);
    const bool enabledChanged = enabled != m_enabled;
    m_hasInputs = true;
    m_options = options;
    m_settings = settings;
    m_enabled = enabled;
    m_saving = saving;
    if (!keep) {
        recompute();
        return;
    }
    // Only canEdit depends on the flag here, so the lists stay as they are; the recompute path has
    // already emitted the signal through publish.
    if (enabledChanged)
        emit changed();
}

std::optional<WorkbenchModelOption> VideoSettingsPanelModel::selectedModel() const {
    for (const WorkbenchModelOption& model : m_available) {
        if (model.modelId == m_selection.videoModelId)
            return model;
    }
    if (m_available.isEmpty())
        return std::nullopt;
    return m_available.first();
}

QString VideoSettingsPanelModel::triggerText() const {
    const std::optional<WorkbenchModelOption> model = selectedModel();
    return model ? model->name : QStringLiteral("暂无可用视频模型");
}

QString VideoSettingsPanelModel::triggerLabel() const {
    return hasModels() ? QStringLiteral("选择视频生成设置") : QStringLiteral("暂无可用视频模型");
}

QString VideoSettingsPanelModel::modelName() const {
    const std::optional<WorkbenchModelOption> model = selectedModel();
    return model ? model->name : QString();
}

void VideoSettingsPanelModel::chooseModel(const QString& modelId) {
    for (const WorkbenchModelOption& model : m_available) {
        if (QString::number(model.modelId) != modelId)
            continue;
        // A new model keeps the duration, ratio and resolution it also lists and replaces the
        // others. With ratio "9:16" selected and a model listing "16:9" and "1:1", the ratio
        // becomes "16:9".
        apply({pickVideoDuration(model, m_selection.videoDuration), model.modelId,
               pickListedOrFirst(model.aspectRatios, m_selection.videoRatio),
               pickListedOrFirst(model.qualities, m_selection.videoResolution)});
        return;
    }
}

void VideoSettingsPanelModel::chooseRatio(const QString& ratio) {
    VideoSettingsSelection selection = m_selection;
    selection.videoRatio = ratio;
    apply(selection);
}

void VideoSettingsPanelModel::chooseResolution(const QString& resolution) {
    VideoSettingsSelection selection = m_selection;
    selection.videoResolution = resolution;
    apply(selection);
}

void VideoSettingsPanelModel::recompute() {
    m_available = completeVideoModels(m_options);
    // With no complete model there is nothing to fit to, so the settings' raw values are kept.
    m_selection = m_available.isEmpty() ? videoSettingsOf(m_settings) : normalizeVideoSettings(m_available, m_settings);
    publish();
}

void VideoSettingsPanelModel::apply(const VideoSettingsSelection& selection) {
    if (!canEdit())
        return;
    m_selection = selection;
    publish();
    // The handler may feed new inputs back at once; the selection is already on screen by then.
    if (m_onChanged)
        m_onChanged(selection);
}

void VideoSettingsPanelModel::publish() {
    // The lists are keyed, so a repeated entry of the catalogue is shown once.
    QList<KeyedListModel::Row> models;
    QSet<QString> seen;
    for (const WorkbenchModelOption& model : m_available) {
        const QString key = QString::number(model.modelId);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        models.append({key,
                       {key, model.name, videoModelBlurb(model.name), QStringLiteral("选择") + model.name,
                        model.modelId == m_selection.videoModelId}});
    }
    m_models->apply(std::move(models));

    // Ratios and resolutions belong to this one model, so a change of model replaces both lists;
    // without a model both are emptied.
    const std::optional<WorkbenchModelOption> model = selectedModel();
    QList<KeyedListModel::Row> ratios;
    QList<KeyedListModel::Row> resolutions;
    if (model) {
        seen.clear();
        for (const QString& ratio : model->aspectRatios) {
            if (seen.contains(ratio))
                continue;
            seen.insert(ratio);
            ratios.append({ratio, {ratio, videoRatioFrame(ratio), ratio == m_selection.videoRatio, false}});
        }
        // Set after the loop, because skipped duplicates mean the model's last ratio need not be
        // the last row. Index 3 is "last" in the role order given to m_ratios.
        if (!ratios.isEmpty())
            ratios.last().values[3] = true;
        seen.clear();
        for (const QString& quality : model->qualities) {
            if (seen.contains(quality))
                continue;
            seen.insert(quality);
            resolutions.append({quality, {quality, quality == m_selection.videoResolution}});
        }
    }
    m_ratios->apply(std::move(ratios));
    m_resolutions->apply(std::move(resolutions));
    emit changed();
}

} // namespace mz
