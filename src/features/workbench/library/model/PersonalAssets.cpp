/*
 * Translates the personal library's enumerations to and from text, reduces a full asset state to a
 * list entry, and hashes the search and watch keys. Text from the service is matched exactly, and
 * an unrecognised word becomes nullopt, so the caller decides how to treat it. Tabs and asset
 * types convert by numeric position, which ties the order of the two enumerations together. The
 * functions keep no state beyond constant lookup tables.
 */
#include "PersonalAssets.h"

#include <QHash>

namespace mz {

QString toString(AssetLibraryAssetType type) {
    switch (type) {
    case AssetLibraryAssetType::character:
        return QStringLiteral("AssetLibraryAssetType.character");
    case AssetLibraryAssetType::scene:
        return QStringLiteral("AssetLibraryAssetType.scene");
    case AssetLibraryAssetType::prop:
        return QStringLiteral("AssetLibraryAssetType.prop");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; the result is
    // then a null string. Without a default case, compilers can warn when a new enumerator is left
    // out.
    return {};
}

// The character type travels as "person", so the wire text can't be derived from the enumerator's
// name. Keep this in step with assetLibraryTypeFromWireText, which reverses it.
QString assetLibraryTypeWireText(AssetLibraryAssetType type) {
    switch (type) {
    case AssetLibraryAssetType::character:
        return QStringLiteral("person");
    case AssetLibraryAssetType::scene:
        return QStringLiteral("scene");
    case AssetLibraryAssetType::prop:
        return QStringLiteral("prop");
    }
    return {};
}

// The comparison is case-sensitive and trims nothing: "person" gives character, while "Person" or
// "character" gives nullopt.
std::optional<AssetLibraryAssetType> assetLibraryTypeFromWireText(const QString& text) {
    if (text == QLatin1String("person"))
        return AssetLibraryAssetType::character;
    if (text == QLatin1String("scene"))
        return AssetLibraryAssetType::scene;
    if (text == QLatin1String("prop"))
        return AssetLibraryAssetType::prop;
    return std::nullopt;
}

QString assetLibraryTypeLabel(AssetLibraryAssetType type) {
    switch (type) {
    case AssetLibraryAssetType::character:
        return QStringLiteral("人物");
    case AssetLibraryAssetType::scene:
        return QStringLiteral("场景");
    case AssetLibraryAssetType::prop:
        return QStringLiteral("道具");
    }
    return {};
}

QString toString(AssetLibraryCategory category) {
    switch (category) {
    case AssetLibraryCategory::characters:
        return QStringLiteral("AssetLibraryCategory.characters");
    case AssetLibraryCategory::scenes:
        return QStringLiteral("AssetLibraryCategory.scenes");
    case AssetLibraryCategory::props:
        return QStringLiteral("AssetLibraryCategory.props");
    }
    return {};
}

// Goes through the matching asset type, so a tab and its type share one label: props becomes prop
// and yields "道具".
QString assetLibraryCategoryLabel(AssetLibraryCategory category) {
    return assetLibraryTypeLabel(assetLibraryTypeOf(category));
}

// The cast pairs values by position, for example scenes (1) with scene (1). Reordering or
// inserting a value in just one enumeration would silently mismatch them.
AssetLibraryAssetType assetLibraryTypeOf(AssetLibraryCategory category) {
    return static_cast<AssetLibraryAssetType>(static_cast<int>(category));
}

AssetLibraryCategory assetLibraryCategoryOf(AssetLibraryAssetType type) {
    return static_cast<AssetLibraryCategory>(static_cast<int>(type));
}

QString toString(PersonalAssetGenerationStatus status) {
    switch (status) {
    case PersonalAssetGenerationStatus::empty:
        return QStringLiteral("PersonalAssetGenerationStatus.empty");
    case PersonalAssetGenerationStatus::queued:
        return QStringLiteral("PersonalAssetGenerationStatus.queued");
    case PersonalAssetGenerationStatus::running:
        return QStringLiteral("PersonalAssetGenerationStatus.running");
    case PersonalAssetGenerationStatus::generated:
        return QStringLiteral("PersonalAssetGenerationStatus.generated");
    case PersonalAssetGenerationStatus::failed:
        return QStringLiteral("PersonalAssetGenerationStatus.failed");
    }
    return {};
}

std::optional<PersonalAssetGenerationStatus> personalAssetGenerationStatusFromWireText(const QString& text) {
    // Built once, on the first call, and only read afterwards.
    static const QHash<QString, PersonalAssetGenerationStatus> byText{
        {QStringLiteral("empty"), PersonalAssetGenerationStatus::empty},
        {QStringLiteral("queued"), PersonalAssetGenerationStatus::queued},
        {QStringLiteral("running"), PersonalAssetGenerationStatus::running},
        {QStringLiteral("generated"), PersonalAssetGenerationStatus::generated},
        {QStringLiteral("failed"), PersonalAssetGenerationStatus::failed},
    };
    const auto found = byText.constFind(text);
    if (found == byText.constEnd())
        return std::nullopt;
    return *found;
}

// Here "unknown" is a listed status with its own value, distinct from the nullopt returned for an
// unlisted word. Success is spelled "success", not "generated" as in the generation status.
std::optional<PersonalAssetTaskStatus> personalAssetTaskStatusFromWireText(const QString& text) {
    static const QHash<QString, PersonalAssetTaskStatus> byText{
        {QStringLiteral("queued"), PersonalAssetTaskStatus::queued},
        {QStringLiteral("running"), PersonalAssetTaskStatus::running},
        {QStringLiteral("success"), PersonalAssetTaskStatus::success},
        {QStringLiteral("failed"), PersonalAssetTaskStatus::failed},
        {QStringLiteral("cancelled"), PersonalAssetTaskStatus::cancelled},
        {QStringLiteral("unknown"), PersonalAssetTaskStatus::unknown},
    };
    const auto found = byText.constFind(text);
    if (found == byText.constEnd())
        return std::nullopt;
    return *found;
}

QString toString(AssetLibraryScope) {
    return QStringLiteral("AssetLibraryScope.personal");
}

// Reference image, generation status and current task are dropped, since a list entry has no place
// for them.
PersonalAsset personalAssetOf(const PersonalAssetState& state) {
    PersonalAsset asset;
    asset.sourceAssetId = state.sourceAssetId;
    asset.sourceRevision = state.sourceRevision;
    asset.kind = state.kind;
    asset.name = state.name;
    asset.description = state.description;
    // A list entry has no optional URL, so a missing image becomes an empty string.
    asset.imageUrl = state.imageUrl.value_or(QString());
    asset.thumbnailUrl = asset.imageUrl;
    return asset;
}

size_t qHash(const PersonalAssetSearchKey& key, size_t seed) {
    int kinds = 0;
    // Each kind sets its own bit, so the set folds into one number: character and prop give 1 | 4
    // = 5, and an empty set gives 0.
    for (const AssetLibraryAssetType kind : key.kinds)
        kinds |= 1 << int(kind);
    // An absent cursor is hashed as a line break, which keeps it apart from an empty cursor. Every
    // field that equality compares is included; equal keys therefore hash alike.
    return qHashMulti(seed, key.keyword, kinds, int(key.scope), key.cursor.value_or(QStringLiteral("\n")));
}

size_t qHash(const PersonalAssetWatchKey& key, size_t seed) {
    size_t hash = seed;
    // Chaining depends on order, but std::set iterates in ascending order, so equal sets give
    // equal hashes however they were filled. An empty set returns the seed unchanged.
    for (const qint64 id : key.ids)
        hash = qHashMulti(hash, id);
    return hash;
}

} // namespace mz
