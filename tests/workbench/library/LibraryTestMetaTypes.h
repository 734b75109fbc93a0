#pragma once

// The value types the library's test tables carry, declared once for every test file of the target.
#include "features/workbench/library/controller/PersonalAssetImageGeneration.h"
#include "features/workbench/library/model/PersonalAssets.h"

#include <QMetaType>

#include <optional>

Q_DECLARE_METATYPE(mz::PersonalAssetTaskStatus)
Q_DECLARE_METATYPE(mz::PersonalAssetGenerationPhase)
Q_DECLARE_METATYPE(mz::PersonalAssetGenerationStatus)
Q_DECLARE_METATYPE(mz::AssetLibraryCategory)
Q_DECLARE_METATYPE(std::optional<mz::PersonalAssetTaskStatus>)
Q_DECLARE_METATYPE(std::optional<mz::PersonalAssetDeleteImpact>)
