/*
 * Reduces a proposed file name to a bare image name with an extension, and separately writes bytes
 * to a path through a temporary file that replaces the target on commit. The two functions share
 * no state and can be called in either order.
 */
#include "AssetImageFiles.h"

#include "core/result/AppFailure.h"

#include <QSaveFile>

namespace mz {

QString assetImageFileName(const QString& proposedName, const QString& extension) {
    QString name = proposedName.trimmed();
    // The later of the last "/" and the last "\" wins, so both path styles are cut: "a/b\c.png"
    // gives "c.png". With neither, both searches give -1 and the name stays whole.
    const qsizetype separator = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (separator >= 0)
        name = name.mid(separator + 1);
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control && c != QLatin1Char('/') && c != QLatin1Char('\\'))
            clean.append(c);
    // Runs after the control characters are gone, because dropping one can bring two dots
    // together. "a...b.png" becomes "a.b.png".
    while (clean.contains(QLatin1String("..")))
        clean.remove(QLatin1String(".."));
    // No hidden file either.
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    clean = clean.trimmed();
    if (clean.isEmpty())
        return QStringLiteral("image.") + extension;
    const QString lower = clean.toLower();
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")) ||
        lower.endsWith(QLatin1String(".png")))
        return clean;
    return clean + QLatin1Char('.') + extension;
}

QCoro::Task<> writeBytesToFile(QString path, QByteArray bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StorageFailure(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // The text is read first, because cancelWriting sets an error of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw StorageFailure(reason);
    }
    if (!file.commit())
        throw StorageFailure(file.errorString());
    // Nothing is awaited above, so this statement is what makes the function a coroutine; the
    // failures reach the caller when it awaits the task.
    co_return;
}

} // namespace mz
