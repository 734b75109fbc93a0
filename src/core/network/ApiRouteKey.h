#pragma once

#include <QByteArray>
#include <QString>

namespace mz {

// The name of a request in logs: the method in upper case, a blank and the path component, with every segment
// that is a number or a UUID replaced by "{id}" (no query, no host, no ids).
QString apiRouteKey(const QByteArray& method, const QString& path);

} // namespace mz
