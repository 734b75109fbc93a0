#pragma once

// The pure state steps the asset commands share: putting an asset into its kind's list and taking it out (with the
// count rules of a copy whose count may exceed what is listed), stamping a new script version, and finding an
// asset as the state lists it now.
#include "features/workbench/core/model/WorkbenchState.h"

#include <QSet>
#include <QString>

#include <optional>

namespace mz {

// The asset replaces the entry of its id in its kind's list, or is appended. A listed id keeps the count; a new
// one raises it by one when fewer were listed than counted, else the count becomes the new list's length.
WorkbenchState upsertAsset(const WorkbenchState& state, const WorkbenchV2Asset& asset);
// The entries of the asset's id leave its kind's list; the count falls by one when fewer were listed than
// counted, else it becomes the new list's length.
WorkbenchState removeAsset(const WorkbenchState& state, const WorkbenchV2Asset& asset);
// The entry of the old asset's id in the new asset's kind's list becomes the new asset; counts stay.
WorkbenchState replaceAsset(const WorkbenchState& state, const WorkbenchV2Asset& oldAsset,
                            const WorkbenchV2Asset& newAsset);
// The state's script version and that of every listed asset become `version`; none leaves the state.
WorkbenchState stampScriptVersion(const WorkbenchState& state, std::optional<qint64> version);

// The entry of the same id, kind and copy in the state's list, or none; none also when the state shows another
// copy than the asset's.
std::optional<WorkbenchV2Asset> findListedAsset(const WorkbenchState& state, const WorkbenchV2Asset& asset);
// Whether the listed asset equals the given one apart from versions, generation status and pending flag.
bool isAssetUnchanged(const WorkbenchState& state, const WorkbenchV2Asset& asset);
// The asset as listed now (by id, in any list); none when it is not listed and was deleted; else the given one.
std::optional<WorkbenchV2Asset> latestCopy(const WorkbenchState& state, const QSet<QString>& removedAssetIds,
                                           const WorkbenchV2Asset& asset);

} // namespace mz
