#pragma once

#include "features/workbench/widgets/settings/VideoSettingsRules.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace mz {

// The working copy of the model settings sheet: every video model of the catalogue, and the ratio, resolution and
// duration of the chosen one. Nothing leaves it until confirm().
class ModelSettingsSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showModelSettingsSheet")
    // Options of the four selects: [{value, label, enabled}].
    Q_PROPERTY(QVariantList modelOptions READ modelOptions NOTIFY changed)
    Q_PROPERTY(QVariantList ratioOptions READ ratioOptions NOTIFY changed)
    Q_PROPERTY(QVariantList resolutionOptions READ resolutionOptions NOTIFY changed)
    Q_PROPERTY(QVariantList durationOptions READ durationOptions NOTIFY changed)
    Q_PROPERTY(QVariant modelValue READ modelValue NOTIFY changed)
    Q_PROPERTY(QVariant ratioValue READ ratioValue NOTIFY changed)
    Q_PROPERTY(QVariant resolutionValue READ resolutionValue NOTIFY changed)
    Q_PROPERTY(QVariant durationValue READ durationValue NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

public:
    // Starts on the settings' model (else the first) with the settings' values where that model lists them.
    ModelSettingsSheetModel(WorkbenchModelOptions options, const WorkbenchProjectContext& settings,
                            QObject* parent = nullptr);

    const VideoSettingsSelection& selection() const { return m_selection; }
    // The confirmed selection; none until confirm() (cancelled or dismissed).
    const std::optional<VideoSettingsSelection>& result() const { return m_result; }

    QVariantList modelOptions() const;
    QVariantList ratioOptions() const;
    QVariantList resolutionOptions() const;
    QVariantList durationOptions() const;
    QVariant modelValue() const;
    QVariant ratioValue() const;
    QVariant resolutionValue() const;
    QVariant durationValue() const;
    // A model is chosen and it gave a ratio, a resolution and a duration.
    bool canConfirm() const;

    // A new model brings its own first ratio, first resolution and default (or first) duration.
    Q_INVOKABLE void chooseModel(const QVariant& modelId);
    Q_INVOKABLE void chooseRatio(const QString& ratio);
    Q_INVOKABLE void chooseResolution(const QString& resolution);
    Q_INVOKABLE void chooseDuration(const QVariant& seconds);
    Q_INVOKABLE void confirm();

signals:
    void changed();

private:
    const WorkbenchModelOption* model() const;

    WorkbenchModelOptions m_options;
    VideoSettingsSelection m_selection;
    std::optional<VideoSettingsSelection> m_result;
};

} // namespace mz
