#pragma once

#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"
#include "features/workbench/core/model/WorkbenchStep.h"
#include "features/workbench/core/project/WorkbenchV2Project.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class Clock;
class Scope;
class WorkbenchCommandQueue;
class WorkbenchHydrationHandoff;
class WorkbenchProjectRepository;
struct WorkbenchPreviewContextSeed;

// The controller's handles on the root services. Every entry reads the scope when it is called, so it always sees
// the current signed-in user and its services; once the scope is gone the entries give nothing (or throw
// StateError where a value is required).
class WorkbenchControllerDependencies {
public:
    using ScopeReader = std::function<Scope*()>;

    explicit WorkbenchControllerDependencies(ScopeReader scope);

    std::optional<SessionIdentity> identity() const;
    // The root clock (StateError without a scope).
    const Clock& clock() const;
    // The task records of a project in the signed-in identity's hub (empty without one).
    QList<WorkbenchAiTaskRecord> tasksOfProject(std::optional<qint64> projectId) const;
    std::shared_ptr<WorkbenchProjectRepository> projectRepository() const;
    std::shared_ptr<WorkbenchCommandQueue> commandQueue() const;
    // Promotes the signed-in user's draft session to the new project; throws the carried failure.
    QCoro::Task<> projectCreated(CreatedProjectRef created) const;
    // Records the title (and the step when given) in the signed-in user's active session.
    QCoro::Task<> syncActiveSessionTitle(qint64 projectId, QString title, std::optional<WorkbenchStep> step) const;
    // Replaces the primed preview context with the one the seed gives (nothing for a seed without a copy).
    void handOverPreviewContext(const WorkbenchPreviewContextSeed& seed) const;
    std::shared_ptr<WorkbenchHydrationHandoff> hydrationHandoff() const;
    std::optional<WorkbenchActiveSession> activeSession() const;

private:
    Scope* scope() const;
    Scope& requireScope() const;

    ScopeReader m_scope;
};

} // namespace mz
