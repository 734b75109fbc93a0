#pragma once

// What the asset detail dialog is opened with: its asset, the workbench state it was opened in and the actions the
// page gives it. An action that is not set leaves its control disabled (or, for a result, answers nothing).
#include "features/workbench/core/model/CreationCatalogRecords.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include "design/DesignEnums.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mz {

struct AssetDetailCallbacks {
    // Closes the dialog, then generates the asset's main image.
    std::function<void(const WorkbenchV2Asset& asset)> onGenerate;
    // Opens the voice picker; the chosen voice goes to the given callback. Offered for characters.
    std::function<void(std::function<void(const VoiceOption&)> chosen)> onPickVoice;
    // Picks an image file and uploads it as the reference image: its URL, or none when nothing was picked.
    std::function<QCoro::Task<std::optional<QString>>()> onPickReferenceImage;
    // Downloads a grid's image: the saved file's path, or none.
    std::function<QCoro::Task<std::optional<QString>>(WorkbenchV2Asset asset, int grid)> onDownloadSlot;
    // Picks an image file and uploads it into a grid: the updated asset, or none when nothing was picked.
    std::function<QCoro::Task<std::optional<WorkbenchV2Asset>>(WorkbenchV2Asset asset, int grid)> onUploadSlot;
    std::function<void()> onPickImageModel;
    std::function<QCoro::Task<std::optional<WorkbenchV2Asset>>(WorkbenchV2Asset asset, int grid)>
        onSelectVideoReference;
    std::function<QCoro::Task<std::optional<WorkbenchV2Asset>>(WorkbenchV2Asset asset, int grid)> onRegenerateGridCell;
    std::function<bool(const WorkbenchV2Asset& asset, int grid)> onCancelQueuedGridCell;
    std::function<QCoro::Task<std::optional<WorkbenchV2Asset>>(WorkbenchV2Asset asset, qint64 imageId)>
        onRestoreVersion;
    // Never fails: the given asset when its detail cannot be loaded.
    std::function<QCoro::Task<WorkbenchV2Asset>(WorkbenchV2Asset asset)> onLoadDetail;
    // A toast over the dialog.
    std::function<void(AppFeedbackTone tone, const QString& text)> showToast;
};

} // namespace mz
