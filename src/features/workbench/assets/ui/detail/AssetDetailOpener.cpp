/*
 * Runs the opening of the asset detail dialog and its two image uploads as coroutines, each step
 * waiting for the one before. The opening loads the detail, fills in the voice, then makes the
 * panel and hands it to the show callback. The uploads pick a file, read its bytes and pass them
 * on with a file name; a missing callback, a cancelled pick or empty bytes end them without a
 * value.
 */
#include "AssetDetailOpener.h"

#include "AssetDetailPanel.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace mz {

namespace {

// The picked file's bytes: the ones handed over, else the file's content; empty when there are none.
QByteArray assetDetailOpenerBytes(const PickedFile& file) {
    // Bytes that were handed over win even when they are empty; the path is not tried then.
    if (file.bytes)
        return *file.bytes;
    if (!file.path)
        return QByteArray();
    QFile source(*file.path);
    // A file that cannot be opened reads as empty, which the upload functions treat like no pick.
    if (!source.open(QIODevice::ReadOnly))
        return QByteArray();
    return source.readAll();
}

// An empty name falls back to the last part of the path, so "/a/b.png" gives "b.png". Without a
// path the empty name stays.
QString assetDetailOpenerName(const PickedFile& file) {
    if (!file.name.isEmpty() || !file.path)
        return file.name;
    return QFileInfo(*file.path).fileName();
}

} // namespace

const Provider<std::shared_ptr<AvatarFilePicker>> assetImageFilePickerProvider{
    "assetImageFilePickerProvider", [](Ref&) -> std::shared_ptr<AvatarFilePicker> {
        QuickFileDialogPicker::Texts texts;
        texts.title = QStringLiteral("选择图片");
        texts.filterLabel = QStringLiteral("图片");
        texts.startLocation = QStandardPaths::PicturesLocation;
        return std::make_shared<QuickFileDialogPicker>(std::move(texts));
    }};

QStringList assetDetailImageExtensions() {
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp")};
}

QString assetReferencePurpose(WorkbenchAssetKind kind) {
    switch (kind) {
    case WorkbenchAssetKind::character:
        return QStringLiteral("asset_reference_characters");
    case WorkbenchAssetKind::prop:
        return QStringLiteral("asset_reference_props");
    case WorkbenchAssetKind::scene:
        break;
    }
    return QStringLiteral("asset_reference_scenes");
}

QCoro::Task<WorkbenchV2Asset> reconcileCharacterVoice(std::function<QCoro::Task<QList<VoiceOption>>()> loadVoices,
                                                      WorkbenchV2Asset asset) {
    // The voice id is tested here because the loop below dereferences it.
    if (asset.kind != WorkbenchAssetKind::character || !asset.voiceId || !loadVoices)
        co_return asset;
    // The voices are loaded unless both fields are filled. One blank field is enough, and a match
    // then replaces both.
    if (!asset.voiceName.trimmed().isEmpty() && !asset.voiceAvatarUrl.trimmed().isEmpty())
        co_return asset;
    QCoro::Task<QList<VoiceOption>> loading = loadVoices();
    const QList<VoiceOption> voices = co_await std::move(loading);
    for (const VoiceOption& voice : voices) {
        bool ok = false;
        const qint64 id = voice.id.toLongLong(&ok, 10);
        // The ids are compared as numbers, so the text "007" matches 7. Text that is no number
        // converts to 0, and the ok flag keeps it from matching a voice id of 0.
        if (ok && id == *asset.voiceId) {
            asset.voiceName = voice.name;
            asset.voiceAvatarUrl = voice.avatarUrl;
            break;
        }
    }
    co_return asset;
}

QCoro::Task<std::optional<WorkbenchV2Asset>> pickImageAndUploadToSlot(
    AssetDetailImagePick pick,
    std::function<QCoro::Task<std::optional<WorkbenchV2Asset>>(WorkbenchV2Asset, int, QString, QByteArray)> upload,
    WorkbenchV2Asset asset, int slot) {
    if (!pick || !upload)
        co_return std::nullopt;
    QCoro::Task<std::optional<PickedFile>> picking = pick();
    const std::optional<PickedFile> file = co_await std::move(picking);
    if (!file)
        co_return std::nullopt;
    QByteArray bytes = assetDetailOpenerBytes(*file);
    // Stops before the upload starts, so the asset has not been moved away and nothing is sent.
    if (bytes.isEmpty())
        co_return std::nullopt;
    QCoro::Task<std::optional<WorkbenchV2Asset>> sending =
        upload(std::move(asset), slot, assetDetailOpenerName(*file), std::move(bytes));
    co_return co_await std::move(sending);
}

QCoro::Task<std::optional<QString>> pickReferenceImage(
    AssetDetailImagePick pick,
    std::function<QCoro::Task<std::optional<QString>>(QString fileName, QByteArray bytes, QString purpose)> upload,
    QString purpose) {
    if (!pick || !upload)
        co_return std::nullopt;
    QCoro::Task<std::optional<PickedFile>> picking = pick();
    const std::optional<PickedFile> file = co_await std::move(picking);
    if (!file)
        co_return std::nullopt;
    QByteArray bytes = assetDetailOpenerBytes(*file);
    if (bytes.isEmpty())
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> sending =
        upload(assetDetailOpenerName(*file), std::move(bytes), std::move(purpose));
    co_return co_await std::move(sending);
}

// The opening is taken by value, so its callbacks and context pointer live in the coroutine across
// the waits.
QCoro::Task<QPointer<AssetDetailPanel>> openAssetDetailDialog(AssetDetailOpening opening) {
    WorkbenchV2Asset asset = opening.asset;
    if (opening.callbacks.onLoadDetail) {
        // The asset is moved into the loader and replaced by its answer, so from here on the
        // loader's result is the only copy used.
        QCoro::Task<WorkbenchV2Asset> loading = opening.callbacks.onLoadDetail(std::move(asset));
        asset = co_await std::move(loading);
    }
    QCoro::Task<WorkbenchV2Asset> voicing = reconcileCharacterVoice(opening.loadVoiceOptions, std::move(asset));
    const WorkbenchV2Asset shown = co_await std::move(voicing);
    // Checked after both waits, since the context may be destroyed during either; its guarded
    // pointer then reads null and no panel is made.
    if (!opening.context || !opening.show)
        co_return QPointer<AssetDetailPanel>();
    AssetDetailCallbacks callbacks = opening.callbacks;
    // Generating closes the dialog first: the result shows on the card, not here.
    const auto panelRef = std::make_shared<QPointer<AssetDetailPanel>>();
    // An unset generate action stays unset instead of being wrapped, so the panel can still tell
    // that there is none.
    if (opening.callbacks.onGenerate) {
        // The action is built before the panel exists, so it holds a shared slot that is filled
        // once the panel is made. The slot's guarded pointer turns null when the panel is deleted,
        // and generating then goes ahead without a close.
        callbacks.onGenerate = [panelRef, generate = opening.callbacks.onGenerate](const WorkbenchV2Asset& edited) {
            if (*panelRef)
                (*panelRef)->close();
            generate(edited);
        };
    }
    // Read after the loads, so the panel gets the workbench state of the moment it is made, or a
    // default one without a reader.
    const WorkbenchState state = opening.readState ? opening.readState() : WorkbenchState();
    auto* panel = new AssetDetailPanel(shown, state, std::move(callbacks));
    *panelRef = panel;
    // The host may refuse the panel (and delete it): a dialog of the same kind is already up. The answer is a copy:
    // a co_return of the shared pointer itself would move it away from the generate action above.
    opening.show(panel);
    QPointer<AssetDetailPanel> opened = *panelRef;
    co_return opened;
}

} // namespace mz
