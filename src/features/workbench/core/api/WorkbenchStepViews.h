#pragma once

#include "core/async/CancelToken.h"
#include "features/workbench/core/api/ScriptStepBundle.h"
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchPriceConfirmation.h"
#include "features/workbench/core/model/EpisodeDownloadRecords.h"
#include "features/workbench/core/model/WorkbenchState.h"
#include "features/workbench/core/project/ModelOptions.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

class QObject;

namespace mz {

// What the assets screen shows.
struct AssetsStepViewData {
    WorkbenchBusy busy = WorkbenchBusy::none;
    bool assetRegenerating = false;
    std::optional<WorkbenchBlockingTask> blockingTask;
    std::optional<qint64> projectId;
    std::optional<qint64> currentScriptCopyId;
    QList<WorkbenchV2Asset> scenes;
    QList<WorkbenchV2Asset> characters;
    QList<WorkbenchV2Asset> props;
    // The larger of the stored count and the list's length.
    int sceneCount = 0;
    int characterCount = 0;
    int propCount = 0;
    QSet<QString> imageGeneratingIds;
    QSet<QString> imageQueuedIds;
    QList<WorkbenchV2ScriptEpisode> episodes;
    QList<WorkbenchV2ScriptCopySummary> scriptCopies;
    QList<WorkbenchScriptConversation> scriptConversations;
    // The state's script lock, or storyboards already generated.
    bool scriptLocked = false;
    QString brief;
    QString outline;
    std::optional<QString> narratorVoiceDescription;
    // The regeneration-prompt draft of the current copy, else the state's idea.
    QString promptText;
    QList<QVariantMap> promptReferences;
    // The project's style; the label names it from the state alone (the id when the state has no name for it).
    std::optional<qint64> styleId;
    QString styleLabel;
    QString imageModelLabel;
    QString videoModelLabel;
    QString ratioLabel;
    QString resolutionLabel;
    std::optional<qint64> imageModelId;
    std::optional<qint64> videoModelId;
    int videoDuration = 0;
    QList<WorkbenchModelOption> imageModels;
    QList<WorkbenchModelOption> videoModels;
    // The model catalogue is still on its way: the chips show that, not the raw model ids or "no model".
    bool modelOptionsLoading = false;
    // The busy marker is `assets`, else the asset-regeneration flag: the one-click buttons do not act.
    bool assetsBusy = false;
    // The summary of the current copy id, else the first summary marked current.
    std::optional<WorkbenchV2ScriptCopySummary> currentCopy;
    // The copy marked current in the list (the header pill's copy number), none when none is marked.
    std::optional<int> markedCopyNo;
    // A project, a current copy that is not locked, and the step not locked: the kinds' batch quotes are watched.
    bool kindQuotesEnabled = false;
    // A project and a current copy while the step is not locked: the footer's storyboard quote is watched.
    bool footerQuoteEnabled = false;

    bool operator==(const AssetsStepViewData&) const = default;
};

// What the storyboard screen shows.
struct StoryboardStepViewData {
    QList<WorkbenchV2Storyboard> storyboards;
    WorkbenchBusy busy = WorkbenchBusy::none;
    // While a storyboard generation runs: how many storyboards the copy's shots make (none when unknown).
    std::optional<int> expectedStoryboardCount;
    std::optional<qint64> storyboardTaskId;
    std::optional<qint64> projectId;
    std::optional<qint64> currentScriptCopyId;
    std::optional<qint64> scriptVersion;
    // The copy's storyboards were generated once (a generation then prices as a retry).
    bool storyboardGenerated = false;
    QList<SelectedStyle> customStyles;
    QString aspectRatio;
    std::optional<SelectedStyle> selectedStyle;
    // The selected style's id when it reads as an integer above 0.
    std::optional<qint64> selectedStyleId;
    QList<WorkbenchV2Asset> scenes;
    QList<WorkbenchV2Asset> characters;
    QList<WorkbenchV2Asset> props;
    bool storyboardDataLoading = true;
    bool storyboardDataFailed = false;

    bool operator==(const StoryboardStepViewData&) const = default;
};

// What the preview screen shows.
struct PreviewStepViewData {
    std::optional<qint64> projectId;
    std::optional<qint64> currentScriptCopyId;
    QString projectTitle;
    QList<WorkbenchV2Storyboard> storyboards;
    std::optional<WorkbenchExportOption> selectedExport;
    bool exporting = false;
    bool exportCompleted = false;
    WorkbenchPreviewState previewState;
    // The state's preview episodes with the preview's episode marked as selected.
    QList<ExportEpisodeOption> episodes;

    bool operator==(const PreviewStepViewData&) const = default;
};

// The asset cards and reference lists of the assets and storyboard screens. Callbacks read the page's controller
// when they run; one that is not set does nothing.
struct AssetReferenceCallbacks {
    // Opens the asset detail dialog of the asset over the context item.
    std::function<void(QObject* dialogContext, const WorkbenchV2Asset& asset)> forward;
    std::function<void(std::function<void()> action)> runAction;
    std::function<void(const WorkbenchV2Asset& asset)> generateMainImage;
    std::function<void(const WorkbenchV2Asset& asset, int imageIndex)> setVideoReferenceImage;
    std::function<void(const WorkbenchV2Asset& asset, int gridIndex)> regenerateAsset;
    std::function<void(const WorkbenchV2Asset& asset, int gridIndex)> cancelQueuedGridRegeneration;
    std::function<void(const WorkbenchV2Asset& asset, int versionIndex)> restoreImageVersion;
    // Always nothing: no image upload hook in this configuration.
    std::function<QCoro::Task<std::optional<QString>>(QString fileName, QByteArray bytes, QString bucket)>
        uploadReferenceImage;
    std::function<void(const WorkbenchV2Asset& asset, int slotIndex, const QString& fileName, const QByteArray& bytes)>
        uploadAssetImage;
    // The saved path, or none when the user cancelled.
    std::function<QCoro::Task<std::optional<QString>>(WorkbenchV2Asset asset, int slotIndex)> downloadAssetImage;
    std::function<void(QObject* dialogContext)> openImageModelPicker;
    std::function<void(WorkbenchAssetKind kind, const QString& name, const QString& description,
                       const std::optional<QString>& prompt)>
        createAssetAndGenerate;
};

struct AssetsStepActions {
    std::function<void(WorkbenchAssetKind kind)> regenerateKind;
    std::function<void(const WorkbenchV2Asset& asset)> cancelQueuedImageGeneration;
    std::function<void(const WorkbenchV2Asset& asset)> deleteAsset;
    // The shot commands answer their result; an AppFailure answers failed with its text for the user.
    std::function<QCoro::Task<WorkbenchCommandResult<>>(const QString& shotId)> deleteShot;
    std::function<QCoro::Task<WorkbenchCommandResult<>>(const QStringList& shotIds)> batchDeleteShots;
    std::function<QCoro::Task<WorkbenchCommandResult<>>(const QString& id, const QStringList& orderedIds)> reorderShots;
    std::function<QCoro::Task<WorkbenchCommandResult<>>(const QString& firstId, const QString& secondId)> addShot;
    std::function<QCoro::Task<WorkbenchCommandResult<>>(const QVariantMap& changes, const QString& firstId,
                                                        const QString& secondId)>
        updateShot;
    std::function<void(const QString& text, const QList<QVariantMap>& references)> editRegenerationPrompt;
    // The price is named through `confirm` before the regeneration spends it.
    std::function<void(const QString& promptText, WorkbenchPriceConfirmation confirm)> regenerateScript;
    std::function<void(qint64 scriptCopyId)> selectScriptCopy;
    std::function<void(qint64 scriptCopyId)> replicateScriptCopy;
    std::function<void(QObject* dialogContext)> openStylePicker;
    std::function<void(const QString& fileName, const QByteArray& bytes)> createProjectFromUpload;
    std::function<void(const QString& modelId)> selectImageModel;
    std::function<void(const ScriptVideoSettings& settings)> selectVideoSettings;
    std::function<void()> generateStoryboards;
    // The same two commands answering their result (the confirmation and the next action wait for it).
    std::function<QCoro::Task<WorkbenchCommandResult<>>(WorkbenchAssetKind kind)> regenerateKindCommand;
    std::function<QCoro::Task<WorkbenchCommandResult<>>()> generateStoryboardsCommand;
};

// What the storyboard step's dialogs are given.
struct StoryboardActions {
    std::function<void(std::function<QCoro::Task<WorkbenchCommandResult<>>()> command)> runWithResultToast;
    std::function<void(std::function<void()> action)> run;
    std::function<void(const SelectedStyle& style)> applySelectedStyle;
    std::function<void(const QString& styleId)> deleteStyle;
};

struct StoryboardStepActions {
    std::function<void(const QString& ratio)> setAspectRatio;
    std::function<void(const SelectedStyle& style)> applySelectedStyle;
    std::function<void()> reloadStoryboardData;
    std::function<void()> generateStoryboards;
    std::function<void(const QString& storyboardKey)> cancelQueuedRegeneration;
    std::function<void(const WorkbenchV2Storyboard& storyboard)> deleteStoryboard;
};

struct PreviewStepActions {
    std::function<void(const QList<WorkbenchV2Storyboard>& storyboards)> reloadPreview;
    std::function<void(qint64 episodeId)> selectPreviewEpisode;
};

struct PreviewExportActions {
    std::function<void(const WorkbenchExportOption& option)> selectExportOption;
    std::function<void(bool selected)> selectAllExportEpisodes;
    // Every option of that episode number.
    std::function<void(int episodeNo, bool selected)> selectExportEpisode;
    // The state's options at their current quote, its result toasted.
    std::function<void()> exportEpisodes;
    // The export dialog's confirm: its result goes through the page's result toast, and is answered too.
    std::function<QCoro::Task<WorkbenchCommandResult<>>(ExportSubmission submission)> submitExport;
    // The copy's episodes and whether each can be downloaded; throws on failure.
    std::function<QCoro::Task<EpisodeDownloadList>()> episodeDownloadList;
    // Saves the chosen episodes, each where the user picks, one after the other; never throws (its end is toasted).
    std::function<QCoro::Task<EpisodeDownloadSummary>(QList<EpisodeDownloadEntry> entries, QObject* dialogContext,
                                                      std::function<void(EpisodeDownloadProgress)> onProgress,
                                                      CancelToken cancellation)>
        saveEpisodeDownloads;
};

struct AssetsStepBundle {
    AssetsStepViewData view;
    AssetsStepActions actions;
    AssetReferenceCallbacks references;
};

struct StoryboardStepBundle {
    StoryboardStepViewData view;
    StoryboardStepActions actions;
    StoryboardActions storyboardActions;
};

struct PreviewStepBundle {
    PreviewStepViewData view;
    PreviewStepActions actions;
    PreviewExportActions exportActions;
};

// The bundle of the one step the page shows.
using WorkbenchStepBundle = std::variant<ScriptStepBundle, AssetsStepBundle, StoryboardStepBundle, PreviewStepBundle>;

} // namespace mz
