#pragma once

// The asset detail dialog's state and actions: a working copy of one asset, the name and description inputs, the
// edited voice and reference image, the selection, the grids this dialog is regenerating or downloading, and every
// image action on the asset. Edits stay here until an image action carries them in the edited asset it sends. The
// views (wide and narrow) read the values below and call the actions; the opener feeds the project's task records
// and the two quotes in.
#include "AssetDetailCallbacks.h"
#include "AssetDetailValues.h"

#include "design/AppTextController.h"
#include "design/KeyedListModel.h"

#include "core/async/SharedFuture.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// The dialog's own state; the inputs' texts live in their controllers.
struct AssetDetailState {
    QString editedVoiceName;
    QString editedVoiceAvatarUrl;
    std::optional<qint64> editedVoiceId;
    int selectedPosition = -1;
    QString editedReferenceImageUrl;
    WorkbenchV2Asset workingAsset;
    QSet<int> regeneratingGrids;
    QSet<int> downloadingGrids;
    std::optional<QString> uploadError;
    bool historyExpanded = false;

    bool operator==(const AssetDetailState&) const = default;
};

class AssetDetailPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by openAssetDetailDialog")

    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString kind READ kindName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString assetId READ assetId NOTIFY changed)
    Q_PROPERTY(mz::AppTextController* nameInput READ nameInput CONSTANT)
    Q_PROPERTY(mz::AppTextController* descriptionInput READ descriptionInput CONSTANT)
    Q_PROPERTY(QString nameHint READ nameHint NOTIFY changed)
    Q_PROPERTY(int descriptionLimit READ descriptionLimit NOTIFY changed)
    Q_PROPERTY(int descriptionInputLimit READ descriptionInputLimit NOTIFY changed)
    Q_PROPERTY(QString descriptionCounter READ descriptionCounter NOTIFY changed)
    Q_PROPERTY(bool canPickVoice READ canPickVoice NOTIFY changed)
    Q_PROPERTY(QString voiceName READ voiceName NOTIFY changed)
    Q_PROPERTY(QString voiceAvatarUrl READ voiceAvatarUrl NOTIFY changed)
    Q_PROPERTY(QString referenceImageUrl READ referenceImageUrl NOTIFY changed)
    Q_PROPERTY(QString referenceLabel READ referenceLabel NOTIFY changed)
    // Whether a reference image can be picked (an uploader is offered), and the tile's text: its label, or why it
    // is off.
    Q_PROPERTY(bool canPickReference READ canPickReference NOTIFY changed)
    Q_PROPERTY(QString referenceCaption READ referenceCaption NOTIFY changed)
    Q_PROPERTY(QString uploadError READ uploadErrorText NOTIFY changed)
    Q_PROPERTY(QString generateLabel READ generateLabel NOTIFY changed)
    Q_PROPERTY(bool generateEnabled READ generateEnabled NOTIFY changed)
    Q_PROPERTY(QString regenerateLabel READ regenerateLabel NOTIFY changed)
    Q_PROPERTY(int selectedPosition READ validSelection NOTIFY changed)
    Q_PROPERTY(QString selectedUrl READ selectedUrl NOTIFY changed)
    Q_PROPERTY(bool historyExpanded READ historyExpanded NOTIFY changed)
    Q_PROPERTY(mz::KeyedListModel* slotTiles READ slotTiles CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* candidates READ candidates CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* historyTiles READ historyTiles CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* versionRows READ versionRows CONSTANT)
    Q_PROPERTY(mz::KeyedListModel* switcherAssets READ switcherAssets CONSTANT)
    Q_PROPERTY(QString candidateCountText READ candidateCountText NOTIFY changed)
    Q_PROPERTY(int heroGrid READ heroGrid NOTIFY changed)
    Q_PROPERTY(QString heroUrl READ heroUrl NOTIFY changed)
    Q_PROPERTY(QString heroThumbnailUrl READ heroThumbnailUrl NOTIFY changed)
    Q_PROPERTY(bool heroQueued READ heroQueued NOTIFY changed)
    Q_PROPERTY(bool heroRegenerating READ heroRegenerating NOTIFY changed)
    Q_PROPERTY(QString heroStatusLabel READ heroStatusLabel NOTIFY changed)
    Q_PROPERTY(bool heroRegenerateEnabled READ heroRegenerateEnabled NOTIFY changed)
    Q_PROPERTY(QString heroRegenerateTooltip READ heroRegenerateTooltip NOTIFY changed)
    Q_PROPERTY(QString workingName READ workingName NOTIFY changed)
    Q_PROPERTY(QString workingImageUrl READ workingImageUrl NOTIFY changed)
    Q_PROPERTY(QString workingThumbnailUrl READ workingThumbnailUrl NOTIFY changed)
    Q_PROPERTY(QString switcherCountText READ switcherCountText NOTIFY changed)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY changed)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY changed)
    Q_PROPERTY(QString confirmationLabel READ confirmationLabel NOTIFY changed)

public:
    // The grid-cell confirmation's texts.
    static const QString confirmTitle;
    static const QString confirmMessage;
    static const QString confirmLabel;
    // The texts of the question before an edited name or description is dropped.
    static const QString discardTitle;
    static const QString discardMessage;
    static const QString discardLabel;

    AssetDetailPanel(WorkbenchV2Asset asset, WorkbenchState workbenchState, AssetDetailCallbacks callbacks,
                     QObject* parent = nullptr);
    ~AssetDetailPanel() override;

    // The opener rebuilt the dialog: an asset of another id or kind is adopted (inputs reset), the same one changes
    // nothing of the working copy; the workbench state is taken either way.
    void reconfigure(const WorkbenchV2Asset& asset, const WorkbenchState& workbenchState);
    void setTaskRecords(const QList<WorkbenchAiTaskRecord>& tasks);
    // The selected slot's quote (regenerate label) and the main slot's quote ("生图").
    void setRegenerateQuote(const QuoteProviderState& quote);
    void setMainQuote(const QuoteProviderState& quote);
    std::optional<AssetImageQuoteKey> regenerateQuoteKey() const;
    std::optional<AssetImageQuoteKey> mainQuoteKey() const;
    // Whether a press of "生图" may spend now: a priced asset only with the price its label shows (a failed quote is
    // asked for again); one without a key to price has nothing to wait for.
    bool mainPressPriced();
    // Each slot's own regeneration price, for its tile's tooltip.
    void setSlotQuote(int position, const QuoteProviderState& quote);
    std::optional<AssetImageQuoteKey> slotQuoteKey(int position) const;

    // Values of this build.
    const AssetDetailState& state() const { return m_state; }
    const WorkbenchV2Asset& workingAsset() const { return m_state.workingAsset; }
    const WorkbenchState& workbenchState() const { return m_workbenchState; }
    QStringList slotUrls() const;
    QStringList historyUrls() const;
    QString selectedUrl() const;
    int validSelection() const;
    QSet<int> regeneratingGrids() const;
    QSet<int> queuedGrids() const;
    QList<WorkbenchV2Asset> sameKindAssets() const;
    AssetDetailInputs inputs() const;
    WorkbenchV2Asset editedAsset(const QString& mainImageUrl) const;

    // State changes of the actions.
    void applyInFull(const WorkbenchV2Asset& asset);
    void applyUpdate(const WorkbenchV2Asset& asset);
    void applyCover(const WorkbenchV2Asset& asset, int grid);
    void mergeRegeneration(const WorkbenchV2Asset& result);

    // The actions, each as the task a press starts (tests await them; the views' presses run them detached).
    QCoro::Task<> selectSlotTask(int position);
    QCoro::Task<> regenerateSlotTask(int position);
    QCoro::Task<> confirmSlotRegeneration(QStringList slotUrls, int position);
    QCoro::Task<> regenerateSlotImage(QStringList slotUrls, int position);
    QCoro::Task<> uploadSlotImage(int grid);
    QCoro::Task<> downloadSlotImage(int grid);
    QCoro::Task<> pickDetailReferenceImage();
    QCoro::Task<> restoreHistoryVersion(QString selectedUrl, qint64 imageId);
    QCoro::Task<> switchDetailAsset(WorkbenchV2Asset asset);
    void applyVoice(const VoiceOption& voice);

    bool isOpen() const { return m_open; }
    QString kindName() const;
    QString title() const;
    QString assetId() const { return m_state.workingAsset.id; }
    AppTextController* nameInput() const { return m_nameInput; }
    AppTextController* descriptionInput() const { return m_descriptionInput; }
    QString nameHint() const;
    int descriptionLimit() const;
    // What the description input lets typing reach: the limit, or the held text's length when that is longer.
    int descriptionInputLimit() const;
    QString descriptionCounter() const;
    bool canPickVoice() const;
    QString voiceName() const { return m_state.editedVoiceName; }
    QString voiceAvatarUrl() const { return m_state.editedVoiceAvatarUrl; }
    QString referenceImageUrl() const { return m_state.editedReferenceImageUrl; }
    QString referenceLabel() const;
    bool canPickReference() const { return bool(m_callbacks.onPickReferenceImage); }
    QString referenceCaption() const;
    QString uploadErrorText() const { return m_state.uploadError.value_or(QString()); }
    QString generateLabel() const;
    bool generateEnabled() const;
    QString regenerateLabel() const;
    bool historyExpanded() const { return m_state.historyExpanded; }
    KeyedListModel* slotTiles() const { return m_slotTiles; }
    KeyedListModel* candidates() const { return m_candidates; }
    KeyedListModel* historyTiles() const { return m_historyTiles; }
    KeyedListModel* versionRows() const { return m_versionRows; }
    KeyedListModel* switcherAssets() const { return m_switcherAssets; }
    QString candidateCountText() const;
    int heroGrid() const { return heroPosition() + 1; }
    QString heroUrl() const;
    QString heroThumbnailUrl() const;
    bool heroQueued() const;
    bool heroRegenerating() const;
    QString heroStatusLabel() const;
    bool heroRegenerateEnabled() const;
    QString heroRegenerateTooltip() const;
    QString workingName() const { return m_state.workingAsset.name; }
    QString workingImageUrl() const { return m_state.workingAsset.mainImageUrl; }
    QString workingThumbnailUrl() const { return m_state.workingAsset.thumbnailUrl; }
    QString switcherCountText() const;
    bool confirming() const { return m_confirmation.has_value(); }
    QString confirmationTitle() const { return m_confirmTexts.title; }
    QString confirmationMessage() const { return m_confirmTexts.message; }
    QString confirmationLabel() const { return m_confirmTexts.label; }
    // The name or the description differs from the shown asset's (nothing sends it but a generation).
    bool hasUnsavedEdits() const;

    // Presses of the views.
    Q_INVOKABLE void selectSlot(int position);
    Q_INVOKABLE void selectByUrl(const QString& url);
    Q_INVOKABLE void regenerateSlot(int position);
    Q_INVOKABLE void cancelQueuedSlot(int position);
    Q_INVOKABLE void uploadToSlot(int grid);
    Q_INVOKABLE void downloadSlot(int grid);
    Q_INVOKABLE void generate();
    Q_INVOKABLE void pickVoice();
    Q_INVOKABLE void pickReferenceImage();
    Q_INVOKABLE void restoreVersion(qint64 imageId);
    // Asks first when an edited name or description would be dropped.
    Q_INVOKABLE void switchAsset(const QString& assetId);
    Q_INVOKABLE void toggleHistory();
    Q_INVOKABLE void pickImageModel();
    // Escape: a shown confirmation is declined first, then the dialog closes as by its close button.
    Q_INVOKABLE void escape();
    Q_INVOKABLE void answerConfirmation(bool confirmed);
    // The close and back buttons: asks first when an edited name or description would be dropped.
    Q_INVOKABLE void requestClose();
    // Closes at once.
    Q_INVOKABLE void close();

signals:
    void changed();
    void openChanged();
    // The dialog's route is to close.
    void closeRequested();
    // A press of "生图" found its quote failed: the watch asks for it again.
    void mainQuoteRetryRequested();

private:
    void setState(AssetDetailState state);
    // Every list and value again; the history and switcher rows only when what they show changed.
    void rebuild();
    void rebuildHistory(const QString& selectedUrl);
    void rebuildSwitcher();
    void resetInputs(const WorkbenchV2Asset& asset);
    int heroPosition() const;
    bool regenerationAllowedAt(int position) const;
    struct ConfirmTexts {
        QString title;
        QString message;
        QString label;
    };
    QCoro::Task<bool> askConfirmation(ConfirmTexts texts);
    QCoro::Task<> closeAfterAsking();
    QCoro::Task<> switchAfterAsking(WorkbenchV2Asset asset);
    // The end of a slot's regeneration, when the panel still shows.
    static void endRegeneration(const QPointer<AssetDetailPanel>& panel, const QString& assetId, int grid);
    void showInfoToast(const QString& text) const;

    AssetDetailState m_state;
    WorkbenchState m_workbenchState;
    AssetDetailCallbacks m_callbacks;
    QList<WorkbenchAiTaskRecord> m_tasks;
    QuoteProviderState m_regenerateQuote;
    QHash<int, QuoteProviderState> m_slotQuotes;
    QuoteProviderState m_mainQuote;
    AppTextController* m_nameInput;
    AppTextController* m_descriptionInput;
    KeyedListModel* m_slotTiles;
    KeyedListModel* m_candidates;
    KeyedListModel* m_historyTiles;
    KeyedListModel* m_versionRows;
    KeyedListModel* m_switcherAssets;
    std::optional<SharedPromise<bool>> m_confirmation;
    ConfirmTexts m_confirmTexts;
    // What the history and switcher rows were last built from.
    struct HistoryInputs {
        QList<AssetHistoryEntry> entries;
        QStringList urls;
        QStringList thumbnails;
        std::optional<qint64> currentImageId;
        QString selectedUrl;
        bool operator==(const HistoryInputs&) const = default;
    };
    std::optional<HistoryInputs> m_historyShown;
    // The switcher's list and the id it marks current.
    std::optional<std::pair<QList<WorkbenchV2Asset>, QString>> m_switcherShown;
    // Counts the switches started, so that only the latest one is applied.
    quint64 m_switchSerial = 0;
    bool m_open = true;
};

} // namespace mz
