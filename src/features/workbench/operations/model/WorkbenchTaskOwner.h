#pragma once

#include "features/workbench/core/model/WorkbenchV2AiTask.h"

#include <QString>

#include <optional>

namespace mz {

// Who a task belongs to: the user (personal-asset images, style references), a project (script work) or one
// script copy of a project (asset images, storyboards, shot videos, exports). Equal when the same variant with
// equal ids.
class WorkbenchTaskOwner {
public:
    // The one user owner.
    static WorkbenchTaskOwner user();
    // ArgumentError ("projectId", "must be a positive integer") for an id below 1.
    static WorkbenchTaskOwner project(qint64 projectId);
    // As above, and ("scriptCopyId", ...) for a copy id below 1.
    static WorkbenchTaskOwner copy(qint64 projectId, qint64 scriptCopyId);

    WorkbenchTaskScopeKind scopeKind() const { return m_kind; }
    std::optional<qint64> projectId() const { return m_projectId; }
    std::optional<qint64> scriptCopyId() const { return m_scriptCopyId; }

    bool operator==(const WorkbenchTaskOwner&) const = default;
    QString toString() const;

private:
    WorkbenchTaskOwner(WorkbenchTaskScopeKind kind, std::optional<qint64> projectId, std::optional<qint64> copyId)
        : m_kind(kind), m_projectId(projectId), m_scriptCopyId(copyId) {}
    WorkbenchTaskScopeKind m_kind;
    std::optional<qint64> m_projectId;
    std::optional<qint64> m_scriptCopyId;
};

} // namespace mz
