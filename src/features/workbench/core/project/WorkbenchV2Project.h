#pragma once

#include "features/workbench/core/model/ProjectRecords.h"

#include <QString>

#include <optional>

namespace mz {

// How the project's current title came about; the wire text is the value name.
enum class WorkbenchProjectTitleSource { system, model, inspiration, user };
QString toString(WorkbenchProjectTitleSource source);
std::optional<WorkbenchProjectTitleSource> workbenchProjectTitleSourceFromWire(const QString& text);

// Where a new project was started.
enum class WorkbenchProjectCreateSource { home, upload };
QString toString(WorkbenchProjectCreateSource source);
// "home_start", "home_upload".
QString workbenchProjectCreateSourceWire(WorkbenchProjectCreateSource source);

// The "context" object as the service returns it: the settings and their optimistic version.
struct WorkbenchProjectContextRecord {
    WorkbenchProjectContext context;
    qint64 contextVersion = 0;

    bool operator==(const WorkbenchProjectContextRecord&) const = default;
    QString toString() const;
};

// One project as the service returns it.
struct WorkbenchV2Project {
    qint64 projectId = 0;
    // Kept as sent (not trimmed).
    QString title;
    WorkbenchProjectTitleSource titleSource = WorkbenchProjectTitleSource::system;
    qint64 projectVersion = 0;
    std::optional<qint64> currentScriptCopyId;
    WorkbenchProjectContextRecord context;
    // 1..4 or none.
    std::optional<int> progressStep;
    std::optional<int> resumeStep;

    bool operator==(const WorkbenchV2Project&) const = default;
    QString toString() const;
};

// A project just created.
struct CreatedProjectRef {
    qint64 projectId = 0;
    qint64 projectVersion = 0;

    bool operator==(const CreatedProjectRef&) const = default;
    QString toString() const;
};

// The step the service now stores as the project's resume step.
struct CurrentStepSwitch {
    qint64 projectId = 0;
    WorkbenchStep step = WorkbenchStep::script;

    bool operator==(const CurrentStepSwitch&) const = default;
    QString toString() const;
};

} // namespace mz
