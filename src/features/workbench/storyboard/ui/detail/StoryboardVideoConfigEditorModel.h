#pragma once

#include "features/workbench/core/model/WorkbenchState.h"
#include "features/workbench/core/project/ModelOptions.h"
#include "features/workbench/widgets/settings/StoryboardVideoSettingsControlsModel.h"

#include "core/network/ReachabilityReload.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mz {

// Which of its four views the config editor shows, with what the controls are given.
struct StoryboardVideoConfigView {
    enum class Kind { loading, none, error, controls };
    Kind kind = Kind::loading;
    // For `none`: the reason shown.
    QString noneText;
    // For `controls`: the shot's effective settings fitted to the first matching complete model.
    WorkbenchProjectContext fitted;
    bool enabled = false;

    bool operator==(const StoryboardVideoConfigView&) const = default;
};

namespace storyboardVideoConfigTexts {
inline const QString loading = QStringLiteral("视频设置加载中…");
inline const QString unavailable = QStringLiteral("暂无可用视频设置");
inline const QString noModel = QStringLiteral("暂无可用视频模型");
inline const QString failed = QStringLiteral("视频设置加载失败");
inline const QString draftMissing = QStringLiteral("分镜配置尚未加载完成");
} // namespace storyboardVideoConfigTexts

// The project's settings with each video setting the draft sets put in its place.
WorkbenchProjectContext effectiveStoryboardVideoSettings(const WorkbenchProjectContext& project,
                                                         const StoryboardShotDraft& draft);
// The settings fitted to the models (the matching model or the first; its ratio, quality and duration where it
// lists the settings' own, else its first or default). With no model the settings stay as they are.
WorkbenchProjectContext fitStoryboardVideoSettings(const WorkbenchProjectContext& settings,
                                                   const QList<WorkbenchModelOption>& models);
// The view for the inputs: `state` is none while the project has published nothing; a blank `storyboardId` shows
// the project's own settings, disabled.
StoryboardVideoConfigView chooseStoryboardVideoConfigView(bool available, const std::optional<WorkbenchState>& state,
                                                          const QString& storyboardId,
                                                          const AsyncValue<WorkbenchModelOptions>& options);
// The draft with all four values of the selection (so the shot no longer follows the project in any of them).
StoryboardShotDraft withStoryboardVideoSelection(const StoryboardShotDraft& draft,
                                                 const VideoSettingsSelection& selection);

// The video model and duration of one shot: the project's settings overridden by the shot's draft, fitted to the
// catalogue; a choice writes the four values into the draft, never into the project. The view is
// StoryboardVideoConfigEditor.qml.
class StoryboardVideoConfigEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the shot's editor")
    // "loading", "none", "error" or "controls".
    Q_PROPERTY(QString view READ viewName NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString layout READ layout CONSTANT)
    Q_PROPERTY(mz::StoryboardVideoSettingsControlsModel* controls READ controls CONSTANT)

public:
    using Toast = std::function<void(const QString& message)>;

    // `controllerKey` names the controller whose state holds the draft (`workbenchControllerKeyOf` of the screen);
    // `layout` is "footer" or "compact"; `available` false shows the none view and loads nothing.
    StoryboardVideoConfigEditorModel(Scope& scope, qint64 controllerKey, const QString& storyboardId,
                                     const QString& layout, bool available, Toast errorToast,
                                     QObject* parent = nullptr);

    void setAvailable(bool available);
    const StoryboardVideoConfigView& current() const { return m_view; }
    QString viewName() const;
    QString message() const;
    QString layout() const { return m_layout; }
    StoryboardVideoSettingsControlsModel* controls() const { return m_controls; }

    // The controls' change: the four values into the shot's draft.
    void change(const VideoSettingsSelection& selection);

signals:
    void changed();

private:
    void follow();
    void rebuild();

    Scope* m_scope;
    qint64 m_controllerKey;
    QString m_storyboardId;
    QString m_layout;
    bool m_available;
    Toast m_errorToast;
    std::optional<WorkbenchState> m_state;
    AsyncValue<WorkbenchModelOptions> m_options;
    StoryboardVideoConfigView m_view;
    StoryboardVideoSettingsControlsModel* m_controls;
    Subscription m_stateWatch;
    Subscription m_optionsWatch;
    // A failed catalogue is read again once the service answers.
    ReachabilityReload m_reloadOnReturn;
};

} // namespace mz
