#pragma once

#include "core/result/Result.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"
#include "features/workbench/core/model/ProjectRecords.h"
#include "features/workbench/core/model/WorkbenchStep.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class WorkbenchProjectRepository;

// A project loaded for opening. The title is trimmed, "未命名短剧" when empty; the steps are clamped to 1..4; the
// content version is absent below 1.
struct WorkbenchOpenedProject {
    qint64 projectId = 0;
    QString title;
    WorkbenchStep progressStep = WorkbenchStep::script;
    std::optional<qint64> contentVersion;
    WorkbenchProjectSnapshot snapshot;
    int resumeStep = 1;

    static WorkbenchOpenedProject fromSnapshot(WorkbenchProjectSnapshot snapshot, const QString& title);
    bool operator==(const WorkbenchOpenedProject&) const = default;
};

// What an open leaves for the project's controller to hydrate from.
struct WorkbenchHydrationSeed {
    QString sessionId;
    qint64 projectId = 0;
    QString title;
    WorkbenchStep currentStep = WorkbenchStep::script;
    WorkbenchStep progressStep = WorkbenchStep::script;
    std::optional<qint64> contentVersion;
    WorkbenchProjectSnapshot snapshot;

    static WorkbenchHydrationSeed of(const WorkbenchOpenedProject& detail, const WorkbenchActiveSession& session);
    bool operator==(const WorkbenchHydrationSeed&) const = default;
};

// Loads the project's snapshot through the repository's shared load. The snapshot's title when not blank, else the
// fallback. An AppFailure becomes a failure result; any other error propagates.
QCoro::Task<Result<WorkbenchOpenedProject>> loadOpenedProject(std::shared_ptr<WorkbenchProjectRepository> repository,
                                                              qint64 projectId, std::optional<QString> fallbackTitle);

// InvalidResponseFailure "Opened project <a> does not match <b>." when the detail is of another project.
std::optional<AppFailure> checkOpenedProject(const WorkbenchOpenedProject& detail, qint64 projectId);

} // namespace mz
