/*
 * Turns ids into text that fills one URL path segment, throwing on ids that cannot.
 */
#include "PathSegment.h"

#include "core/result/Exceptions.h"

#include <QUrl>

namespace mz {

QString requireNonBlankSegment(const QString& segment) {
    const QString trimmed = segment.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(QStringLiteral("must not be blank"), QStringLiteral("segment"), segment);
    return trimmed;
}

QString pathSegment(const QString& id) {
    const QString trimmed = requireNonBlankSegment(id);
    // Percent-encoding leaves dots alone, so these two would survive it and be resolved as path
    // steps.
    if (trimmed == QLatin1String(".") || trimmed == QLatin1String("..")) {
        throw ArgumentError(QStringLiteral("must not be a dot segment"), QStringLiteral("segment"), id);
    }
    // Slashes are encoded too: "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(trimmed));
}

QString pathSegment(qint64 id) {
    return QString::number(id);
}

} // namespace mz
