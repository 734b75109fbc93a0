/*
 * Holds a pending choice of video model, ratio, resolution and duration, and builds the option
 * lists for QML from it. load() or open() fills the state, the choose methods change one value
 * each, and apply() passes the result to the step. Ratio, resolution and duration depend on the
 * chosen model, so a model change runs fitToModel() before changed() is emitted. A choice the
 * current model doesn't offer is dropped without a signal.
 */
#include "features/workbench/script/ui/ScriptVideoSettingsModel.h"

#include "features/workbench/script/ui/ScriptStepViewModel.h"

#include <QVariantMap>

namespace mz {

namespace {
QVariantMap option(const QString& value, const QString& label) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}, {QStringLiteral("enabled"), true}};
}
QVariantList textOptions(const QStringList& values) {
    QVariantList options;
    for (const QString& value : values)
        options.append(option(value, value));
    return options;
}
} // namespace

void ScriptVideoSettingsModel::load(const WorkbenchModelOptions& options, const WorkbenchProjectContext& context) {
    m_models = options.videoModels;
    // Cleared first so that an id missing from the new list falls through to the first model
    // instead of keeping the previous one.
    m_model.reset();
    for (const WorkbenchModelOption& model : m_models) {
        if (model.modelId == context.videoModelId)
            m_model = model;
    }
    if (!m_model && !m_models.isEmpty())
        m_model = m_models.first();
    m_ratio = context.videoRatio;
    m_resolution = context.videoResolution;
    m_duration = context.videoDuration;
    fitToModel();
    emit changed();
}

void ScriptVideoSettingsModel::open(ScriptStepViewModel* step) {
    m_step = step;
    // The conditional yields a temporary whose lifetime the reference extends, so view stays valid
    // to the end of the function, also when step is null.
    const ScriptStepViewData& view = step ? step->bundle().view : ScriptStepViewData();
    if (step && view.modelOptions && view.projectContext) {
        load(*view.modelOptions, *view.projectContext);
        return;
    }
    // Ratio, resolution and duration keep their last values here; the empty m_model alone makes
    // canApply() false.
    m_models.clear();
    m_model.reset();
    emit changed();
}

QVariantList ScriptVideoSettingsModel::modelOptions() const {
    QVariantList options;
    for (const WorkbenchModelOption& model : m_models)
        options.append(option(QString::number(model.modelId), model.name));
    return options;
}

QVariantList ScriptVideoSettingsModel::ratioOptions() const {
    return m_model ? textOptions(m_model->aspectRatios) : QVariantList();
}

QVariantList ScriptVideoSettingsModel::resolutionOptions() const {
    return m_model ? textOptions(m_model->qualities) : QVariantList();
}

QVariantList ScriptVideoSettingsModel::durationOptions() const {
    QVariantList options;
    if (m_model) {
        for (int seconds : m_model->durations)
            options.append(option(QString::number(seconds), QStringLiteral("%1 秒").arg(seconds)));
    }
    return options;
}

void ScriptVideoSettingsModel::chooseModel(const QString& modelId) {
    for (const WorkbenchModelOption& model : m_models) {
        if (QString::number(model.modelId) == modelId) {
            m_model = model;
            fitToModel();
            emit changed();
            return;
        }
    }
}

void ScriptVideoSettingsModel::chooseRatio(const QString& ratio) {
    if (m_model && m_model->aspectRatios.contains(ratio)) {
        m_ratio = ratio;
        emit changed();
    }
}

void ScriptVideoSettingsModel::chooseResolution(const QString& resolution) {
    if (m_model && m_model->qualities.contains(resolution)) {
        m_resolution = resolution;
        emit changed();
    }
}

void ScriptVideoSettingsModel::chooseDuration(const QString& duration) {
    // Text that isn't a number becomes 0, which is refused unless the model lists 0.
    const int seconds = duration.toInt();
    if (m_model && m_model->durations.contains(seconds)) {
        m_duration = seconds;
        emit changed();
    }
}

void ScriptVideoSettingsModel::apply() {
    if (!canApply())
        return;
    m_step->applyVideoSettings(QString::number(m_model->modelId), m_duration, m_ratio, m_resolution);
}

void ScriptVideoSettingsModel::fitToModel() {
    if (!m_model)
        return;
    // value(0) gives an empty string when the model lists nothing, where first() would need a
    // non-empty list.
    if (!m_model->aspectRatios.contains(m_ratio))
        m_ratio = m_model->aspectRatios.value(0);
    if (!m_model->qualities.contains(m_resolution))
        m_resolution = m_model->qualities.value(0);
    // With durations 5 and 10 and a current value of 8, a default of 10 gives 10, while a default
    // of 15 or none gives 5.
    if (!m_model->durations.isEmpty() && !m_model->durations.contains(m_duration))
        m_duration = m_model->defaultDuration && m_model->durations.contains(*m_model->defaultDuration)
                         ? *m_model->defaultDuration
                         : m_model->durations.first();
    // With no listed durations the default replaces the current value; without a default that
    // value stays.
    if (m_model->durations.isEmpty() && m_model->defaultDuration)
        m_duration = *m_model->defaultDuration;
}

} // namespace mz
