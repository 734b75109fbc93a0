#include "WorkbenchAssetDetail.h"

#include "AssetWorkspaceAdapter.h"
#include "WorkbenchPageProviders.h"

#include "features/workbench/assets/controller/ScriptCopyWorkspaceController.h"
#include "features/workbench/assets/ui/detail/AssetDetailHost.h"
#include "features/workbench/assets/ui/detail/AssetDetailOpener.h"
#include "features/workbench/assets/ui/detail/AssetDetailPanel.h"
#include "features/workbench/assets/ui/detail/AssetDetailQuoteWatch.h"
#include "features/workbench/core/controller/WorkbenchController.h"

#include "core/async/Detached.h"
#include "core/scope/Scope.h"
#include "design/AppToastQueue.h"

namespace mz {

namespace {

using WorkspaceRef = std::weak_ptr<ScriptCopyWorkspaceController>;
using AssetAnswer = std::optional<WorkbenchV2Asset>;

QCoro::Task<AssetAnswer> assetDetailNoAsset() {
    co_return std::nullopt;
}

QCoro::Task<AssetAnswer> assetDetailCoverAsset(std::shared_ptr<ScriptCopyWorkspaceController> workspace,
                                               WorkbenchV2Asset asset, int grid) {
    QCoro::Task<AssetCommandResult> command = workspace->setVideoReferenceImage(std::move(asset), grid);
    const AssetCommandResult result = co_await std::move(command);
    co_return result.value;
}

QCoro::Task<> assetDetailVoicePicker(WorkspaceRef workspace, QPointer<QObject> context,
                                     std::function<void(const VoiceOption&)> chosen) {
    const std::shared_ptr<ScriptCopyWorkspaceController> held = workspace.lock();
    if (!held)
        co_return;
    QCoro::Task<QList<VoiceOption>> loading = held->loadVoiceOptions(QList<VoiceOption>());
    QList<VoiceOption> voices = co_await std::move(loading);
    if (context)
        showVoicePicker(context, std::move(voices), std::move(chosen));
}

// What keeps the open dialog fed: the project's task records and the workbench state of later publishes.
class WorkbenchAssetDetailFeeds : public QObject {
public:
    WorkbenchAssetDetailFeeds(Scope& scope, WorkbenchController* controller, AssetDetailPanel* panel) : QObject(panel) {
        QPointer<AssetDetailPanel> target(panel);
        if (const std::optional<qint64> projectId = panel->workbenchState().projectId; projectId && *projectId > 0) {
            std::function<void(const std::optional<QList<WorkbenchAiTaskRecord>>&, const QList<WorkbenchAiTaskRecord>&)>
                listener = [target](const auto&, const QList<WorkbenchAiTaskRecord>& tasks) {
                    if (target)
                        target->setTaskRecords(tasks);
                };
            m_tasks =
                scope.listen(workbenchProjectTaskRecordsProvider(*projectId), std::move(listener), fireImmediately);
        }
        QPointer<WorkbenchController> source(controller);
        connect(controller, &WorkbenchController::projectionPublished, this, [target, source] {
            if (target && source)
                target->reconfigure(target->workingAsset(), source->state());
        });
    }

private:
    Subscription m_tasks;
};

} // namespace

QCoro::Task<> openWorkbenchAssetDetail(WorkbenchAssetDetailSources sources, QPointer<QObject> context,
                                       WorkbenchV2Asset asset) {
    Scope* scope = sources.scope;
    const std::shared_ptr<WorkbenchController> controller = sources.controller ? sources.controller() : nullptr;
    if (!scope || scope->isDisposed() || !controller)
        co_return;
    const std::shared_ptr<ScriptCopyWorkspaceController> workspace =
        scriptCopyWorkspaceOf(controller->assetWorkspace());
    if (!workspace)
        co_return;
    const WorkspaceRef weak = workspace;
    const QPointer<WorkbenchController> controllerRef(controller.get());
    const std::shared_ptr<AvatarFilePicker> picker = scope->read(assetImageFilePickerProvider);
    const AppToastPresenter toast = scope->read(appToastPresenterProvider);
    const AssetDetailImagePick pick = [picker, context]() -> QCoro::Task<std::optional<PickedFile>> {
        if (!picker || !context)
            return []() -> QCoro::Task<std::optional<PickedFile>> { co_return std::nullopt; }();
        return picker->pickImage(context.data(), assetDetailImageExtensions());
    };

    AssetDetailCallbacks callbacks;
    callbacks.onGenerate = sources.generateMainImage;
    callbacks.onPickVoice = [weak, context](std::function<void(const VoiceOption&)> chosen) {
        runDetached(QStringLiteral("workbench.page.asset-detail.voices"),
                    assetDetailVoicePicker(weak, context, std::move(chosen)));
    };
    const WorkbenchAssetKind kind = asset.kind;
    // No uploader: no pick (the dialog shows why the control is off).
    if (sources.uploadReferenceImage)
        callbacks.onPickReferenceImage = [pick, upload = sources.uploadReferenceImage, kind]() {
            return pickReferenceImage(pick, upload, assetReferencePurpose(kind));
        };
    callbacks.onDownloadSlot = [download = sources.downloadAssetImage, context](WorkbenchV2Asset slotAsset, int grid) {
        return download(std::move(slotAsset), grid, context.data());
    };
    callbacks.onUploadSlot = [pick, weak](WorkbenchV2Asset slotAsset, int grid) {
        const auto upload = [weak](WorkbenchV2Asset target, int slot, QString name, QByteArray bytes) {
            const std::shared_ptr<ScriptCopyWorkspaceController> held = weak.lock();
            return held ? held->uploadAssetImage(std::move(target), std::move(bytes), std::move(name), slot)
                        : assetDetailNoAsset();
        };
        return pickImageAndUploadToSlot(pick, upload, std::move(slotAsset), grid);
    };
    callbacks.onPickImageModel = [open = sources.openImageModelPicker, context] {
        if (open)
            open(context.data());
    };
    callbacks.onSelectVideoReference = [weak](WorkbenchV2Asset target, int grid) {
        const std::shared_ptr<ScriptCopyWorkspaceController> held = weak.lock();
        return held ? assetDetailCoverAsset(held, std::move(target), grid) : assetDetailNoAsset();
    };
    callbacks.onRegenerateGridCell = [weak](WorkbenchV2Asset target, int grid) {
        const std::shared_ptr<ScriptCopyWorkspaceController> held = weak.lock();
        return held ? held->regenerateGridCell(std::move(target), grid) : assetDetailNoAsset();
    };
    callbacks.onCancelQueuedGridCell = [weak](const WorkbenchV2Asset& target, int grid) {
        const std::shared_ptr<ScriptCopyWorkspaceController> held = weak.lock();
        return held && held->cancelQueuedGridRegeneration(target, grid);
    };
    callbacks.onRestoreVersion = [weak](WorkbenchV2Asset target, qint64 imageId) {
        const std::shared_ptr<ScriptCopyWorkspaceController> held = weak.lock();
        return held ? held->restoreMainImage(std::move(target), imageId) : assetDetailNoAsset();
    };
    callbacks.onLoadDetail = [weak](WorkbenchV2Asset target) -> QCoro::Task<WorkbenchV2Asset> {
        const std::shared_ptr<ScriptCopyWorkspaceController> held = weak.lock();
        if (held)
            return held->loadAssetDetail(std::move(target));
        return [](WorkbenchV2Asset same) -> QCoro::Task<WorkbenchV2Asset> { co_return same; }(std::move(target));
    };
    callbacks.showToast = [toast, context](AppFeedbackTone tone, const QString& text) {
        if (toast && context)
            toast(context.data(), AppToastMessage{tone, text});
    };

    AssetDetailOpening opening;
    opening.context = context;
    opening.asset = std::move(asset);
    opening.readState = [controllerRef] { return controllerRef ? controllerRef->state() : WorkbenchState(); };
    opening.callbacks = std::move(callbacks);
    opening.loadVoiceOptions = [weak]() -> QCoro::Task<QList<VoiceOption>> {
        const std::shared_ptr<ScriptCopyWorkspaceController> held = weak.lock();
        if (held)
            return held->loadVoiceOptions(QList<VoiceOption>());
        return []() -> QCoro::Task<QList<VoiceOption>> { co_return QList<VoiceOption>(); }();
    };
    opening.show = [scope, controllerRef, context](AssetDetailPanel* panel) {
        if (scope->isDisposed() || !controllerRef || !context) {
            delete panel;
            return;
        }
        new AssetDetailQuoteWatch(*scope, panel);
        new WorkbenchAssetDetailFeeds(*scope, controllerRef.data(), panel);
        showAssetDetailDialog(context.data(), panel);
    };
    QCoro::Task<QPointer<AssetDetailPanel>> opened = openAssetDetailDialog(std::move(opening));
    co_await std::move(opened);
}

} // namespace mz
