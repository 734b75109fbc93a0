#pragma once

#include "PageCommandPresenter.h"

#include "features/workbench/core/api/WorkbenchStepViews.h"
#include "features/workbench/core/controller/WorkbenchStepNavigator.h"
#include "features/workbench/core/session/WorkbenchRuntimeScope.h"
#include "features/workbench/operations/model/PricingOperationSession.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

class DraftTextController;
class Scope;
class WorkbenchController;
class WorkbenchDraftAutosave;
class WorkbenchDraftRegistry;

// What the page gives its actions when it builds its body.
struct WorkbenchPageInputs {
    // The page's handle on the dependency scope; it outlives the page.
    Scope* scope = nullptr;
    // The page's route project id (none or 0 for a draft).
    std::function<std::optional<qint64>()> projectId;
    std::shared_ptr<WorkbenchDraftAutosave> draftAutosave;
    std::shared_ptr<PageCommandPresenter> presenter;
    // The page's step navigation.
    std::function<QCoro::Task<WorkbenchStepSwitch>(WorkbenchStep step)> goToStep;
    // Leaves for a location of the app ("/mv-maker?project-id=<id>").
    std::function<void(const QString& location)> navigate;
    // Whether the page is still mounted.
    std::function<bool()> isMounted;
    // The item the page's own dialogs open over.
    QPointer<QObject> dialogContext;
    // The two text fields of the script screen; the page owns them.
    DraftTextController* ideaField = nullptr;
    DraftTextController* scriptField = nullptr;
    // Called once per bundle build of a step that takes part in the model-option normalisation.
    std::function<void()> onNormalisingBuild;
};

// Every user action of the step screens, each reading the page's controller when it runs (never one captured when
// the callbacks were made). Cheap to copy; work in flight keeps only what it needs.
class WorkbenchPageActions {
public:
    struct Options {
        // How long creating a project from an upload waits for the new project to open before it navigates.
        std::chrono::milliseconds openWait = std::chrono::seconds(30);
        Options() {}
    };

    explicit WorkbenchPageActions(WorkbenchPageInputs inputs, Options options = Options());

    // The controller the page's key names now, and its state.
    std::shared_ptr<WorkbenchController> controller() const;
    WorkbenchState state() const;
    // The runtime scope of the controller's current projection, and its draft registry.
    WorkbenchRuntimeScope runtimeScope() const;
    std::shared_ptr<WorkbenchDraftRegistry> drafts() const;
    const WorkbenchPageInputs& inputs() const;

    ScriptStepActions scriptActions() const;
    AssetsStepActions assetsActions() const;
    AssetReferenceCallbacks referenceCallbacks() const;
    StoryboardStepActions storyboardActions() const;
    StoryboardActions storyboardDialogActions() const;
    PreviewStepActions previewActions() const;
    PreviewExportActions exportActions() const;

    // The model pickers' settings change: blocked (validation, "模型配置尚未加载完成") while the state has no
    // project context, else the context editor's submit of the changed context.
    QCoro::Task<WorkbenchCommandResult<>> setContextField(std::function<void(WorkbenchProjectContext&)> change) const;
    // The style picker's choice: blocked "画面风格无效" for an id that is not a positive integer.
    QCoro::Task<WorkbenchCommandResult<>> selectStyle(SelectedStyle style) const;
    void openStylePicker(QObject* dialogContext) const;
    // Warning toast "暂无可用图片模型" without image models; else the picker, and the picked model becomes the
    // project's image model.
    QCoro::Task<> openImageModelPicker(QObject* dialogContext) const;
    // The saved path, or none when cancelled. ValidationFailure "当前项目尚未创建，无法下载图片" without a project.
    QCoro::Task<std::optional<QString>> downloadAssetImage(WorkbenchV2Asset asset, int slotIndex,
                                                           QObject* dialogContext) const;
    // The chosen episodes' download tokens in one batch, then each ready one saved where the user picks (its save
    // dialog first, then its video streamed into that file), one after the other. A cancelled dialog counts the
    // episode as failed; a cancel stops the transfer and skips the rest; a failing request or file stops at once
    // with "下载失败，请稍后重试". One summary toast while the page is shown.
    QCoro::Task<EpisodeDownloadSummary> saveEpisodeDownloads(QList<EpisodeDownloadEntry> entries,
                                                             QObject* dialogContext,
                                                             std::function<void(EpisodeDownloadProgress)> onProgress,
                                                             CancelToken cancellation) const;

    // The current script-generation quote of these inputs, or none while it cannot be read, loads or failed.
    std::optional<PricingOperationSession> readScriptGenerationQuote(const QString& ideaText,
                                                                     const QList<QVariantMap>& ideaReferences,
                                                                     const WorkbenchState& state) const;
    // A picked script file: straight to the script file import in a saved project; else the project is created
    // for it (source upload), the file waits for it, its session is opened and the page moves there.
    QCoro::Task<WorkbenchCommandResult<>> createProjectFromUpload(QString fileName, QByteArray bytes) const;
    // The assets generation a step switch asked for, only while nothing changed since the switch.
    QCoro::Task<WorkbenchCommandResult<>> generateAssetsAfterStepSwitch(WorkbenchOperationContext switchContext) const;
    // The same, started by the page with its result toast.
    void startAssetsGenerationAfterStepSwitch(WorkbenchOperationContext switchContext) const;

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

} // namespace mz
