#pragma once

#include "features/workbench/storyboard/data/ShotVideoAction.h"

#include "features/workbench/core/model/WorkbenchState.h"

#include "core/scope/Scope.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mz {

class StoryboardShotPlayerModel;
class StoryboardVideoConfigEditorModel;

// The preview of the detail: the shot player for a storyboard with a video, else its status while it has no
// cover, else the cover.
enum class StoryboardDetailPreviewKind { player, placeholder, cover };
StoryboardDetailPreviewKind storyboardDetailPreviewKind(const WorkbenchV2Storyboard& storyboard);

// The script assets the storyboard's prompt links: scenes, then characters, then props of the state.
QList<WorkbenchV2Asset> storyboardDetailLinkedAssets(const WorkbenchState& state,
                                                     const WorkbenchV2Storyboard& storyboard);

// The editor of one shot in the detail dialog: its title kept in the shot's draft at every keystroke (and brought
// back from the draft), the draft made after the first frame when the shot had none, the prompt area, the
// preview, the history covers and the footer that prices and submits the shot video with the shot's video
// settings beside it. Nothing is saved apart from the draft; only a generation carries the edits to the service.
// The view is StoryboardDetailEditor.qml.
class StoryboardDetailEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the storyboard step when a detail opens")
    Q_MOC_INCLUDE("features/workbench/storyboard/ui/StoryboardShotPlayerModel.h")
    Q_MOC_INCLUDE("features/workbench/storyboard/ui/detail/StoryboardVideoConfigEditorModel.h")
    Q_PROPERTY(QString storyboardId READ storyboardId CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY draftChanged)
    Q_PROPERTY(QString preparingText READ preparingText CONSTANT)
    Q_PROPERTY(QObject* promptEditor READ promptEditor NOTIFY draftChanged)
    Q_PROPERTY(QString promptText READ promptText NOTIFY draftChanged)
    // "player", "placeholder" or "cover".
    Q_PROPERTY(QString previewKind READ previewKind CONSTANT)
    Q_PROPERTY(mz::StoryboardShotPlayerModel* player READ player CONSTANT)
    Q_PROPERTY(QString coverUrl READ coverUrl CONSTANT)
    Q_PROPERTY(bool generating READ generating CONSTANT)
    Q_PROPERTY(QString statusIcon READ statusIcon CONSTANT)
    Q_PROPERTY(QColor statusColor READ statusColor CONSTANT)
    Q_PROPERTY(QStringList historyCovers READ historyCovers CONSTANT)
    Q_PROPERTY(QString generateLabel READ generateLabel NOTIFY footerChanged)
    Q_PROPERTY(bool generateBusy READ generateBusy NOTIFY footerChanged)
    Q_PROPERTY(bool generateEnabled READ generateEnabled NOTIFY footerChanged)
    Q_PROPERTY(mz::StoryboardVideoConfigEditorModel* videoConfig READ videoConfig CONSTANT)

public:
    struct Inputs {
        // The detail's storyboard, carrying its history covers.
        WorkbenchV2Storyboard storyboard;
        // The project's state when the editor opened: its ids and asset lists.
        WorkbenchState state;
        // The key of the controller whose state holds the drafts (`workbenchControllerKeyOf` of the screen); by
        // default the project's.
        std::optional<qint64> controllerKey;
        // Submits the shot video (the host closes the dialog); none: the footer stays disabled.
        ShotVideoAction::GenerateCallback onGenerate;
        std::function<void(const QString& message)> errorToast;
        // Without one the preview shows the cover or status instead of a player.
        bool withPlayer = true;
    };

    StoryboardDetailEditorModel(Scope& scope, Inputs inputs, QObject* parent = nullptr);
    ~StoryboardDetailEditorModel() override;

    QString storyboardId() const { return m_inputs.storyboard.id; }
    const WorkbenchV2Storyboard& storyboard() const { return m_inputs.storyboard; }
    QString title() const { return m_title; }
    bool hasDraft() const { return m_draft.has_value(); }
    const std::optional<StoryboardShotDraft>& draft() const { return m_draft; }
    QString preparingText() const { return QStringLiteral("正在准备分镜编辑"); }
    QObject* promptEditor() const { return m_promptEditor; }
    QString promptText() const;
    QString previewKind() const;
    StoryboardShotPlayerModel* player() const { return m_player; }
    QString coverUrl() const;
    bool generating() const;
    QString statusIcon() const;
    QColor statusColor() const;
    QStringList historyCovers() const;
    QString generateLabel() const;
    bool generateBusy() const;
    bool generateEnabled() const;
    bool submitting() const { return m_submitting; }
    StoryboardVideoConfigEditorModel* videoConfig() const { return m_videoConfig; }
    ShotVideoAction* action() const { return m_action; }
    // How many draft bootstraps ran.
    int bootstraps() const { return m_bootstraps; }

    // The title field's edit: stored in the draft at once (only when it differs from the draft's title).
    Q_INVOKABLE void editTitle(const QString& text);
    Q_INVOKABLE void generate();
    Q_INVOKABLE void close() { emit closeRequested(); }

signals:
    void titleChanged();
    void draftChanged();
    void footerChanged();
    void closeRequested();

private:
    static QCoro::Task<> runPress(QPointer<StoryboardDetailEditorModel> self, ShotVideoAction::Press press);
    void takeDraft(const std::optional<StoryboardShotDraft>& draft, bool published);
    void scheduleBootstrap();
    void bootstrap(const QString& storyboardId);
    void syncTitleFromDraft();
    void ensurePromptEditor();
    std::optional<qint64> projectId() const;
    qint64 controllerKey() const;

    Scope* m_scope;
    Inputs m_inputs;
    QString m_title;
    bool m_syncingTitle = false;
    bool m_submitting = false;
    bool m_watched = false;
    std::optional<StoryboardShotDraft> m_draft;
    QSet<QString> m_pendingDraftIds;
    int m_bootstraps = 0;
    ShotVideoAction* m_action = nullptr;
    StoryboardShotPlayerModel* m_player = nullptr;
    StoryboardVideoConfigEditorModel* m_videoConfig = nullptr;
    QObject* m_promptEditor = nullptr;
    Subscription m_draftWatch;
};

} // namespace mz
