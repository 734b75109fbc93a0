#pragma once

#include "core/result/Exceptions.h"
#include "core/scope/Scope.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QObject;

namespace mz {

// A file the platform's picker gave: a path, or the content for pickers that hand over bytes, and its name.
struct PickedFile {
    std::optional<QString> path;
    std::optional<QByteArray> bytes;
    QString name;

    bool operator==(const PickedFile&) const = default;
};

// The file dialog could not be made (a QML module it needs is missing, say): nothing was picked or uploaded.
class AvatarPickerUnavailable : public Exception {
public:
    using Exception::Exception;
};

// The platform's file picker for one image. `context` is the item the picker is opened from (its window is the
// dialog's parent). Completes with none when the user cancels.
class AvatarFilePicker {
public:
    virtual ~AvatarFilePicker();
    virtual QCoro::Task<std::optional<PickedFile>> pickImage(QObject* context, QStringList extensions) = 0;
};

// The picker of the running app: a QtQuick.Dialogs FileDialog made in the context item's engine and window, in the
// app's dark colours and with Chinese labels, opening in the pictures folder and then in the folder last picked from.
// Throws AvatarPickerUnavailable when the dialog cannot be made (a QML module it needs is missing), so that the caller
// reports it instead of the app crashing inside the dialog.
class QuickFileDialogPicker final : public AvatarFilePicker {
public:
    // What the dialog says and where it first opens; the defaults are the avatar's.
    struct Texts {
        QString title = QStringLiteral("选择头像");
        QString filterLabel = QStringLiteral("图片");
        QStandardPaths::StandardLocation startLocation = QStandardPaths::PicturesLocation;
    };

    QuickFileDialogPicker() = default;
    explicit QuickFileDialogPicker(Texts texts) : m_texts(std::move(texts)) {}

    QCoro::Task<std::optional<PickedFile>> pickImage(QObject* context, QStringList extensions) override;

    // Where the next dialog opens.
    QUrl startFolder() const;

private:
    Texts m_texts;
    std::shared_ptr<QUrl> m_lastFolder = std::make_shared<QUrl>();
};

extern const Provider<std::shared_ptr<AvatarFilePicker>> avatarFilePickerProvider;

// The app's one save dialog (the same non-native dialog as the pickers, with their dark colours and Chinese texts):
// the chosen local path, or nothing when dismissed or when no dialog can be made over `context`.
QCoro::Task<std::optional<QString>> chooseSaveFile(QObject* context, QString title, QStringList nameFilters,
                                                   QUrl folder, QString suggestedName);

} // namespace mz
