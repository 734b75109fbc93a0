/*
 * Builds the log name of a request: it cuts the path out of the address, redacts it, replaces id
 * segments and puts the method in front.
 */
#include "ApiRouteKey.h"

#include "core/logging/LogRedaction.h"

#include <QRegularExpression>
#include <QUrl>

namespace mz {

QString apiRouteKey(const QByteArray& method, const QString& path) {
    // RFC 3986 split: the path component, untouched (QUrl would re-encode it).
    static const QRegularExpression uri(QStringLiteral("^(?:[^:/?#]+:)?(?://[^/?#]*)?([^?#]*)"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));

    const auto match = uri.match(path);
    QString component = match.hasMatch() ? redactLogPath(match.captured(1)) : QString();
    if (component.isEmpty())
        component = QStringLiteral("/");

    QStringList segments = component.split(QLatin1Char('/'));
    for (auto& segment : segments) {
        // The decoded text serves only the test: "%34%32" decodes to "42" and becomes "{id}",
        // while a segment that is no id keeps its original encoding.
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (digits.match(decoded).hasMatch() || uuid.match(decoded).hasMatch())
            segment = QStringLiteral("{id}");
    }
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + segments.join(QLatin1Char('/'));
}

} // namespace mz
