#include "WorkbenchImages.h"

#include "WorkbenchImageRules.h"

#include "features/workbench/core/model/AssetStepRecords.h"

namespace mz {

int WorkbenchImages::decodeExtent(const QString& useCase, double extent, double devicePixelRatio) const {
    return mz::decodeExtent(parseEnumOr(useCase, AppImageUseCase::original), extent, devicePixelRatio);
}

QVariantMap WorkbenchImages::assetStatus(const QString& generationStatus, bool hasImage, bool isPlaceholder,
                                         bool isGenerating, bool isQueued) const {
    WorkbenchV2Asset asset;
    asset.generationStatus = generationStatus;
    asset.mainImageUrl = hasImage ? QStringLiteral("image") : QString();
    asset.isPending = isPlaceholder;
    const AssetCardStatus status = assetCardStatus(asset, isGenerating, isQueued);
    return {{QStringLiteral("label"), status.label}, {QStringLiteral("color"), status.color}};
}

} // namespace mz
