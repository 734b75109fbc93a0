#pragma once

#include "features/workbench/widgets/settings/StoryboardSettingsRules.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mz {

// What the two selects of a storyboard's video settings show (model and duration) and what a choice hands back.
// The host editor feeds it the catalogue and the shot's effective settings; a choice goes to the change handler
// as the complete four settings, fitted to the model.
class StoryboardVideoSettingsControlsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the editor that places the controls")
    Q_PROPERTY(bool hasModels READ hasModels NOTIFY changed)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
    // "footer" (22 apart, texts beside the icons) or "compact" (12 apart).
    Q_PROPERTY(QString layout READ layout NOTIFY changed)
    Q_PROPERTY(qreal spacing READ spacing NOTIFY changed)
    Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY changed)
    Q_PROPERTY(QString durationLabel READ durationLabel NOTIFY changed)
    Q_PROPERTY(qint64 modelValue READ modelValue NOTIFY changed)
    Q_PROPERTY(int durationValue READ durationValue NOTIFY changed)
    // AppSelect options: {value, label, enabled}.
    Q_PROPERTY(QVariantList modelOptions READ modelOptions NOTIFY changed)
    Q_PROPERTY(QVariantList durationOptions READ durationOptions NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

public:
    using ChangeHandler = std::function<void(const VideoSettingsSelection& change)>;

    explicit StoryboardVideoSettingsControlsModel(QObject* parent = nullptr);

    void setInputs(const WorkbenchModelOptions& options, const WorkbenchProjectContext& effective, bool enabled,
                   const QString& layout);
    void setChangeHandler(ChangeHandler handler) { m_onChange = std::move(handler); }

    bool hasModels() const { return !m_models.isEmpty(); }
    bool isEnabled() const { return m_enabled && hasModels(); }
    QString layout() const { return m_layout; }
    qreal spacing() const { return m_layout == QLatin1String("footer") ? 22 : 12; }
    QString modelLabel() const;
    QString durationLabel() const;
    qint64 modelValue() const { return m_current.videoModelId; }
    int durationValue() const { return m_current.videoDuration; }
    QVariantList modelOptions() const;
    QVariantList durationOptions() const;
    QString emptyText() const { return QStringLiteral("暂无可用视频设置"); }
    // The settings as the controls resolved them (the draft's where the model offers them).
    const VideoSettingsSelection& current() const { return m_current; }

    // A choice reacts only while enabled and offering values.
    Q_INVOKABLE void chooseModel(qint64 modelId);
    Q_INVOKABLE void chooseDuration(int seconds);

signals:
    void changed();

private:
    std::optional<WorkbenchModelOption> currentModel() const;

    QList<WorkbenchModelOption> m_models;
    VideoSettingsSelection m_current;
    bool m_enabled = false;
    QString m_layout = QStringLiteral("footer");
    ChangeHandler m_onChange;
};

} // namespace mz
