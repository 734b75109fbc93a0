#pragma once

// The texts and small choices of the assets step's screens, decided from an asset or a kind.
#include "features/workbench/core/model/AssetStepRecords.h"

#include <QString>

namespace mz {

// The wide board's section title: "人物列表", "场景列表" or "道具列表".
QString assetSectionTitle(WorkbenchAssetKind kind);
// The delete confirmation's message, the asset's name as stored between “ and ”.
QString assetDeleteConfirmMessage(const QString& assetName);
// "新增场景", "新增角色" or "新增道具".
QString assetAddLabel(WorkbenchAssetKind kind);
// The narrow row's second line: a scene's atmosphere or another kind's category, else the description (trimmed),
// else "场景素材", "角色素材" or "道具素材".
QString assetRowSubtitle(const WorkbenchV2Asset& asset);
// The icon beside a status label: "check", "error_outline", "image_not_supported" or "hourglass".
QString assetStatusIcon(const QString& statusLabel);
// The row number padded to two digits: 01, 02, ... 10, 100.
QString assetRowNumber(int number);
// Scenes show their thumbnail covering the box; characters and props their original, whole.
QString assetImageUseCase(WorkbenchAssetKind kind);
QString assetImageFit(WorkbenchAssetKind kind);
// The full-screen preview opens only for an asset with a main image.
bool assetHasPreview(const WorkbenchV2Asset& asset);
// A kind from its value name ("scene", "character", "prop"), or none.
std::optional<WorkbenchAssetKind> assetKindFromValueName(const QString& name);

} // namespace mz
