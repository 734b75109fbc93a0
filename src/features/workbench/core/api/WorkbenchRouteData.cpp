/*
 * Converts between the workbench's typed route data and its location string. Reading never fails:
 * a missing, malformed or non-positive id gives the draft, which is written back as the bare path.
 */
#include "features/workbench/core/api/WorkbenchRouteData.h"

#include "core/routing/RouteLocation.h"

namespace mz {

namespace {
const QString projectIdParameter = QStringLiteral("project-id");

// An optional sign and decimal digits only: no blanks, no other base, nothing after it.
std::optional<qint64> decimalInteger(const QString& text) {
    // Index of the first digit, 1 after a sign and else 0; when it equals the length, the text is
    // empty or a lone sign.
    qsizetype digits = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (digits == text.size())
        return std::nullopt;
    for (qsizetype i = digits; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    // Digits alone can still overflow 64 bits, as 9223372036854775808 does; ok is then false and
    // no id results.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}
} // namespace

WorkbenchRouteData WorkbenchRouteData::fromLocation(const QString& location) {
    WorkbenchRouteData data;
    if (const auto text = locationQueryValue(location, projectIdParameter))
        if (const auto id = decimalInteger(*text); id && *id >= 1)
            data.projectId = id;
    return data;
}

QString WorkbenchRouteData::location() const {
    if (!projectId)
        return path;
    return routeLocation(path, {{projectIdParameter, QString::number(*projectId)}});
}

QString WorkbenchRouteData::pageKey() const {
    return QStringLiteral("mv-maker-project-") + (projectId ? QString::number(*projectId) : QStringLiteral("new"));
}

bool isWorkbenchLocation(const QString& location) {
    const QString path = locationPath(location);
    // The added slash keeps a sibling path such as "/mv-maker-old" from matching.
    return path == WorkbenchRouteData::path || path.startsWith(WorkbenchRouteData::path + QLatin1Char('/'));
}

} // namespace mz
