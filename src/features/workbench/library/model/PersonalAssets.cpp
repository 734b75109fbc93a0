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
    return {};
}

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

std::optional<AssetLibraryAssetType> assetLibraryTypeFromWireText(const QString& text) {
    if (text == QLatin1String("person"))
        return AssetLibraryAssetType::character;
    if (text == QLatin1String("scene"))
        return AssetLibraryAssetType::scene;
    if (text == QLatin1String("prop"))
        return AssetLibraryAssetType::prop;
    return std::nullopt;
}

size_t qHash(const PersonalAssetSearchKey& key, size_t seed) {
    int kinds = 0;
    for (const AssetLibraryAssetType kind : key.kinds)
        kinds |= 1 << int(kind);
    return qHashMulti(seed, key.keyword, kinds, int(key.scope), key.cursor.value_or(QStringLiteral("\n")));
}

} // namespace mz
