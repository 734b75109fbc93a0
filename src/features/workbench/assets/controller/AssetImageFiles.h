#pragma once

// Saving a downloaded asset image: the name the save dialog suggests and the file write.
#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace mz {

// The service's file name made safe to suggest: only its base name, without separators, "..", leading dots or control
// characters, trimmed; a name that ends in ".jpg", ".jpeg" or ".png" (any case) keeps its ending, any other gets
// "." + `extension`; nothing left gives "image." + `extension`. The service never decides where a file goes.
QString assetImageFileName(const QString& proposedName, const QString& extension);

// Writes the bytes to `path` atomically (a reader sees the old file or the whole new one, never a part). A
// failure of the file system is a StorageFailure with the system's text; nothing is left behind then.
QCoro::Task<> writeBytesToFile(QString path, QByteArray bytes);

} // namespace mz
