/*
 * Holds a draft of the video settings that is edited select by select and handed over only on
 * confirmation. The constructor fits the project's settings to one catalogue model; from then on
 * model() looks up the chosen entry, and the dependent option lists, the checks in the choose
 * methods and canConfirm() read from it. An accepted choice writes m_selection and emits
 * changed(), so bound properties are read again. confirm() copies the draft into m_result, which
 * result() exposes.
 */
#include "features/workbench/widgets/settings/ModelSettingsSheetModel.h"

#include <QVariantMap>

namespace mz {

namespace {
QVariantMap option(const QVariant& value, const QString& label) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}, {QStringLiteral("enabled"), true}};
}
} // namespace

ModelSettingsSheetModel::ModelSettingsSheetModel(WorkbenchModelOptions options, const WorkbenchProjectContext& settings,
                                                 QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    // Reads the member, because the `options` parameter has already been moved from.
    const QList<WorkbenchModelOption>& models = m_options.videoModels;
    // With an empty catalogue the project's values are kept for display; model() then finds
    // nothing, so canConfirm() stays false.
    if (models.isEmpty()) {
        m_selection = videoSettingsOf(settings);
        return;
    }
    const WorkbenchModelOption* start = &models.first();
    for (const WorkbenchModelOption& candidate : models) {
        if (candidate.modelId == settings.videoModelId) {
            start = &candidate;
            break;
        }
    }
    // Unlike the panel's fitting, a model without entries leaves that value empty rather than keeping one it does
    // not offer.
    m_selection.videoModelId = start->modelId;
    // A listed value survives, otherwise the first one is taken: with ratios {"9:16", "1:1"} a
    // project on "16:9" starts on "9:16". value(0) yields an empty string for an empty list, where
    // first() would be undefined.
    m_selection.videoRatio =
        start->aspectRatios.contains(settings.videoRatio) ? settings.videoRatio : start->aspectRatios.value(0);
    m_selection.videoResolution =
        start->qualities.contains(settings.videoResolution) ? settings.videoResolution : start->qualities.value(0);
    m_selection.videoDuration =
        start->durations.contains(settings.videoDuration) ? settings.videoDuration : defaultOrFirstDuration(*start);
}

// The pointer leads into m_options, which no method changes after construction, so it stays valid
// as long as this object. Null when the catalogue is empty or does not list the selected id.
const WorkbenchModelOption* ModelSettingsSheetModel::model() const {
    for (const WorkbenchModelOption& candidate : m_options.videoModels) {
        if (candidate.modelId == m_selection.videoModelId)
            return &candidate;
    }
    return nullptr;
}

QVariantList ModelSettingsSheetModel::modelOptions() const {
    QVariantList options;
    for (const WorkbenchModelOption& model : m_options.videoModels)
        options.append(option(model.modelId, model.name));
    return options;
}

QVariantList ModelSettingsSheetModel::ratioOptions() const {
    QVariantList options;
    if (const WorkbenchModelOption* chosen = model()) {
        for (const QString& ratio : chosen->aspectRatios)
            options.append(option(ratio, ratio));
    }
    return options;
}

QVariantList ModelSettingsSheetModel::resolutionOptions() const {
    QVariantList options;
    if (const WorkbenchModelOption* chosen = model()) {
        for (const QString& quality : chosen->qualities)
            options.append(option(quality, quality));
    }
    return options;
}

QVariantList ModelSettingsSheetModel::durationOptions() const {
    QVariantList options;
    if (const WorkbenchModelOption* chosen = model()) {
        for (int seconds : chosen->durations)
            options.append(option(seconds, QString::number(seconds) + QStringLiteral("秒")));
    }
    return options;
}

// An invalid QVariant when no catalogue entry matches, so the select is not given an id it has no
// option for.
QVariant ModelSettingsSheetModel::modelValue() const {
    return model() ? QVariant(m_selection.videoModelId) : QVariant();
}

QVariant ModelSettingsSheetModel::ratioValue() const {
    return m_selection.videoRatio;
}

QVariant ModelSettingsSheetModel::resolutionValue() const {
    return m_selection.videoResolution;
}

QVariant ModelSettingsSheetModel::durationValue() const {
    return m_selection.videoDuration;
}

// The membership checks also catch values left blank by a model without entries, since an empty
// list contains nothing.
bool ModelSettingsSheetModel::canConfirm() const {
    const WorkbenchModelOption* chosen = model();
    return chosen && chosen->aspectRatios.contains(m_selection.videoRatio) &&
           chosen->qualities.contains(m_selection.videoResolution) &&
           chosen->durations.contains(m_selection.videoDuration);
}

// Replaces the whole draft, unlike the constructor, which keeps values the model lists. With
// "16:9" chosen, a model listing {"9:16", "16:9"} still goes to "9:16", and picking the current
// model again resets its values too. A non-numeric or unknown id changes nothing.
void ModelSettingsSheetModel::chooseModel(const QVariant& modelId) {
    bool ok = false;
    const qint64 id = modelId.toLongLong(&ok);
    if (!ok)
        return;
    for (const WorkbenchModelOption& candidate : m_options.videoModels) {
        if (candidate.modelId != id)
            continue;
        // Filled by position: duration, model id, ratio, resolution.
        m_selection = {defaultOrFirstDuration(candidate), candidate.modelId, candidate.aspectRatios.value(0),
                       candidate.qualities.value(0)};
        emit changed();
        return;
    }
}

// A ratio the chosen model does not list is ignored without a signal, so the draft never takes a
// foreign value this way.
void ModelSettingsSheetModel::chooseRatio(const QString& ratio) {
    const WorkbenchModelOption* chosen = model();
    if (!chosen || !chosen->aspectRatios.contains(ratio))
        return;
    m_selection.videoRatio = ratio;
    emit changed();
}

void ModelSettingsSheetModel::chooseResolution(const QString& resolution) {
    const WorkbenchModelOption* chosen = model();
    if (!chosen || !chosen->qualities.contains(resolution))
        return;
    m_selection.videoResolution = resolution;
    emit changed();
}

void ModelSettingsSheetModel::chooseDuration(const QVariant& seconds) {
    bool ok = false;
    const int value = seconds.toInt(&ok);
    const WorkbenchModelOption* chosen = model();
    if (!ok || !chosen || !chosen->durations.contains(value))
        return;
    m_selection.videoDuration = value;
    emit changed();
}

// The result is a copy, so later choices do not reach it until the next confirm(). When the draft
// cannot be confirmed, an earlier result stays as it was.
void ModelSettingsSheetModel::confirm() {
    if (canConfirm())
        m_result = m_selection;
}

} // namespace mz
