#pragma once

#include "features/workbench/core/model/AssetRequestRecords.h"
#include "features/workbench/core/model/AssetStepRecords.h"

#include <qcoro/qcorotask.h>

namespace mz {

// Downloads the image of one slot (grid 1 to 4) of an asset: the bytes, the service's file name and the media type.
// A business refusal of the service is a ValidationFailure with the user's text.
class AssetImageDownloadApi {
public:
    virtual ~AssetImageDownloadApi() = default;
    virtual QCoro::Task<AssetImageDownload> downloadSlotImage(WorkbenchV2Asset asset, int grid,
                                                              qint64 projectId) const = 0;
};

} // namespace mz
