#pragma once

// What each asset kind means on the wire, on screen and in its image slots.
#include "features/workbench/core/model/AssetStepRecords.h"

#include <QStringList>

#include <optional>

namespace mz {

// "scene", "person" or "prop".
QString assetKindWireText(WorkbenchAssetKind kind);
// The kind of a wire text, or none.
std::optional<WorkbenchAssetKind> assetKindFromWireText(const QString& text);
// "场景", "角色" or "道具".
QString assetKindDisplayWord(WorkbenchAssetKind kind);
// "场景", "人物" or "道具": the word of sections, badges and confirmations, where a character is a person.
QString assetKindSectionWord(WorkbenchAssetKind kind);
// The value name: "scene", "character" or "prop".
QString assetKindValueName(WorkbenchAssetKind kind);
// The kind's slot types for grids 1 to 4; grid 1 is always "main".
const QStringList& assetSlotTypes(WorkbenchAssetKind kind);

// The slot type of grid 1 to 4; ArgumentError "grid" "is outside the V2 slot range" otherwise.
QString slotTypeForGrid(WorkbenchAssetKind kind, int grid);
// The grid of a slot type of the kind; InvalidResponseFailure "V2 素材返回了不支持的图位 <slot type>" otherwise.
int gridOfSlotType(WorkbenchAssetKind kind, const QString& slotType);

} // namespace mz
