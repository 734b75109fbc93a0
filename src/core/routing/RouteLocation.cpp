#include "RouteLocation.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace mz {

QString routeLocation(const QString& path, const QueryParameters& query) {
    if (query.isEmpty()) return path;
    QUrlQuery q;
    for (const auto& [key, value] : query) q.addQueryItem(key, value);
    return path + QStringLiteral("?") + q.toString(QUrl::FullyEncoded);
}

QString locationPath(const QString& location) {
    const QUrl url(location);
    if (!url.isValid()) return location;
    return url.path();
}

std::optional<QString> locationQueryValue(const QString& location, const QString& name) {
    const QUrlQuery query(QUrl(location).query());
    if (!query.hasQueryItem(name)) return std::nullopt;
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

bool isPublicLocation(const QString& location) {
    static const QRegularExpression workDetail(QStringLiteral("^/work-detail/[^/]+$"));
    const QString path = locationPath(location);
    return path == QLatin1String("/") || path == QLatin1String("/login") || path == QLatin1String("/settings") ||
           path == QLatin1String("/commercial") || path == QLatin1String("/feature-unavailable") ||
           workDetail.match(path).hasMatch();
}

} // namespace mz
