/*
 * Lets the user choose a script file and returns its name with its content. It reuses the avatar
 * picker's dialog with its own texts and extensions. The picker may deliver bytes or only a path;
 * either way the caller receives bytes.
 */
#include "ScriptFileDialog.h"

#include "features/account/api/AvatarPicker.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

namespace mz {

QStringList scriptFileExtensions() {
    return {QStringLiteral("txt"), QStringLiteral("md")};
}

std::shared_ptr<AvatarFilePicker> makeScriptFileDialog() {
    QuickFileDialogPicker::Texts texts;
    texts.title = QStringLiteral("选择剧本文件");
    texts.filterLabel = QStringLiteral("剧本文件");
    texts.startLocation = QStandardPaths::DocumentsLocation;
    return std::make_shared<QuickFileDialogPicker>(std::move(texts));
}

const Provider<std::shared_ptr<AvatarFilePicker>> scriptFileDialogProvider{"scriptFileDialogProvider",
                                                                           [](Ref&) { return makeScriptFileDialog(); }};

QCoro::Task<std::optional<PickedScriptFile>> pickScriptFile(std::shared_ptr<AvatarFilePicker> dialog,
                                                            QObject* context) {
    if (!dialog)
        co_return std::nullopt;
    auto picking = dialog->pickImage(context, scriptFileExtensions());
    const std::optional<PickedFile> picked = co_await std::move(picking);
    if (!picked)
        co_return std::nullopt;
    QByteArray content;
    // Delivered bytes take precedence, and the path is read only without them. A file that fails
    // to open leaves the content empty, so it ends in the same empty result as a file without
    // bytes.
    if (picked->bytes) {
        content = *picked->bytes;
    } else if (picked->path && !picked->path->isEmpty()) {
        QFile file(*picked->path);
        if (file.open(QIODevice::ReadOnly))
            content = file.readAll();
    }
    if (content.isEmpty())
        co_return std::nullopt;
    co_return PickedScriptFile{picked->name, content};
}

} // namespace mz
