#pragma once

#include <QString>

#include <optional>

namespace mz {

// The typed data of "/mv-maker": the "project-id" query parameter when it is an integer.
struct WorkbenchRouteData {
    std::optional<qint64> projectId;
    static WorkbenchRouteData fromLocation(const QString& location);
};

} // namespace mz
