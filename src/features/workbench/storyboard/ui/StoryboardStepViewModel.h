#pragma once

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"
#include "design/KeyedListModel.h"
#include "features/workbench/core/api/WorkbenchStepViews.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/storyboard/controller/StoryboardStepActionSet.h"
#include "features/workbench/storyboard/ui/StoryboardBoardModel.h"
#include "features/workbench/storyboard/ui/StoryboardEditorOpener.h"
#include "features/workbench/storyboard/ui/StoryboardShotPlayerModel.h"
#include "features/workbench/storyboard/ui/StoryboardStepPort.h"
#include "features/workbench/storyboard/ui/voice/VoiceSubtitleEditorModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace mz {

class PromptEditorController;
class ShotVideoAction;
class StoryboardDetailEditorModel;
class StoryboardMobileSettingsModel;
class TimerSource;

// The storyboard step's screen state: the layout switch at 600 px, the desktop workspace (prompt panel width
// table, the target and pin choice with its latest-wins detail fetch and quote warm-up, the production board) and
// the narrow workspace (header, quick settings, focused card, episode rail, footer and settings sheet), with the
// dialogs the step's actions open. Every press goes through one action set; QML only lays it out.
class StoryboardStepViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the step host")
    Q_MOC_INCLUDE("features/workbench/widgets/settings/StoryboardMobileSettingsModel.h")
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(qreal promptPanelWidth READ promptPanelWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal paneGap READ paneGap NOTIFY layoutChanged)
    Q_PROPERTY(mz::StoryboardBoardModel* board READ board CONSTANT)
    Q_PROPERTY(QString currentTargetId READ currentTargetId NOTIFY changed)
    Q_PROPERTY(QString pinnedId READ pinnedId NOTIFY changed)
    Q_PROPERTY(bool hasTargetDetail READ hasTargetDetail NOTIFY changed)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY changed)
    Q_PROPERTY(QString panelPrompt READ panelPrompt NOTIFY changed)
    Q_PROPERTY(bool panelPromptRich READ panelPromptRich NOTIFY changed)
    Q_PROPERTY(bool panelGenerateBusy READ panelGenerateBusy NOTIFY changed)
    Q_PROPERTY(bool panelGenerateEnabled READ panelGenerateEnabled NOTIFY changed)
    Q_PROPERTY(QString panelGenerateTooltip READ panelGenerateTooltip NOTIFY changed)
    Q_PROPERTY(bool dataLoading READ dataLoading NOTIFY changed)
    Q_PROPERTY(bool dataFailed READ dataFailed NOTIFY changed)
    // Narrow workspace.
    Q_PROPERTY(QString aspectRatioLabel READ aspectRatioLabel NOTIFY changed)
    Q_PROPERTY(QString styleLabel READ styleLabel NOTIFY changed)
    Q_PROPERTY(bool hasFocused READ hasFocused NOTIFY changed)
    Q_PROPERTY(QString focusedId READ focusedId NOTIFY changed)
    Q_PROPERTY(QString focusedTitle READ focusedTitle NOTIFY changed)
    Q_PROPERTY(QString focusedCamera READ focusedCamera NOTIFY changed)
    Q_PROPERTY(QString focusedShotLabel READ focusedShotLabel NOTIFY changed)
    Q_PROPERTY(QString focusedStatusLabel READ focusedStatusLabel NOTIFY changed)
    Q_PROPERTY(QColor focusedStatusColor READ focusedStatusColor NOTIFY changed)
    Q_PROPERTY(QString focusedCoverUrl READ focusedCoverUrl NOTIFY changed)
    Q_PROPERTY(QString focusedThumbnailUrl READ focusedThumbnailUrl NOTIFY changed)
    Q_PROPERTY(bool focusedHasVideo READ focusedHasVideo NOTIFY changed)
    // The narrow card's inline player of the focused shot's video (null without a video or on the wide layout).
    Q_PROPERTY(QObject* focusedPlayer READ focusedPlayerObject NOTIFY focusedPlayerChanged)
    Q_PROPERTY(bool focusedBusy READ focusedBusy NOTIFY changed)
    Q_PROPERTY(bool focusedCancellable READ focusedCancellable NOTIFY changed)
    Q_PROPERTY(QString railTitle READ railTitle NOTIFY changed)
    // The rail's "生成下一集" with the next episode's price; shown once the copy and its version are known.
    Q_PROPERTY(bool showNextEpisode READ showNextEpisode NOTIFY changed)
    Q_PROPERTY(QString nextEpisodeLabel READ nextEpisodeLabel NOTIFY changed)
    Q_PROPERTY(bool nextEpisodeEnabled READ nextEpisodeEnabled NOTIFY changed)
    // Rows keyed by storyboard id: storyboardId, shotLabel, coverUrl, thumbnailUrl, focused, accessibleName.
    Q_PROPERTY(mz::KeyedListModel* rail READ rail CONSTANT)
    Q_PROPERTY(bool settingsOpen READ settingsOpen NOTIFY dialogsChanged)
    Q_PROPERTY(mz::StoryboardMobileSettingsModel* settings READ settings CONSTANT)
    // Dialogs.
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY dialogsChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY dialogsChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY dialogsChanged)
    Q_PROPERTY(QString confirmCancelText READ confirmCancelText NOTIFY dialogsChanged)
    Q_PROPERTY(QString confirmConfirmText READ confirmConfirmText NOTIFY dialogsChanged)
    // A deletion's question is destructive; a paid generation's names its price.
    Q_PROPERTY(bool confirmDestructive READ confirmDestructive NOTIFY dialogsChanged)
    Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY dialogsChanged)
    Q_PROPERTY(QString detailTitle READ detailTitle NOTIFY dialogsChanged)
    Q_PROPERTY(QString detailPrompt READ detailPrompt NOTIFY dialogsChanged)
    Q_PROPERTY(bool detailPromptRich READ detailPromptRich NOTIFY dialogsChanged)
    Q_PROPERTY(QString detailCoverUrl READ detailCoverUrl NOTIFY dialogsChanged)
    Q_PROPERTY(bool voiceOpen READ voiceOpen NOTIFY dialogsChanged)
    Q_PROPERTY(mz::VoiceSubtitleEditorModel* voiceEditor READ voiceEditor NOTIFY dialogsChanged)
    // The open detail's editor (null without a scope to price in).
    Q_PROPERTY(QObject* detailEditor READ detailEditorObject NOTIFY dialogsChanged)
    // A detail asked for is loading (its dialog shows the loading frame).
    Q_PROPERTY(bool detailLoading READ detailLoading NOTIFY dialogsChanged)
    // The desktop panel's prompt editor (none without a scope).
    Q_PROPERTY(QObject* promptEditor READ promptEditorObject NOTIFY promptEditorChanged)

public:
    explicit StoryboardStepViewModel(QObject* parent = nullptr);
    ~StoryboardStepViewModel() override;

    void setInputs(const StoryboardStepViewData& view, const QList<WorkbenchAiTaskRecord>& tasks,
                   StoryboardStepPort port);
    // Where the screen's toasts open.
    void setToastContext(QObject* context) { m_toastContext = context; }

    qreal width() const { return m_width; }
    void setWidth(qreal width);
    bool wide() const { return isStoryboardWideWidth(m_width); }
    qreal promptPanelWidth() const { return storyboardPromptPanelWidth(m_width); }
    qreal paneGap() const { return storyboardPaneGap(m_width); }
    StoryboardBoardModel* board() const { return m_board; }

    QString currentTargetId() const;
    QString pinnedId() const { return m_pinnedId.value_or(QString()); }
    std::optional<WorkbenchV2Storyboard> targetDetail() const;
    std::optional<WorkbenchV2Storyboard> pinnedDetail() const;
    bool hasTargetDetail() const { return targetDetail().has_value(); }
    QString panelTitle() const;
    QString panelPrompt() const;
    bool panelPromptRich() const;
    bool panelGenerateBusy() const;
    bool panelGenerateEnabled() const;
    QString panelGenerateTooltip() const;
    bool dataLoading() const { return m_view.storyboardDataLoading && m_view.storyboards.isEmpty(); }
    bool dataFailed() const { return m_view.storyboardDataFailed; }

    QString aspectRatioLabel() const { return m_view.aspectRatio; }
    QString styleLabel() const;
    bool hasFocused() const { return m_focused.has_value(); }
    QString focusedId() const { return m_focused ? m_focused->id : QString(); }
    QString focusedTitle() const { return m_focused ? m_focused->title : QString(); }
    QString focusedCamera() const;
    QString focusedShotLabel() const;
    QString focusedStatusLabel() const;
    QColor focusedStatusColor() const;
    QString focusedCoverUrl() const;
    QString focusedThumbnailUrl() const;
    bool focusedHasVideo() const;
    StoryboardShotPlayerModel* focusedPlayer() const { return m_focusedPlayer; }
    QObject* focusedPlayerObject() const;
    // Where the inline player loads its video from; by default the port's scope.
    void setPlayerServices(VideoPathResolver resolve, VideoControllerCreate create, TimerSource& timers);
    bool focusedBusy() const;
    bool focusedCancellable() const;
    QString railTitle() const;
    bool showNextEpisode() const;
    QString nextEpisodeLabel() const;
    bool nextEpisodeEnabled() const;
    KeyedListModel* rail() const { return m_rail; }
    bool settingsOpen() const { return m_settingsOpen; }
    StoryboardMobileSettingsModel* settings() const { return m_settings; }

    bool confirmOpen() const { return m_confirmation.has_value(); }
    QString confirmTitle() const { return m_confirmation ? m_confirmation->title : QString(); }
    QString confirmMessage() const { return m_confirmation ? m_confirmation->message : QString(); }
    QString confirmCancelText() const { return m_confirmation ? m_confirmation->cancelText : QString(); }
    QString confirmConfirmText() const { return m_confirmation ? m_confirmation->confirmText : QString(); }
    bool confirmDestructive() const { return !m_confirmation || m_confirmation->destructive; }
    bool detailOpen() const { return m_editors->detailOpen(); }
    QString detailTitle() const;
    QString detailPrompt() const;
    bool detailPromptRich() const;
    QString detailCoverUrl() const;
    bool voiceOpen() const { return m_editors->voiceEditor() != nullptr; }
    VoiceSubtitleEditorModel* voiceEditor() const { return m_editors->voiceEditor(); }
    QObject* detailEditorObject() const;
    bool detailLoading() const { return m_editors->detailLoading(); }
    StoryboardDetailEditorModel* detailEditor() const;
    QObject* promptEditorObject() const;
    PromptEditorController* promptEditor() const { return m_promptEditor; }

    const StoryboardStepActionSet& actions() const { return m_actions; }
    // The storyboards the board and the rail show (placeholders first), with the client's own regenerations laid
    // over them.
    const QList<WorkbenchV2Storyboard>& displayList() const { return m_display; }

    // Columns of a card grid offered `width`.
    Q_INVOKABLE int gridColumns(qreal width, bool compact) const { return storyboardGridColumns(width, compact); }
    // Desktop choice: the target (and, pinned, the prompt panel's pin); the newest choice's detail wins.
    Q_INVOKABLE void select(const QString& storyboardId);
    Q_INVOKABLE void selectAndPin(const QString& storyboardId);
    Q_INVOKABLE void openDetail(const QString& storyboardId);
    Q_INVOKABLE void requestDelete(const QString& storyboardId);
    Q_INVOKABLE void answerConfirm(bool confirmed);
    // The card's generate pill and the prompt panel's button: a second press while the first runs does nothing.
    Q_INVOKABLE void generate(const QString& storyboardId);
    Q_INVOKABLE void generateTarget();
    Q_INVOKABLE void cancelQueue(const QString& storyboardId);
    Q_INVOKABLE void goToPreview();
    Q_INVOKABLE void goToAssets();
    Q_INVOKABLE void openStyleGallery();
    Q_INVOKABLE void generateStoryboards();
    Q_INVOKABLE void reloadData();
    // Narrow workspace.
    Q_INVOKABLE void focus(const QString& storyboardId);
    Q_INVOKABLE void editFocused();
    Q_INVOKABLE void openVoiceForFocused();
    Q_INVOKABLE void regenerateFocused();
    Q_INVOKABLE void cancelSelectedShotTask();
    Q_INVOKABLE void generateNextEpisode();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void closeSettings();
    Q_INVOKABLE void closeDetail();
    Q_INVOKABLE void closeVoice();
    // Escape: closes the topmost dialog; false when none was open.
    Q_INVOKABLE bool closeTopDialog();

    // How many presses reached the action set's generate (for the tests of the press guard).
    int generateRuns() const { return m_generateRuns; }

signals:
    void layoutChanged();
    void changed();
    void dialogsChanged();
    void promptEditorChanged();
    void focusedPlayerChanged();

private:
    static QCoro::Task<> loadSelectedStoryboardDetail(QPointer<StoryboardStepViewModel> self,
                                                      WorkbenchV2Storyboard storyboard);
    static QCoro::Task<> runMarkedGenerateAction(QPointer<StoryboardStepViewModel> self, QString mark,
                                                 std::function<QCoro::Task<WorkbenchCommandResult<>>()> action);
    static QCoro::Task<WorkbenchCommandResult<>>
    runPanelGenerate(QPointer<StoryboardStepViewModel> self, WorkbenchV2Storyboard storyboard,
                     std::optional<StoryboardVideoGenerationRequest> request);
    static QCoro::Task<> deleteWithMark(QPointer<StoryboardStepViewModel> self, WorkbenchV2Storyboard storyboard);
    static QCoro::Task<bool> awaitConfirmation(QPointer<StoryboardStepViewModel> self,
                                               StoryboardConfirmation confirmation);

    void choose(const QString& storyboardId, bool pin);
    std::optional<WorkbenchV2Storyboard> findShown(const QString& storyboardId) const;
    QSet<QString> cancelGenerationIds() const;
    void rebuildActions();
    void followTargetAction();
    void onTargetActionChanged();
    void pressWhenPriced();
    static QCoro::Task<> confirmPricedGenerate(QPointer<StoryboardStepViewModel> self, WorkbenchV2Storyboard target,
                                               QString points);
    static QCoro::Task<> confirmStoryboardGeneration(QPointer<StoryboardStepViewModel> self,
                                                     StoryboardGenerationQuoteKey key);
    void publish();
    void syncPromptEditor();
    void publishBoard();
    void publishMobile();
    void followFocusedVideo();
    void followNextEpisodeQuote();
    std::optional<StoryboardGenerationQuoteKey> nextEpisodeQuoteKey() const;
    void toast(AppFeedbackTone tone, const QString& message);
    void runCommand(std::function<QCoro::Task<WorkbenchCommandResult<>>()> command);

    qreal m_width = 1280;
    StoryboardStepViewData m_view;
    QList<WorkbenchAiTaskRecord> m_tasks;
    StoryboardStepPort m_port;
    StoryboardStepActionSet m_actions;
    QList<WorkbenchV2Storyboard> m_effective;
    QList<WorkbenchV2Storyboard> m_placeholders;
    QList<WorkbenchV2Storyboard> m_display;
    QSet<QString> m_active;
    QHash<QString, QString> m_queued;
    // Desktop workspace.
    std::optional<QString> m_targetId;
    std::optional<QString> m_pinnedId;
    std::optional<WorkbenchV2Storyboard> m_loadedTarget;
    // The chosen storyboard's detail could not be had: a press of its 生视频 asks for it again.
    bool m_targetLoadFailed = false;
    ShotVideoAction* m_targetAction = nullptr;
    std::pair<WorkbenchV2Storyboard, qint64> m_targetActionFor;
    QSet<QString> m_deleting;
    QSet<QString> m_submitting;
    // A card's 生视频 pressed before its storyboard was priced: submitted once the choice's price is known.
    std::optional<QString> m_generateWhenPriced;
    int m_generateRuns = 0;
    // Narrow workspace.
    std::optional<QString> m_focusedId;
    std::optional<WorkbenchV2Storyboard> m_focused;
    bool m_settingsOpen = false;
    QPointer<StoryboardShotPlayerModel> m_focusedPlayer;
    std::optional<StoryboardGenerationQuoteKey> m_nextKey;
    Subscription m_nextSubscription;
    QuoteProviderState m_nextQuote;
    bool m_nextRunning = false;
    VideoPathResolver m_playerResolve;
    VideoControllerCreate m_playerCreate;
    TimerSource* m_playerTimers = nullptr;
    // Dialogs.
    std::optional<StoryboardConfirmation> m_confirmation;
    // The empty card's generation is being priced for its confirmation.
    bool m_confirmingStoryboards = false;
    std::optional<SharedPromise<bool>> m_confirmAnswer;
    QPointer<QObject> m_toastContext;
    StoryboardBoardModel* m_board;
    KeyedListModel* m_rail;
    StoryboardMobileSettingsModel* m_settings;
    // The detail and voice dialogs the step's actions open.
    StoryboardEditorOpener* m_editors;
    PromptEditorController* m_promptEditor = nullptr;
};

} // namespace mz
