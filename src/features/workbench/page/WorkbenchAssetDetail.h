#pragma once

// The asset detail dialog as the page opens it: its callbacks made of the asset workspace controller of the page's
// workbench controller and of the page's own upload, download and model picker.
#include "features/workbench/core/model/AssetStepRecords.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class Scope;
class WorkbenchController;

struct WorkbenchAssetDetailSources {
    Scope* scope = nullptr;
    std::function<std::shared_ptr<WorkbenchController>()> controller;
    // Runs the main-image generation with its result toast.
    std::function<void(const WorkbenchV2Asset& asset)> generateMainImage;
    // The saved file's path, or none.
    std::function<QCoro::Task<std::optional<QString>>(WorkbenchV2Asset asset, int grid, QObject* dialogContext)>
        downloadAssetImage;
    std::function<QCoro::Task<std::optional<QString>>(QString fileName, QByteArray bytes, QString purpose)>
        uploadReferenceImage;
    std::function<void(QObject* dialogContext)> openImageModelPicker;
};

// Loads the asset's detail and opens the dialog over `context`; completes once it shows (or when nothing shows).
QCoro::Task<> openWorkbenchAssetDetail(WorkbenchAssetDetailSources sources, QPointer<QObject> context,
                                       WorkbenchV2Asset asset);

} // namespace mz
