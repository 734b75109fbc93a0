#include "features/workbench/core/api/WorkbenchRouteData.h"

#include "core/routing/RouteLocation.h"

namespace mz {

WorkbenchRouteData WorkbenchRouteData::fromLocation(const QString& location) {
    WorkbenchRouteData data;
    if (const auto text = locationQueryValue(location, QStringLiteral("project-id"))) {
        bool ok = false;
        const qint64 id = text->toLongLong(&ok);
        if (ok)
            data.projectId = id;
    }
    return data;
}

} // namespace mz
