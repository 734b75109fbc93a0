#include "AssetWorkspaceAdapter.h"

#include "WorkbenchPageMembers.h"

#include "features/workbench/assets/controller/ScriptCopyWorkspaceController.h"

namespace mz {

namespace {

using AdapterResult = WorkbenchCommandResult<>;

QCoro::Task<AdapterResult> assetAdapterUnavailable() {
    co_return AdapterResult::blocked(WorkbenchCommandReason::validation, workbenchStepUnavailableMessage);
}

// A command that answers the asset or none: none was already told through the notice (or was a repeated press).
QCoro::Task<AdapterResult> assetAdapterOutcome(std::shared_ptr<ScriptCopyWorkspaceController> keep,
                                               QCoro::Task<std::optional<WorkbenchV2Asset>> command) {
    const std::optional<WorkbenchV2Asset> asset = co_await std::move(command);
    Q_UNUSED(keep);
    co_return asset ? AdapterResult::applied() : AdapterResult::stale();
}

QCoro::Task<AdapterResult> assetAdapterCover(std::shared_ptr<ScriptCopyWorkspaceController> keep,
                                             QCoro::Task<AssetCommandResult> command) {
    const AssetCommandResult result = co_await std::move(command);
    Q_UNUSED(keep);
    co_return commandResultToVoid(result);
}

QCoro::Task<AdapterResult> assetAdapterKeep(std::shared_ptr<ScriptCopyWorkspaceController> keep,
                                            QCoro::Task<AdapterResult> command) {
    const AdapterResult result = co_await std::move(command);
    Q_UNUSED(keep);
    co_return result;
}

QCoro::Task<std::optional<WorkbenchAssetImageFile>>
assetAdapterDownload(std::shared_ptr<ScriptCopyWorkspaceController> keep,
                     QCoro::Task<WorkbenchAssetImageFile> command) {
    WorkbenchAssetImageFile file = co_await std::move(command);
    Q_UNUSED(keep);
    co_return std::optional<WorkbenchAssetImageFile>(std::move(file));
}

class AssetWorkspaceAdapter final : public WorkbenchAssetWorkspaceMember {
public:
    explicit AssetWorkspaceAdapter(std::shared_ptr<ScriptCopyWorkspaceController> assets)
        : m_assets(std::move(assets)) {}

    QCoro::Task<AdapterResult> regenerateKind(WorkbenchAssetKind) override { return assetAdapterUnavailable(); }
    bool cancelQueuedImageGeneration(const WorkbenchV2Asset& asset) override {
        return m_assets->cancelQueuedImageGeneration(asset);
    }
    bool cancelQueuedGridRegeneration(const WorkbenchV2Asset& asset, int grid) override {
        return m_assets->cancelQueuedGridRegeneration(asset, grid);
    }
    QCoro::Task<AdapterResult> deleteAsset(WorkbenchV2Asset) override { return assetAdapterUnavailable(); }
    QCoro::Task<AdapterResult> deleteShot(QString) override { return assetAdapterUnavailable(); }
    QCoro::Task<AdapterResult> batchDeleteShots(QStringList) override { return assetAdapterUnavailable(); }
    QCoro::Task<AdapterResult> reorderShots(QString, QString, QStringList) override {
        return assetAdapterUnavailable();
    }
    QCoro::Task<AdapterResult> addShot(QString, QString, QString) override { return assetAdapterUnavailable(); }
    QCoro::Task<AdapterResult> updateShot(QString, QVariantMap, QString, QString) override {
        return assetAdapterUnavailable();
    }
    QCoro::Task<AdapterResult> generateMainImage(WorkbenchV2Asset asset) override {
        return assetAdapterKeep(m_assets, m_assets->generateMainImage(std::move(asset)));
    }
    QCoro::Task<AdapterResult> setVideoReferenceImage(WorkbenchV2Asset asset, int grid) override {
        return assetAdapterCover(m_assets, m_assets->setVideoReferenceImage(std::move(asset), grid));
    }
    QCoro::Task<AdapterResult> regenerateAsset(WorkbenchV2Asset asset, int grid) override {
        return assetAdapterOutcome(m_assets, m_assets->regenerateGridCell(std::move(asset), grid));
    }
    // The version is the position of the entry in the asset's history.
    QCoro::Task<AdapterResult> restoreImageVersion(WorkbenchV2Asset asset, int versionIndex) override {
        if (versionIndex < 0 || versionIndex >= asset.historyEntries.size())
            return assetAdapterKeep(m_assets, []() -> QCoro::Task<AdapterResult> {
                co_return AdapterResult::blocked(WorkbenchCommandReason::validation);
            }());
        const qint64 imageId = asset.historyEntries.at(versionIndex).imageId;
        return assetAdapterOutcome(m_assets, m_assets->restoreMainImage(std::move(asset), imageId));
    }
    QCoro::Task<AdapterResult> uploadAssetImage(WorkbenchV2Asset asset, int grid, QString fileName,
                                                QByteArray bytes) override {
        return assetAdapterOutcome(
            m_assets, m_assets->uploadAssetImage(std::move(asset), std::move(bytes), std::move(fileName), grid));
    }
    QCoro::Task<AdapterResult> createAssetAndGenerate(WorkbenchAssetKind kind, QString name, QString description,
                                                      std::optional<QString> referenceImageUrl) override {
        return assetAdapterKeep(m_assets,
                                m_assets->createAssetAndGenerate(std::move(description), kind, std::move(name),
                                                                 std::move(referenceImageUrl)));
    }
    QCoro::Task<AdapterResult> generateAssetsFromScript(WorkbenchOperation) override {
        return assetAdapterUnavailable();
    }
    QCoro::Task<std::optional<WorkbenchAssetImageFile>> downloadImage(WorkbenchV2Asset asset, int grid) override {
        return assetAdapterDownload(m_assets, m_assets->downloadSlotImage(std::move(asset), grid));
    }

    const std::shared_ptr<ScriptCopyWorkspaceController>& assets() const { return m_assets; }

private:
    std::shared_ptr<ScriptCopyWorkspaceController> m_assets;
};

} // namespace

std::shared_ptr<WorkbenchAssetWorkspaceMember> makeAssetWorkspaceAdapter(WorkbenchController& controller,
                                                                         Scope& scope) {
    return std::make_shared<AssetWorkspaceAdapter>(
        std::make_shared<ScriptCopyWorkspaceController>(scriptCopyWorkspaceMembers(controller, scope)));
}

std::shared_ptr<ScriptCopyWorkspaceController>
scriptCopyWorkspaceOf(const std::shared_ptr<WorkbenchAssetWorkspaceMember>& member) {
    const auto* adapter = dynamic_cast<const AssetWorkspaceAdapter*>(member.get());
    return adapter ? adapter->assets() : nullptr;
}

} // namespace mz
