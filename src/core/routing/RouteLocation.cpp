/*
 * Builds location strings and takes them apart again, and decides from the path alone, without
 * query or fragment, whether a location is public.
 */
#include "RouteLocation.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace mz {

// For example, "/a?x=1#t" with y=2 gives "/a?y=2#t". The fragment is cut off first, so a "?"
// inside it is not taken for the start of a query.
QString routeLocation(const QString& path, const QueryParameters& query) {
    // A query already on the path is replaced, not followed by a second one; a fragment stays at the end.
    const qsizetype hash = path.indexOf(QLatin1Char('#'));
    const QString fragment = hash < 0 ? QString() : path.mid(hash);
    QString base = hash < 0 ? path : path.left(hash);
    const qsizetype question = base.indexOf(QLatin1Char('?'));
    if (question >= 0)
        base.truncate(question);
    if (query.isEmpty())
        return base + fragment;
    QUrlQuery q;
    for (const auto& [key, value] : query)
        q.addQueryItem(key, value);
    return base + QStringLiteral("?") + q.toString(QUrl::FullyEncoded) + fragment;
}

QString locationPath(const QString& location) {
    const QUrl url(location);
    if (!url.isValid())
        return location;
    return url.path();
}

// A parameter that is present but empty gives an empty string, not none.
std::optional<QString> locationQueryValue(const QString& location, const QString& name) {
    const QUrlQuery query(QUrl(location).query());
    if (!query.hasQueryItem(name))
        return std::nullopt;
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

bool isPublicLocation(const QString& location) {
    // Exactly one non-empty segment may follow: "/work-detail/7" matches, "/work-detail/7/edit"
    // and "/work-detail/" do not.
    static const QRegularExpression workDetail(QStringLiteral("^/work-detail/[^/]+$"));
    const QString path = locationPath(location);
    return path == QLatin1String("/") || path == QLatin1String("/login") || path == QLatin1String("/settings") ||
           path == QLatin1String("/commercial") || path == QLatin1String("/feature-unavailable") ||
           workDetail.match(path).hasMatch();
}

} // namespace mz
