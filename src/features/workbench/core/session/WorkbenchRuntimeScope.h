#pragma once

#include <QString>

#include <cstddef>

namespace mz {

struct WorkbenchProjection;

enum class WorkbenchRuntimeScopeKind { draft, persisted };
QString toString(WorkbenchRuntimeScopeKind kind);

// One project (or one draft) in one hydration of its controller; drafts, results and tasks are keyed by it.
struct WorkbenchRuntimeScope {
    // The saved project's id; for a draft, sessionGeneration + 1 (always positive, apart per draft hydration).
    qint64 projectId = 0;
    int sessionGeneration = 0;
    WorkbenchRuntimeScopeKind kind = WorkbenchRuntimeScopeKind::draft;

    static WorkbenchRuntimeScope fromProjection(const WorkbenchProjection& projection);
    static WorkbenchRuntimeScope persisted(qint64 projectId, int sessionGeneration);

    bool operator==(const WorkbenchRuntimeScope&) const = default;
    QString toString() const;
};

size_t qHash(const WorkbenchRuntimeScope& scope, size_t seed = 0);

} // namespace mz
