#pragma once

// The user's personal asset library: its enumerations and records as the service's replies carry them.
#include "features/workbench/operations/model/PersonalAssetTaskProgress.h" // PersonalAssetTaskStatus

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <set>

namespace mz {

// Wire texts "person", "scene", "prop". Corresponds by position to AssetLibraryCategory.
enum class AssetLibraryAssetType { character, scene, prop };
QString toString(AssetLibraryAssetType type);
QString assetLibraryTypeWireText(AssetLibraryAssetType type);
std::optional<AssetLibraryAssetType> assetLibraryTypeFromWireText(const QString& text);
// "人物", "场景", "道具"
QString assetLibraryTypeLabel(AssetLibraryAssetType type);

// The library's tabs, one per asset type in the same order.
enum class AssetLibraryCategory { characters, scenes, props };
QString toString(AssetLibraryCategory category);
QString assetLibraryCategoryLabel(AssetLibraryCategory category);
AssetLibraryAssetType assetLibraryTypeOf(AssetLibraryCategory category);
AssetLibraryCategory assetLibraryCategoryOf(AssetLibraryAssetType type);

// The wire text is the value's name.
enum class PersonalAssetGenerationStatus { empty, queued, running, generated, failed };
QString toString(PersonalAssetGenerationStatus status);
std::optional<PersonalAssetGenerationStatus> personalAssetGenerationStatusFromWireText(const QString& text);

// PersonalAssetTaskStatus: the wire text is the value's name.
std::optional<PersonalAssetTaskStatus> personalAssetTaskStatusFromWireText(const QString& text);

// The only scope there is; never sent.
enum class AssetLibraryScope { personal };
QString toString(AssetLibraryScope scope);

// The slot of the main image, the only one this client prices and generates.
inline const QString personalAssetMainSlotCode = QStringLiteral("main");

// One list item of the library.
struct PersonalAsset {
    qint64 sourceAssetId = 0;
    qint64 sourceRevision = 0;
    AssetLibraryAssetType kind = AssetLibraryAssetType::character;
    QString name;
    QString description;
    // "" when the service sends none.
    QString imageUrl;
    // Always imageUrl: the thumbnail half of an image source pair.
    QString thumbnailUrl;

    bool operator==(const PersonalAsset&) const = default;
};

// The full state of one asset.
struct PersonalAssetState {
    qint64 sourceAssetId = 0;
    qint64 sourceRevision = 0;
    AssetLibraryAssetType kind = AssetLibraryAssetType::character;
    QString name;
    QString description;
    std::optional<QString> imageUrl;
    std::optional<qint64> referenceImageId;
    std::optional<QString> referenceImageUrl;
    qint64 referenceImageVersion = 0;
    PersonalAssetGenerationStatus generationStatus = PersonalAssetGenerationStatus::empty;
    std::optional<qint64> currentTaskId;

    bool operator==(const PersonalAssetState&) const = default;
};

// The list item of a state: identity, revision, kind, texts and the image URL ("" when none) in both URL fields.
PersonalAsset personalAssetOf(const PersonalAssetState& state);

// What the editor submits.
struct PersonalAssetForm {
    AssetLibraryAssetType kind = AssetLibraryAssetType::character;
    QString name;
    QString description;

    bool operator==(const PersonalAssetForm&) const = default;
};

// A search reply as the service sends it.
struct PersonalAssetSearchResponse {
    QList<PersonalAsset> list;
    bool hasMore = false;
    qint64 nextCursorId = 0;
    std::optional<qint64> total;

    bool operator==(const PersonalAssetSearchResponse&) const = default;
};

// One page of a search; nextCursor (decimal text) only when there is more.
struct PersonalAssetPage {
    QList<PersonalAsset> items;
    std::optional<QString> nextCursor;
    std::optional<qint64> total;

    bool operator==(const PersonalAssetPage&) const = default;
};

// How many projects and script copies still reference an asset.
struct PersonalAssetDeleteImpact {
    qint64 sourceAssetId = 0;
    qint64 projectCount = 0;
    qint64 scriptCopyCount = 0;

    bool operator==(const PersonalAssetDeleteImpact&) const = default;
};

// One image model offered for an asset's main image.
struct PersonalAssetImageModelOption {
    qint64 imageModelId = 0;
    QString name;
    std::optional<qint64> providerId;
    QString modelVersion;
    QString taskCode;
    bool textToImage = false;
    bool referenceImage = false;
    bool enabled = false;
    qint64 priority = 0;

    bool operator==(const PersonalAssetImageModelOption&) const = default;
};

// A price for one main-image generation.
struct PersonalAssetImageQuote {
    qint64 quoteId = 0;
    QString quoteHash;
    qint64 sourceAssetId = 0;
    qint64 sourceRevision = 0;
    qint64 referenceImageVersion = 0;
    QString slotCode;
    qint64 imageModelId = 0;
    QString modelVersion;
    QString taskCode;
    qint64 quantity = 0;
    qint64 unitPoints = 0;
    qint64 totalCredits = 0;
    qint64 expiresAt = 0;
    bool canSubmit = false;

    bool operator==(const PersonalAssetImageQuote&) const = default;
};

// An accepted generation task.
struct PersonalAssetImageTask {
    qint64 taskId = 0;
    qint64 sourceAssetId = 0;
    PersonalAssetTaskStatus taskStatus = PersonalAssetTaskStatus::unknown;
    qint64 quotedCredits = 0;
    qint64 frozenCredits = 0;
    QString creditStatus;

    bool operator==(const PersonalAssetImageTask&) const = default;
};

// The reply to a task reload.
struct PersonalAssetImageTaskProgress {
    qint64 taskId = 0;
    PersonalAssetTaskStatus taskStatus = PersonalAssetTaskStatus::unknown;
    QString stage;
    std::optional<QString> newImageUrl;
    std::optional<qint64> newSourceRevision;

    bool operator==(const PersonalAssetImageTaskProgress&) const = default;
};

// What one search asks for; no kinds means all kinds.
struct PersonalAssetSearchKey {
    QString keyword;
    std::set<AssetLibraryAssetType> kinds;
    AssetLibraryScope scope = AssetLibraryScope::personal;
    std::optional<QString> cursor;

    bool operator==(const PersonalAssetSearchKey&) const = default;
};
size_t qHash(const PersonalAssetSearchKey& key, size_t seed = 0);

// The assets one screen follows.
struct PersonalAssetWatchKey {
    std::set<qint64> ids;

    bool operator==(const PersonalAssetWatchKey&) const = default;
};
size_t qHash(const PersonalAssetWatchKey& key, size_t seed = 0);

// The newest known entry of each followed asset.
using PersonalAssetsById = QMap<qint64, PersonalAsset>;

} // namespace mz
