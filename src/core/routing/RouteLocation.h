#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace mz {

using QueryParameters = QList<QPair<QString, QString>>;

// The location text of `path` with its query replaced by `query`; no query when the list is empty.
QString routeLocation(const QString& path, const QueryParameters& query = {});

// The path of a location (the whole text when it does not parse as a URI).
QString locationPath(const QString& location);

// The first value of a query parameter of a location, or none.
std::optional<QString> locationQueryValue(const QString& location, const QString& name);

// "/", "/login", "/settings", "/commercial", "/feature-unavailable" and "/work-detail/<id>" open without sign-in.
bool isPublicLocation(const QString& location);

} // namespace mz
