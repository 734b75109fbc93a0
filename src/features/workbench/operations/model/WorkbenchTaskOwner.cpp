/*
 * Creates task owners through three factories, the only callers of the private constructor here,
 * which decide which ids are present. Since ids are checked before construction, a project owner
 * has a positive project id and a copy owner has both ids.
 */
#include "WorkbenchTaskOwner.h"

#include "core/result/Exceptions.h"

namespace mz {

WorkbenchTaskOwner WorkbenchTaskOwner::user() {
    return WorkbenchTaskOwner(WorkbenchTaskScopeKind::user, std::nullopt, std::nullopt);
}

WorkbenchTaskOwner WorkbenchTaskOwner::project(qint64 projectId) {
    if (projectId < 1)
        throw ArgumentError(QStringLiteral("must be a positive integer"), QStringLiteral("projectId"));
    return WorkbenchTaskOwner(WorkbenchTaskScopeKind::project, projectId, std::nullopt);
}

WorkbenchTaskOwner WorkbenchTaskOwner::copy(qint64 projectId, qint64 scriptCopyId) {
    // The project id is checked first, so copy(0, 0) reports "projectId". The lowest id accepted
    // is 1.
    if (projectId < 1)
        throw ArgumentError(QStringLiteral("must be a positive integer"), QStringLiteral("projectId"));
    if (scriptCopyId < 1)
        throw ArgumentError(QStringLiteral("must be a positive integer"), QStringLiteral("scriptCopyId"));
    return WorkbenchTaskOwner(WorkbenchTaskScopeKind::copy, projectId, scriptCopyId);
}

// Dereferencing the optionals relies on the factories having set the ids that belong to each kind.
QString WorkbenchTaskOwner::toString() const {
    switch (m_kind) {
    case WorkbenchTaskScopeKind::user:
        return QStringLiteral("UserTaskOwner()");
    case WorkbenchTaskScopeKind::project:
        return QStringLiteral("ProjectTaskOwner(projectId: %1)").arg(*m_projectId);
    case WorkbenchTaskScopeKind::copy:
        return QStringLiteral("CopyTaskOwner(projectId: %1, scriptCopyId: %2)").arg(*m_projectId).arg(*m_scriptCopyId);
    }
    return {};
}

} // namespace mz
