#pragma once

#include "design/KeyedListModel.h"
#include "features/workbench/widgets/settings/VideoSettingsRules.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mz {

// What the video settings panel shows and what its taps do: a trigger naming the selected model, and a drop-down
// with the complete video models on one side and the selected model's ratios and resolutions on the other. The
// screen that places the panel feeds it the catalogue and the project settings at every rebuild and receives
// every choice through the change handler.
class VideoSettingsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that places the panel")
    Q_PROPERTY(bool hasModels READ hasModels NOTIFY changed)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(QString triggerText READ triggerText NOTIFY changed)
    Q_PROPERTY(QString triggerLabel READ triggerLabel NOTIFY changed)
    Q_PROPERTY(QString modelName READ modelName NOTIFY changed)
    // Rows keyed by model id: modelId (text), name, blurb, label, current.
    Q_PROPERTY(mz::KeyedListModel* models READ models CONSTANT)
    // Rows keyed by the ratio text: value, frame ("portrait", "landscape", "square"), selected, last.
    Q_PROPERTY(mz::KeyedListModel* ratios READ ratios CONSTANT)
    // Rows keyed by the resolution text: value, selected.
    Q_PROPERTY(mz::KeyedListModel* resolutions READ resolutions CONSTANT)

public:
    using ChangeHandler = std::function<void(const VideoSettingsSelection& selection)>;

    explicit VideoSettingsPanelModel(QObject* parent = nullptr);
    ~VideoSettingsPanelModel() override;

    // The caller's inputs. The first call sets the selection; later calls keep the one on screen only while the
    // settings and the options are unchanged and no save has just ended.
    void setInputs(const WorkbenchModelOptions& options, const WorkbenchProjectContext& settings, bool enabled,
                   bool saving = false);
    void setChangeHandler(ChangeHandler handler) { m_onChanged = std::move(handler); }

    const VideoSettingsSelection& selection() const { return m_selection; }
    // The complete model whose id is the selection's, else the first complete one, else none.
    std::optional<WorkbenchModelOption> selectedModel() const;

    bool hasModels() const { return !m_available.isEmpty(); }
    bool canEdit() const { return m_enabled && hasModels(); }
    QString triggerText() const;
    QString triggerLabel() const;
    QString modelName() const;
    KeyedListModel* models() const { return m_models; }
    KeyedListModel* ratios() const { return m_ratios; }
    KeyedListModel* resolutions() const { return m_resolutions; }

    // Each tap reports its selection, also when nothing changed; none does anything while the panel cannot edit.
    Q_INVOKABLE void chooseModel(const QString& modelId);
    Q_INVOKABLE void chooseRatio(const QString& ratio);
    Q_INVOKABLE void chooseResolution(const QString& resolution);

signals:
    void changed();

private:
    void recompute();
    void apply(const VideoSettingsSelection& selection);
    void publish();

    bool m_hasInputs = false;
    WorkbenchModelOptions m_options;
    WorkbenchProjectContext m_settings;
    bool m_enabled = false;
    bool m_saving = false;
    QList<WorkbenchModelOption> m_available;
    VideoSettingsSelection m_selection;
    ChangeHandler m_onChanged;
    KeyedListModel* m_models;
    KeyedListModel* m_ratios;
    KeyedListModel* m_resolutions;
};

} // namespace mz
