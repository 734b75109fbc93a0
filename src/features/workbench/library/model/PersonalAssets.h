#pragma once

// The user's personal asset library: its list items and search pages.
#include <QList>
#include <QString>

#include <optional>
#include <set>

namespace mz {

// Wire texts "person", "scene", "prop".
enum class AssetLibraryAssetType { character, scene, prop };
QString toString(AssetLibraryAssetType type);
QString assetLibraryTypeWireText(AssetLibraryAssetType type);
std::optional<AssetLibraryAssetType> assetLibraryTypeFromWireText(const QString& text);

// The only scope there is; never sent.
enum class AssetLibraryScope { personal };

// One list item of the library.
struct PersonalAsset {
    qint64 sourceAssetId = 0;
    qint64 sourceRevision = 0;
    AssetLibraryAssetType kind = AssetLibraryAssetType::character;
    QString name;
    QString description;
    // "" when the service sends none.
    QString imageUrl;

    bool operator==(const PersonalAsset&) const = default;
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

// What one search asks for; no kinds means all kinds.
struct PersonalAssetSearchKey {
    QString keyword;
    std::set<AssetLibraryAssetType> kinds;
    AssetLibraryScope scope = AssetLibraryScope::personal;
    std::optional<QString> cursor;

    bool operator==(const PersonalAssetSearchKey&) const = default;
};
size_t qHash(const PersonalAssetSearchKey& key, size_t seed = 0);

} // namespace mz
