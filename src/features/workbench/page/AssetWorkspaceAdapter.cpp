#include "AssetWorkspaceAdapter.h"

#include "WorkbenchPageMembers.h"

#include "features/workbench/assets/controller/ScriptCopyWorkspaceController.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace mz {

namespace {

using AdapterResult = WorkbenchCommandResult<>;

QCoro::Task<AdapterResult> assetAdapterInvalid() {
    co_return AdapterResult::failed(WorkbenchCommandReason::validation);
}

QCoro::Task<AdapterResult> assetAdapterLost(WorkbenchCommitStatus status) {
    co_return status == WorkbenchCommitStatus::disposed ? AdapterResult::cancelled() : AdapterResult::stale();
}

// A decimal id of at least 1, else none.
std::optional<qint64> assetAdapterId(const QString& text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok && id >= 1 ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<QList<qint64>> assetAdapterIds(const QStringList& texts) {
    QList<qint64> ids;
    ids.reserve(texts.size());
    for (const QString& text : texts) {
        const std::optional<qint64> id = assetAdapterId(text);
        if (!id)
            return std::nullopt;
        ids.append(*id);
    }
    return ids;
}

// The edited shot fields as the body carries them: texts stay texts, whole numbers become integers.
Json assetAdapterFieldValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number))
            return static_cast<qint64>(number);
        return number;
    }
    default:
        break;
    }
    if (value.isNull())
        return nullptr;
    return value.toString().toStdString();
}

// In the body's order: "visual", "dialogue", "durationSeconds", then any other field.
Json assetAdapterFields(const QVariantMap& changes) {
    Json fields = Json::object();
    for (const char* known : {"visual", "dialogue", "durationSeconds"})
        if (const auto it = changes.constFind(QLatin1String(known)); it != changes.cend())
            fields[known] = assetAdapterFieldValue(it.value());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        if (!fields.contains(it.key().toStdString()))
            fields[it.key().toStdString()] = assetAdapterFieldValue(it.value());
    return fields;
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

    QCoro::Task<AdapterResult> regenerateKind(WorkbenchAssetKind kind) override {
        return assetAdapterKeep(m_assets, m_assets->regenerateKind(kind));
    }
    bool cancelQueuedImageGeneration(const WorkbenchV2Asset& asset) override {
        return m_assets->cancelQueuedImageGeneration(asset);
    }
    bool cancelQueuedGridRegeneration(const WorkbenchV2Asset& asset, int grid) override {
        return m_assets->cancelQueuedGridRegeneration(asset, grid);
    }
    QCoro::Task<AdapterResult> deleteAsset(WorkbenchV2Asset asset) override {
        return assetAdapterKeep(m_assets, m_assets->deleteAsset(std::move(asset)));
    }
    QCoro::Task<AdapterResult> deleteShot(QString shotId) override {
        const std::optional<qint64> id = assetAdapterId(shotId);
        if (!id)
            return assetAdapterInvalid();
        return assetAdapterKeep(m_assets, m_assets->deleteShot(*id));
    }
    QCoro::Task<AdapterResult> batchDeleteShots(QStringList shotIds) override {
        const std::optional<QList<qint64>> ids = assetAdapterIds(shotIds);
        if (!ids)
            return assetAdapterInvalid();
        return assetAdapterKeep(m_assets, m_assets->batchDeleteShots(*ids));
    }
    // The mutation key is the command's own label, made again there from the same ids.
    QCoro::Task<AdapterResult> reorderShots(QString, QString episodeId, QStringList orderedIds) override {
        const std::optional<qint64> episode = assetAdapterId(episodeId);
        const std::optional<QList<qint64>> ids = assetAdapterIds(orderedIds);
        if (!episode || !ids)
            return assetAdapterInvalid();
        return assetAdapterKeep(m_assets, m_assets->reorderShots(*episode, *ids));
    }
    QCoro::Task<AdapterResult> addShot(QString, QString durationSeconds, QString episodeId) override {
        const std::optional<qint64> duration = assetAdapterId(durationSeconds);
        const std::optional<qint64> episode = assetAdapterId(episodeId);
        if (!duration || !episode)
            return assetAdapterInvalid();
        return assetAdapterKeep(m_assets, m_assets->addShot(*episode, *duration));
    }
    QCoro::Task<AdapterResult> updateShot(QString, QVariantMap changes, QString expectedShotVersion,
                                          QString shotId) override {
        const std::optional<qint64> version = assetAdapterId(expectedShotVersion);
        const std::optional<qint64> id = assetAdapterId(shotId);
        if (!version || !id)
            return assetAdapterInvalid();
        return assetAdapterKeep(m_assets, m_assets->updateShot(*id, assetAdapterFields(changes), *version));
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
    // The command begins its own keyed operation; the caller's only tells whether the switch is still current.
    QCoro::Task<AdapterResult> generateAssetsFromScript(WorkbenchOperation operation) override {
        if (operation.status() != WorkbenchCommitStatus::applied)
            return assetAdapterLost(operation.status());
        return assetAdapterKeep(m_assets, m_assets->generateAssetsFromScript());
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
