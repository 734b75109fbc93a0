#pragma once

#include "features/workbench/core/model/ProjectRecords.h"
#include "features/workbench/core/project/ModelOptions.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace mz {

class ScriptStepViewModel;

// The video settings being chosen in the script step's settings sheet: a model, then the ratio, resolution and
// duration that model offers. Opened from the step's view model; apply() hands the four values back to it.
class ScriptVideoSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList modelOptions READ modelOptions NOTIFY changed)
    Q_PROPERTY(QString modelValue READ modelValue NOTIFY changed)
    Q_PROPERTY(QVariantList ratioOptions READ ratioOptions NOTIFY changed)
    Q_PROPERTY(QString ratioValue READ ratioValue NOTIFY changed)
    Q_PROPERTY(QVariantList resolutionOptions READ resolutionOptions NOTIFY changed)
    Q_PROPERTY(QString resolutionValue READ resolutionValue NOTIFY changed)
    Q_PROPERTY(QVariantList durationOptions READ durationOptions NOTIFY changed)
    Q_PROPERTY(QString durationValue READ durationValue NOTIFY changed)
    Q_PROPERTY(bool canApply READ canApply NOTIFY changed)

public:
    using QObject::QObject;

    void load(const WorkbenchModelOptions& options, const WorkbenchProjectContext& context);
    // Starts from the step's current options and context (nothing to choose without them).
    Q_INVOKABLE void open(ScriptStepViewModel* step);

    QVariantList modelOptions() const;
    QString modelValue() const { return m_model ? QString::number(m_model->modelId) : QString(); }
    QVariantList ratioOptions() const;
    QString ratioValue() const { return m_ratio; }
    QVariantList resolutionOptions() const;
    QString resolutionValue() const { return m_resolution; }
    QVariantList durationOptions() const;
    QString durationValue() const { return m_duration > 0 ? QString::number(m_duration) : QString(); }
    bool canApply() const { return m_model.has_value() && !m_step.isNull(); }

    Q_INVOKABLE void chooseModel(const QString& modelId);
    Q_INVOKABLE void chooseRatio(const QString& ratio);
    Q_INVOKABLE void chooseResolution(const QString& resolution);
    Q_INVOKABLE void chooseDuration(const QString& duration);
    Q_INVOKABLE void apply();

    int duration() const { return m_duration; }

signals:
    void changed();

private:
    // Keeps the chosen values where the model offers them, else takes its first (or default) ones.
    void fitToModel();

    QPointer<ScriptStepViewModel> m_step;
    QList<WorkbenchModelOption> m_models;
    std::optional<WorkbenchModelOption> m_model;
    QString m_ratio;
    QString m_resolution;
    int m_duration = 0;
};

} // namespace mz
