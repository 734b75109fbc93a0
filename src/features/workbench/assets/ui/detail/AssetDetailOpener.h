#pragma once

// Opening the asset detail dialog and the two file picks its callbacks are made of.
#include "AssetDetailCallbacks.h"

#include "features/account/api/AvatarPicker.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mz {

class AssetDetailPanel;

// The picker of one image file: none when the user cancelled.
using AssetDetailImagePick = std::function<QCoro::Task<std::optional<PickedFile>>()>;
// The image file types the pickers offer.
QStringList assetDetailImageExtensions();

// The file picker of the detail's image uploads ("选择图片", opening in the pictures folder).
extern const Provider<std::shared_ptr<AvatarFilePicker>> assetImageFilePickerProvider;

// The purpose of a reference image upload of a kind: "asset_reference_scenes", "asset_reference_characters" or
// "asset_reference_props".
QString assetReferencePurpose(WorkbenchAssetKind kind);

// A character with a voice id but a blank voice name or avatar gets both from the voice option of that id (the
// first whose id reads as that integer); anything else comes back unchanged.
QCoro::Task<WorkbenchV2Asset> reconcileCharacterVoice(std::function<QCoro::Task<QList<VoiceOption>>()> loadVoices,
                                                      WorkbenchV2Asset asset);

// Picks one image and uploads it into the slot: the updated asset, or none when nothing (or an empty file) was
// picked, in which case nothing is sent.
QCoro::Task<std::optional<WorkbenchV2Asset>> pickImageAndUploadToSlot(
    AssetDetailImagePick pick,
    std::function<QCoro::Task<std::optional<WorkbenchV2Asset>>(WorkbenchV2Asset, int, QString, QByteArray)> upload,
    WorkbenchV2Asset asset, int slot);

// Picks one image and uploads it as a reference image for the purpose: its URL, or none.
QCoro::Task<std::optional<QString>> pickReferenceImage(
    AssetDetailImagePick pick,
    std::function<QCoro::Task<std::optional<QString>>(QString fileName, QByteArray bytes, QString purpose)> upload,
    QString purpose);

// What the dialog is opened with.
struct AssetDetailOpening {
    // The screen the dialog opens over; nothing is shown once it is gone.
    QPointer<QObject> context;
    WorkbenchV2Asset asset;
    std::function<WorkbenchState()> readState;
    // The dialog's callbacks; `onGenerate` is run after the dialog closed.
    AssetDetailCallbacks callbacks;
    std::function<QCoro::Task<QList<VoiceOption>>()> loadVoiceOptions;
    // Shows the made panel over the context (the shown dialog owns it).
    std::function<void(AssetDetailPanel* panel)> show;
};

// Loads the asset's detail, fills a character's voice, then (while the context is still shown) makes the panel and
// shows it. Completes once the dialog is shown, not when it closes; answers the panel, or null when nothing was
// shown.
QCoro::Task<QPointer<AssetDetailPanel>> openAssetDetailDialog(AssetDetailOpening opening);

} // namespace mz
