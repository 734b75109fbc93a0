#pragma once

#include "features/workbench/core/project/ScriptCopyList.h"
#include "features/workbench/core/project/WorkbenchInput.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"

#include <memory>

namespace mz {

class IdSource;
class WorkbenchProjectVersionRegistry;
class WorkbenchV2ProjectApi;

// The workbench's project repository over the projects API: the snapshot a project opens with, creation, renaming
// and the current step, each step logged under "WorkbenchV2ProjectRepository.<operation>". One per signed-in
// account: it remembers the loads in flight, the projects it created (until their first snapshot) and, through
// the registry, the project versions it saw. Work in flight keeps what it needs alive, so the repository may go
// first.
class WorkbenchV2ProjectRepository final : public WorkbenchProjectRepository {
public:
    // `api` may be null: every operation then fails as unavailable. `ids` makes the idempotency keys and client
    // mutation ids and must outlive the repository's work (the root scope's source).
    WorkbenchV2ProjectRepository(std::shared_ptr<WorkbenchV2ProjectApi> api, ScriptCopyLister listCopies,
                                 std::shared_ptr<WorkbenchProjectVersionRegistry> versions, IdSource* ids);
    ~WorkbenchV2ProjectRepository() override;

    QCoro::Task<WorkbenchProjectSnapshot> fetchProjectSnapshot(qint64 projectId) override;
    QCoro::Task<WorkbenchProjectSnapshot> loadSnapshot(qint64 projectId) override;
    QCoro::Task<CreatedProjectRef> createBlankProject(WorkbenchProjectCreateSource createSource,
                                                      std::optional<WorkbenchProjectContext> context) override;
    // Under the caller's key (1 to 64 characters), so that a retry of a creation whose reply was lost answers the
    // project the first try made.
    QCoro::Task<CreatedProjectRef> createBlankProject(WorkbenchProjectCreateSource createSource,
                                                      std::optional<WorkbenchProjectContext> context,
                                                      QString idempotencyKey) override;
    QCoro::Task<> updateProjectTitle(qint64 projectId, QString title) override;
    // The same rename, answering the title the service stored.
    QCoro::Task<QString> renameProject(qint64 projectId, QString title);
    QCoro::Task<CurrentStepSwitch> switchCurrentStep(qint64 projectId, WorkbenchStep step) override;
    void recordProjectVersion(qint64 projectId, std::optional<qint64> projectVersion) override;

    // The repository's project and input fetches under a caller's log label (the script step's regeneration).
    QCoro::Task<WorkbenchV2Project> fetchProjectUnder(QString label, qint64 projectId);
    QCoro::Task<WorkbenchInput> fetchInputUnder(QString label, qint64 projectId, std::optional<qint64> scriptCopyId);

    const std::shared_ptr<WorkbenchProjectVersionRegistry>& versions() const;
    // Loads in flight and created projects not yet opened (for tests and diagnostics).
    int pendingLoadCount() const;
    int createdProjectCount() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace mz
