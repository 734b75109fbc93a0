#pragma once

#include "core/result/JsonFwd.h"

#include <QList>
#include <QVariant>
#include <QVariantMap>

namespace mz {

// The canonical copy of a string-keyed JSON object: a deep copy in insertion order, nothing sorted or hashed; it
// only guarantees a deep, immutable, serializable value. ArgumentError (field "JSON map", "keys must be strings")
// for a map with a key that is not a text; (field "JSON value", "is not serializable") for any value that is not
// null, text, number, boolean, list or map.
Json canonicalJsonMap(const Json& map);
Json canonicalJsonMap(const QVariantMap& map);
// One value converted as above.
Json canonicalJsonValue(const QVariant& value);

// The referenced assets of an idea in the form a script-creation scope carries: {"sourceAssetId", "kind"} per used
// item, in input order. An item is used when exactly one of its ids ("assetId", "copyAssetId", "sourceAssetId",
// "source_asset_id"; integers of at least 1) counts and its "kind" is a non-blank text. An item whose only id is
// "copyAssetId" has no source to name and is dropped.
Json referencedAssetsCreationForm(const Json& items);
// The regeneration form: {"copyAssetId", "kind"} for an item named by "assetId" or "copyAssetId", the creation
// form for one named by a source id.
Json referencedAssetsRegenerationForm(const Json& items);
// The state's referenced assets as a JSON list (values that are not serializable are refused as above).
Json referencedAssetsJson(const QList<QVariantMap>& items);

} // namespace mz
