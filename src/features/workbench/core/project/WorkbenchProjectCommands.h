#pragma once

#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/commit/WorkbenchOperationRegistry.h"
#include "features/workbench/core/commit/WorkbenchStateTicket.h"
#include "features/workbench/core/project/WorkbenchV2Project.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mz {

class WorkbenchCommandQueue;
class WorkbenchController;
class WorkbenchProjectRepository;
struct WorkbenchState;

// A project the create runner made (or found): projectVersion is 0 when it already existed.
struct WorkbenchCreatedProject {
    qint64 projectId = 0;
    int projectEpoch = 0;
    qint64 projectVersion = 0;

    bool operator==(const WorkbenchCreatedProject&) const = default;
    QString toString() const;
};

// What the project commands reach outside their controller.
struct WorkbenchProjectCommandsServices {
    std::shared_ptr<WorkbenchProjectRepository> repository;
    // The signed-in user's queue, read at the moment a command is queued.
    std::function<std::shared_ptr<WorkbenchCommandQueue>()> commandQueue;
    // Called with a newly created project; promotes the draft session.
    std::function<QCoro::Task<>(CreatedProjectRef created)> projectCreated;
    // A fresh idempotency key for a controller's first creation try (generateUuidV4 when unset).
    std::function<QString()> newIdempotencyKey;
};

// The project-level commands of one workbench controller: create the project on first need (once, however many
// commands ask at the same moment), adopt its id, commit a state together with the project's version, queue a
// step draft save, and the title of a new project. Work in flight holds the controller weakly and is checked
// after every wait; the commands may go before it ends.
class WorkbenchProjectCommands {
public:
    WorkbenchProjectCommands(WorkbenchController* controller, WorkbenchProjectCommandsServices services);
    ~WorkbenchProjectCommands();
    WorkbenchProjectCommands(const WorkbenchProjectCommands&) = delete;
    WorkbenchProjectCommands& operator=(const WorkbenchProjectCommands&) = delete;

    // The given title trimmed, else the state's title trimmed, else "未命名短剧".
    QString newProjectTitle(const std::optional<QString>& title) const;
    // Commits `newState` (ignoring the current one) after setting the controller's project version; true when
    // applied. Nothing changes when the operation is no longer current.
    bool commitState(const WorkbenchOperation& operation, const WorkbenchState& newState, qint64 projectVersion) const;

    // One create at a time: a call while one runs joins it (its own arguments unused). None when the controller
    // dropped its project meanwhile.
    QCoro::Task<std::optional<WorkbenchCreatedProject>>
    runCreateRequest(WorkbenchProjectCreateSource createSource, std::optional<WorkbenchProjectContext> context);
    QCoro::Task<std::optional<WorkbenchCreatedProject>> createFromTicket(WorkbenchStateTicket ticket,
                                                                         WorkbenchProjectCreateSource createSource,
                                                                         std::optional<QString> fallbackTitle);
    QCoro::Task<std::optional<WorkbenchOperation>> createAndBegin(WorkbenchStateTicket ticket,
                                                                  WorkbenchProjectCreateSource createSource,
                                                                  WorkbenchFollowUp followUp,
                                                                  std::optional<QString> fallbackTitle);
    QCoro::Task<std::optional<qint64>> ensureProjectForDraft(WorkbenchProjectCreateSource createSource,
                                                             std::optional<QString> title);
    QCoro::Task<std::optional<std::pair<WorkbenchOperation, WorkbenchOperationLeaseRef>>>
    ensureProjectForLease(WorkbenchOperationLeaseRef lease, WorkbenchProjectCreateSource createSource);
    // Completes when the queued save of the step's draft ran (at once without a project); the queue's errors
    // reach the caller.
    QCoro::Task<> saveStepDraft(int stepNumber, std::optional<QString> coalesceKey);

    // The script save's commit: the editor text and the committed text become `text`; applied, stale, or
    // cancelled with reason cancelled.
    static WorkbenchCommandResult<> commitScriptText(const WorkbenchOperation& operation, const QString& text);

    // Whether a create runs now.
    bool isCreating() const;

    struct Inner;

private:
    std::shared_ptr<Inner> m_inner;
};

} // namespace mz
