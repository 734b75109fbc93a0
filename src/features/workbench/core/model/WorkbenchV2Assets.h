#pragma once

// Making and changing the assets of a script copy.
#include "core/async/Clock.h"
#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/ScriptStepRecords.h"

#include <QVariantMap>

#include <optional>

namespace mz {

// The five values every request on an existing asset needs.
struct AssetCopyIdentity {
    qint64 assetId = 0;
    qint64 assetVersion = 0;
    qint64 scriptCopyId = 0;
    qint64 scriptVersion = 0;
    qint64 projectId = 0;

    bool operator==(const AssetCopyIdentity&) const = default;
};

enum class AssetMentionCandidateSourceKind { projectPromptAssets, personalAssets };

// Where an asset mention field takes its candidates from; the personal-assets source carries neither id.
struct AssetMentionCandidateSource {
    AssetMentionCandidateSourceKind sourceKind = AssetMentionCandidateSourceKind::projectPromptAssets;
    std::optional<qint64> projectId;
    std::optional<qint64> scriptCopyId;

    bool operator==(const AssetMentionCandidateSource&) const = default;
};

// The fields a copy replaces; a field left unset keeps its value. `id`, `kind` and `scriptCopyId` never change.
struct WorkbenchV2AssetChanges {
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> mainImageUrl;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> promptText;
    std::optional<QStringList> slotImageUrls;
    std::optional<QStringList> slotThumbnailUrls;
    std::optional<QStringList> historyImageUrls;
    std::optional<QStringList> historyThumbnailUrls;
    std::optional<QList<AssetHistoryEntry>> historyEntries;
    std::optional<qint64> currentImageId;
    std::optional<qint64> scriptVersion;
    std::optional<qint64> assetVersion;
    // An inner none clears the field.
    std::optional<std::optional<qint64>> mainImageId;
    std::optional<qint64> selectedVideoReferenceImageId;
    std::optional<QString> generationStatus;
    std::optional<QString> voiceName;
    std::optional<QString> voiceAvatarUrl;
    std::optional<std::optional<qint64>> voiceId;
    std::optional<QString> referenceImageUrl;
    std::optional<QString> atmosphere;
    std::optional<QString> category;
    std::optional<bool> isPending;
};

// An asset of a copy detail; `kind` is that of the list it came from.
WorkbenchV2Asset fromScriptAsset(const WorkbenchV2ScriptAsset& asset, WorkbenchAssetKind kind,
                                 const WorkbenchV2ScriptCopy& copy);
// Whether `held` is what fromScriptAsset makes of `source`, apart from the script version it was read at.
bool readsAsScriptAsset(const WorkbenchV2Asset& held, const WorkbenchV2ScriptAsset& source, WorkbenchAssetKind kind,
                        const WorkbenchV2ScriptCopy& copy);
// The local stand-in of an asset being created: id "pending-<kind>-<microseconds since the epoch>".
WorkbenchV2Asset placeholderAsset(WorkbenchAssetKind kind, const QString& name, const QString& description,
                                  const std::optional<QString>& referenceImageUrl, TimePoint now);
// A copy with `changes` applied; the location is always emptied.
WorkbenchV2Asset copyWith(const WorkbenchV2Asset& asset, const WorkbenchV2AssetChanges& changes);
// ValidationFailure "V2 素材缺少有效的副本或并发版本" unless the project and the asset's four values are positive.
AssetCopyIdentity requireAssetCopyIdentity(qint64 projectId, const WorkbenchV2Asset& asset);
// A generated asset that takes the listed asset's editable fields and versions.
WorkbenchV2Asset mergeGeneratedAsset(const WorkbenchV2Asset& listed, const WorkbenchV2Asset& generated);
// The quote scope of one asset image, keys in the order the service expects them.
QList<QPair<QString, QVariant>> assetImagePricingScope(const WorkbenchV2Asset& asset, const QString& slotType);

} // namespace mz
