#pragma once

#include "core/async/CancelToken.h"
#include "core/network/HttpRequest.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/commit/WorkbenchPriceConfirmation.h"
#include "features/workbench/core/model/EpisodeDownloadRecords.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class WorkbenchController;
class WorkbenchQuoteRunner;
class WorkbenchStepPorts;
struct PricingOperationSession;

// The script step's commands of one controller (the step's controller behind it).
class WorkbenchScriptStepMember {
public:
    virtual ~WorkbenchScriptStepMember();
    // The quote is the page's current script-generation quote of these inputs, or null while it cannot be read.
    virtual QCoro::Task<WorkbenchCommandResult<>> generate(QString ideaText,
                                                           std::shared_ptr<const PricingOperationSession> quote,
                                                           QList<QVariantMap> referencedAssets) = 0;
    virtual WorkbenchCommandResult<> guard(const QString& scriptText) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<bool>> saveScript(QString text) = 0;
    // The last saved script text (hydration and the step switch set it).
    virtual void setLastSavedScriptText(const QString& text) = 0;
};

// Script regeneration and the copy choices of the current project (made on first call, closed with the
// controller).
class WorkbenchScriptRegenerationMember {
public:
    virtual ~WorkbenchScriptRegenerationMember();
    // The regeneration's price is named through `confirm` before anything is sent.
    virtual QCoro::Task<WorkbenchCommandResult<>> regenerate(QString prompt, WorkbenchPriceConfirmation confirm) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> selectScriptCopy(qint64 scriptCopyId) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> replicateScriptCopy(qint64 scriptCopyId) = 0;
    // The controller's teardown: a pending load applies nothing.
    virtual void stop() = 0;
};

// The uploaded script file of the first step.
class WorkbenchScriptFileMember {
public:
    virtual ~WorkbenchScriptFileMember();
    virtual QCoro::Task<WorkbenchCommandResult<>> upload(QByteArray bytes, QString fileName) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> remove() = 0;
};

// One downloadable image of an asset slot.
struct WorkbenchAssetImageFile {
    QByteArray bytes;
    QString contentType;
    // The service's proposed name (never a path to write to) and the extension of the media type ("jpg", "png").
    QString fileName;
    QString extension;
};

// The current script copy's assets and shots.
class WorkbenchAssetWorkspaceMember {
public:
    virtual ~WorkbenchAssetWorkspaceMember();
    virtual QCoro::Task<WorkbenchCommandResult<>> regenerateKind(WorkbenchAssetKind kind) = 0;
    // False when no queued task matched (nothing changed).
    virtual bool cancelQueuedImageGeneration(const WorkbenchV2Asset& asset) = 0;
    virtual bool cancelQueuedGridRegeneration(const WorkbenchV2Asset& asset, int gridIndex) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> deleteAsset(WorkbenchV2Asset asset) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> deleteShot(QString shotId) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> batchDeleteShots(QStringList shotIds) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> reorderShots(QString mutationKey, QString id,
                                                               QStringList orderedIds) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> addShot(QString mutationKey, QString firstId, QString secondId) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> updateShot(QString mutationKey, QVariantMap changes, QString firstId,
                                                             QString secondId) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> generateMainImage(WorkbenchV2Asset asset) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> setVideoReferenceImage(WorkbenchV2Asset asset, int imageIndex) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> regenerateAsset(WorkbenchV2Asset asset, int gridIndex) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> restoreImageVersion(WorkbenchV2Asset asset, int versionIndex) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> uploadAssetImage(WorkbenchV2Asset asset, int slotIndex,
                                                                   QString fileName, QByteArray bytes) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> createAssetAndGenerate(WorkbenchAssetKind kind, QString name,
                                                                         QString description,
                                                                         std::optional<QString> prompt) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> generateAssetsFromScript(WorkbenchOperation operation) = 0;
    // The slot's file through the asset image download service; none when it has no file.
    virtual QCoro::Task<std::optional<WorkbenchAssetImageFile>> downloadImage(WorkbenchV2Asset asset,
                                                                              int slotIndex) = 0;
};

// Style choices and the storyboard generation they lead to.
class WorkbenchStyleMember {
public:
    virtual ~WorkbenchStyleMember();
    // The primary target (true) or the next one; `outsideAssetsStep` is set when asked from another step than
    // assets (always false for the next target).
    virtual QCoro::Task<WorkbenchCommandResult<>> submitStoryboardGenerationTask(bool primaryTarget,
                                                                                 bool outsideAssetsStep) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> deleteStyle(QString styleId) = 0;
    // A custom style (name 1-6, prompt 1-1000 characters), with a generated reference image unless one is given or
    // generation is off; the notice tells the outcome.
    virtual QCoro::Task<WorkbenchCommandResult<>> createCustomStyle(QString name, QString prompt,
                                                                    bool generateReferenceImage,
                                                                    std::optional<qint64> imageModelId,
                                                                    std::optional<QString> referenceImageUrl) = 0;
};

// Storyboard-step changes applied to the projection as command updates.
class WorkbenchStoryboardProjectionMember {
public:
    virtual ~WorkbenchStoryboardProjectionMember();
    virtual WorkbenchCommandResult<> selectAspectRatio(const WorkbenchOperation& operation, const QString& ratio) = 0;
    // Makes the style the selected one and says so in the notice ("已选择" and its name).
    virtual WorkbenchCommandResult<> applySelectedStyle(const WorkbenchOperation& operation,
                                                        const SelectedStyle& style) = 0;
};

// The storyboards of the current copy.
class WorkbenchStoryboardMember {
public:
    virtual ~WorkbenchStoryboardMember();
    virtual bool cancelQueuedRegeneration(const QString& storyboardKey) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> deleteStoryboard(WorkbenchV2Storyboard storyboard) = 0;
};

// Export and download of the preview step.
class WorkbenchExportMember {
public:
    virtual ~WorkbenchExportMember();
    // Without a submission: the state's options, priced by their current quote.
    virtual QCoro::Task<WorkbenchCommandResult<>> exportEpisodes(std::optional<ExportSubmission> submission) = 0;
    // The state's export options follow the dialog's selection: every option of that episode number, or all.
    virtual void setEpisodeSelected(int episodeNo, bool selected) = 0;
    virtual void setAllEpisodesSelected(bool selected) = 0;
    // An export batch the service still runs for the project (after leaving it or a restart) is shown and watched
    // again; nothing when none runs.
    virtual QCoro::Task<> resumeActiveExport() = 0;
    // Streams the video of a download token into the path (the whole video or nothing); throws on failure.
    virtual QCoro::Task<> downloadByToken(QString downloadToken, QString path, ProgressCallback onProgress,
                                          CancelToken cancellation) = 0;
    // The download tokens of the current copy's episodes (pending ones waited for); throws on failure.
    virtual QCoro::Task<QList<EpisodeDownloadResult>>
    batchDownload(QString clientMutationId, QList<EpisodeDownloadItem> items, QString quality = {}) = 0;
    // Whether and why each episode of the current copy can be downloaded; throws on failure.
    virtual QCoro::Task<EpisodeDownloadList> episodeDownloadList() = 0;
};

// The preview step's commands.
class WorkbenchPreviewCommandsMember {
public:
    virtual ~WorkbenchPreviewCommandsMember();
    virtual QCoro::Task<WorkbenchCommandResult<>> reloadCurrentEpisode(QList<WorkbenchV2Storyboard> storyboards) = 0;
    virtual QCoro::Task<WorkbenchCommandResult<>> selectEpisode(qint64 episodeId) = 0;
};

// Makes the controller's members that belong to the step features and the AI operations. Each maker is called at
// most once per controller, with the members it needs already built (read them from the controller). The page
// composition provides the real one; without it every maker gives null and the controller's readers say so.
class WorkbenchStepMemberFactory {
public:
    virtual ~WorkbenchStepMemberFactory();
    virtual std::shared_ptr<WorkbenchQuoteRunner> makeQuoteRunner(WorkbenchController& controller, Scope& scope) = 0;
    virtual std::shared_ptr<WorkbenchScriptStepMember> makeScriptStep(WorkbenchController& controller,
                                                                      Scope& scope) = 0;
    virtual std::shared_ptr<WorkbenchScriptRegenerationMember> makeRegeneration(WorkbenchController& controller,
                                                                                Scope& scope) = 0;
    virtual std::shared_ptr<WorkbenchScriptFileMember> makeScriptFile(WorkbenchController& controller,
                                                                      Scope& scope) = 0;
    virtual std::shared_ptr<WorkbenchExportMember> makeExport(WorkbenchController& controller, Scope& scope) = 0;
    virtual std::shared_ptr<WorkbenchStoryboardMember> makeStoryboard(WorkbenchController& controller,
                                                                      Scope& scope) = 0;
    virtual std::shared_ptr<WorkbenchPreviewCommandsMember> makePreviewCommands(WorkbenchController& controller,
                                                                                Scope& scope) = 0;
    virtual std::shared_ptr<WorkbenchStoryboardProjectionMember>
    makeStoryboardProjection(WorkbenchController& controller, Scope& scope) = 0;
    virtual std::shared_ptr<WorkbenchAssetWorkspaceMember> makeAssetWorkspace(WorkbenchController& controller,
                                                                              Scope& scope) = 0;
    virtual std::shared_ptr<WorkbenchStyleMember> makeStyle(WorkbenchController& controller, Scope& scope) = 0;
    // The step data and hooks the step switch and hydration reach (IdleWorkbenchStepPorts when null).
    virtual std::shared_ptr<WorkbenchStepPorts> makeStepPorts(WorkbenchController& controller, Scope& scope) = 0;
};

// Null: no step members (the readers throw StateError naming the member).
extern const Provider<std::shared_ptr<WorkbenchStepMemberFactory>> workbenchStepMemberFactoryProvider;

} // namespace mz
