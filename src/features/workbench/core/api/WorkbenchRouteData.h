#pragma once

#include <QString>

#include <optional>

namespace mz {

// The typed data of the workbench route "/mv-maker": the project to show, absent for the draft. The project id
// travels as the decimal query parameter "project-id"; a value that is not a positive decimal integer counts as
// absent.
struct WorkbenchRouteData {
    static inline const QString path = QStringLiteral("/mv-maker");

    std::optional<qint64> projectId;

    static WorkbenchRouteData fromLocation(const QString& location);
    // "/mv-maker", or "/mv-maker?project-id=<id>".
    QString location() const;
    // The page's element key: "mv-maker-project-<id>", or "mv-maker-project-new" for the draft, so that another
    // project always gets a fresh page.
    QString pageKey() const;

    bool operator==(const WorkbenchRouteData&) const = default;
};

// Whether a location is the workbench's: its path is "/mv-maker" or begins with "/mv-maker/".
bool isWorkbenchLocation(const QString& location);

} // namespace mz
