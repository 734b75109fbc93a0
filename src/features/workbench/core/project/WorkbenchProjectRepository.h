#pragma once

#include "features/workbench/core/model/ProjectRecords.h"
#include "features/workbench/core/project/WorkbenchV2Project.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace mz {

// The project operations the workbench needs. Failures are thrown as AppFailure kinds.
class WorkbenchProjectRepository {
public:
    virtual ~WorkbenchProjectRepository();

    // What opening the project needs; not deduplicated.
    virtual QCoro::Task<WorkbenchProjectSnapshot> fetchProjectSnapshot(qint64 projectId) = 0;
    // The same, one fetch shared by the callers that ask while it runs.
    virtual QCoro::Task<WorkbenchProjectSnapshot> loadSnapshot(qint64 projectId) = 0;
    virtual QCoro::Task<CreatedProjectRef> createBlankProject(WorkbenchProjectCreateSource createSource,
                                                              std::optional<WorkbenchProjectContext> context) = 0;
    // The same creation under the caller's idempotency key: a try that repeats the key of one whose reply was lost
    // answers the project that try made. A repository that keeps no keys creates as above.
    virtual QCoro::Task<CreatedProjectRef> createBlankProject(WorkbenchProjectCreateSource createSource,
                                                              std::optional<WorkbenchProjectContext> context,
                                                              QString idempotencyKey);
    virtual QCoro::Task<> updateProjectTitle(qint64 projectId, QString title) = 0;
    virtual QCoro::Task<CurrentStepSwitch> switchCurrentStep(qint64 projectId, WorkbenchStep step) = 0;
    // ValidationFailure "Project id is required" below 1; a missing version counts as 0.
    virtual void recordProjectVersion(qint64 projectId, std::optional<qint64> projectVersion) = 0;
};

} // namespace mz
