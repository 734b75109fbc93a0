/*
 * Builds, prints and hashes the key that separates one hydration of a project or draft from
 * another.
 */
#include "WorkbenchRuntimeScope.h"

#include "features/workbench/core/model/WorkbenchProjection.h"

#include <QHashFunctions>

namespace mz {

QString toString(WorkbenchRuntimeScopeKind kind) {
    return kind == WorkbenchRuntimeScopeKind::draft ? QStringLiteral("WorkbenchRuntimeScopeKind.draft")
                                                    : QStringLiteral("WorkbenchRuntimeScopeKind.persisted");
}

WorkbenchRuntimeScope WorkbenchRuntimeScope::fromProjection(const WorkbenchProjection& projection) {
    if (projection.projectId >= 1)
        return persisted(projection.projectId, projection.sessionGeneration);
    // With generation 0 the id becomes 1, with generation 4 it becomes 5. A draft's id can
    // therefore equal a saved project's id, which is why kind has to be compared as well.
    return {projection.sessionGeneration + 1, projection.sessionGeneration, WorkbenchRuntimeScopeKind::draft};
}

WorkbenchRuntimeScope WorkbenchRuntimeScope::persisted(qint64 projectId, int sessionGeneration) {
    return {projectId, sessionGeneration, WorkbenchRuntimeScopeKind::persisted};
}

QString WorkbenchRuntimeScope::toString() const {
    return QStringLiteral("WorkbenchRuntimeScope(projectId: %1, sessionGeneration: %2, kind: %3)")
        .arg(projectId)
        .arg(sessionGeneration)
        .arg(mz::toString(kind));
}

size_t qHash(const WorkbenchRuntimeScope& scope, size_t seed) {
    // Mixes the same three fields that operator== compares, so equal scopes get equal hashes.
    return qHashMulti(seed, scope.projectId, scope.sessionGeneration, static_cast<int>(scope.kind));
}

} // namespace mz
