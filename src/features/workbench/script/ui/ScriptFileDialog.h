#pragma once

#include "core/scope/Scope.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QObject;

namespace mz {

class AvatarFilePicker;

// A file chosen in the dialog: its name and content.
struct PickedScriptFile {
    QString fileName;
    QByteArray content;

    bool operator==(const PickedScriptFile&) const = default;
};

// The extensions the dialog offers: "txt" and "md".
QStringList scriptFileExtensions();

// The file dialog of the running app, titled for script files, in the app's dark colours (the avatar picker's
// dialog with other texts).
std::shared_ptr<AvatarFilePicker> makeScriptFileDialog();

// The dialog of the root scope (tests override it).
extern const Provider<std::shared_ptr<AvatarFilePicker>> scriptFileDialogProvider;

// Opens the dialog over `context` for one TXT or MD file; none when cancelled, when nothing was chosen or when the
// file has no bytes (or cannot be read). Throws AvatarPickerUnavailable when no dialog can be made.
QCoro::Task<std::optional<PickedScriptFile>> pickScriptFile(std::shared_ptr<AvatarFilePicker> dialog, QObject* context);

} // namespace mz
