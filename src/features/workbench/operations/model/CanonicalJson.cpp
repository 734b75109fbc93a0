/*
 * Builds deep JSON copies from Json or QVariant input and reduces lists of referenced assets to
 * the id and kind a request carries. Nested values recurse between the value and map functions, so
 * one unsupported leaf aborts the whole copy with ArgumentError. The two asset forms share one
 * filter for usable items and differ only in which id name they write.
 */
#include "CanonicalJson.h"

#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <QMetaType>

#include <array>

namespace mz {

namespace {

// Containers are rebuilt element by element; an object goes back through canonicalJsonMap, which
// calls this again for its members. Binary and discarded values fall to the default and throw.
Json copyValue(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::string:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return value;
    case Json::value_t::array: {
        Json out = Json::array();
        for (const auto& item : value)
            out.push_back(copyValue(item));
        return out;
    }
    case Json::value_t::object:
        return canonicalJsonMap(value);
    default:
        throw ArgumentError(QStringLiteral("is not serializable"), QStringLiteral("JSON value"));
    }
}

std::optional<qint64> countingId(const Json& item, const char* key) {
    if (!item.contains(key))
        return std::nullopt;
    const Json& v = item[key];
    // Unsigned is tested first because nlohmann's is_number_integer() also holds for unsigned
    // numbers. A value such as 9223372036854775808, one above the qint64 maximum, is therefore
    // refused instead of wrapping negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<quint64>();
        if (u >= 1 && u <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(u);
        return std::nullopt;
    }
    if (v.is_number_integer() && v.get<qint64>() >= 1)
        return v.get<qint64>();
    return std::nullopt;
}

struct UsedItem {
    const char* idKey;
    qint64 id;
    Json kind;
};

constexpr std::array<const char*, 4> idKeys = {"assetId", "copyAssetId", "sourceAssetId", "source_asset_id"};

// Ids that are missing, below 1 or not integers do not count. {"assetId": 5, "sourceAssetId": 0}
// is thus named by assetId 5, while {"assetId": 5, "sourceAssetId": 7} counts two and yields
// nothing. The kind is tested trimmed but kept as it was written.
std::optional<UsedItem> usedItem(const Json& item) {
    if (!item.is_object())
        return std::nullopt;
    std::optional<UsedItem> found;
    int counting = 0;
    for (const char* key : idKeys) {
        if (auto id = countingId(item, key)) {
            ++counting;
            found = UsedItem{key, *id, Json()};
        }
    }
    if (counting != 1)
        return std::nullopt;
    const Json& kind = item.contains("kind") ? item["kind"] : Json();
    if (!kind.is_string() || QString::fromStdString(kind.get<std::string>()).trimmed().isEmpty())
        return std::nullopt;
    found->kind = kind;
    return found;
}

// Compares the characters; == on two const char* would compare addresses.
bool isKey(const char* a, const char* b) {
    return std::string_view(a) == b;
}

} // namespace

Json canonicalJsonMap(const Json& map) {
    if (!map.is_object())
        throw ArgumentError(QStringLiteral("keys must be strings"), QStringLiteral("JSON map"));
    Json out = Json::object();
    for (const auto& [key, value] : map.items())
        out[key] = copyValue(value);
    return out;
}

Json canonicalJsonValue(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return nullptr;
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Json out = Json::array();
        for (const QVariant& item : value.toList())
            out.push_back(canonicalJsonValue(item));
        return out;
    }
    case QMetaType::QVariantMap:
        return canonicalJsonMap(value.toMap());
    case QMetaType::QVariantHash: {
        // A hash has no stable iteration order; going through the sorted QVariantMap makes equal
        // hashes give their keys in the same order.
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return canonicalJsonMap(map);
    }
    default:
        throw ArgumentError(QStringLiteral("is not serializable"), QStringLiteral("JSON value"));
    }
}

Json canonicalJsonMap(const QVariantMap& map) {
    Json out = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it)
        out[it.key().toStdString()] = canonicalJsonValue(it.value());
    return out;
}

// A plain "assetId" is taken as a source here: {"assetId": 5, "kind": "role"} becomes
// {"sourceAssetId": 5, "kind": "role"}. Input that is not an array gives an empty array.
Json referencedAssetsCreationForm(const Json& items) {
    Json out = Json::array();
    if (!items.is_array())
        return out;
    for (const auto& item : items) {
        auto used = usedItem(item);
        if (!used || isKey(used->idKey, "copyAssetId"))
            continue;
        out.push_back(Json{{"sourceAssetId", used->id}, {"kind", used->kind}});
    }
    return out;
}

Json referencedAssetsRegenerationForm(const Json& items) {
    Json out = Json::array();
    if (!items.is_array())
        return out;
    for (const auto& item : items) {
        auto used = usedItem(item);
        if (!used)
            continue;
        // Here a plain "assetId" names a copy, unlike in the creation form: the same item with
        // assetId 5 gives {"copyAssetId": 5}. What remains is "sourceAssetId" or
        // "source_asset_id", both written as "sourceAssetId".
        if (isKey(used->idKey, "assetId") || isKey(used->idKey, "copyAssetId"))
            out.push_back(Json{{"copyAssetId", used->id}, {"kind", used->kind}});
        else
            out.push_back(Json{{"sourceAssetId", used->id}, {"kind", used->kind}});
    }
    return out;
}

Json referencedAssetsJson(const QList<QVariantMap>& items) {
    Json out = Json::array();
    for (const auto& item : items)
        out.push_back(canonicalJsonMap(item));
    return out;
}

} // namespace mz
