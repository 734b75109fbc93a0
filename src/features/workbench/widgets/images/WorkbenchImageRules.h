#pragma once

#include "design/DesignEnums.h"

#include <QColor>
#include <QString>

namespace mz {

struct WorkbenchV2Asset;

// The decode limit along one side of a `WorkbenchAssetImage`: 0 for none (the picture decodes at its own size).
// `extent` is the laid-out size in logical pixels, `devicePixelRatio` that of the display (1 when unknown).
int decodeExtent(AppImageUseCase useCase, double extent, double devicePixelRatio);

// The label and colour of an asset's status chip.
struct AssetCardStatus {
    QString label;
    QColor color;

    bool operator==(const AssetCardStatus&) const = default;
    QString toString() const;
};

// The chip of an asset: the screen's own queue knowledge first, then in-flight work, then the service's status,
// then whether an image exists.
AssetCardStatus assetCardStatus(const WorkbenchV2Asset& asset, bool isGenerating, bool isQueued);

// A card is busy (no open, edit or delete) while its asset is being created or its image generated.
bool assetCardBusy(const WorkbenchV2Asset& asset, bool isGenerating);

} // namespace mz
