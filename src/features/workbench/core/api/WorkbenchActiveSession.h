#pragma once

#include "core/async/Clock.h"
#include "features/workbench/core/api/WorkbenchLocalDraft.h"
#include "features/workbench/core/api/WorkbenchTaskKinds.h"
#include "features/workbench/core/model/WorkbenchStep.h"

#include <QString>

#include <optional>
#include <vector>

namespace mz {

// One AI task started from the active session, kept so that a restart can recover it. Every construction checks
// the scope rules (ArgumentError otherwise). Times are UTC by type.
class WorkbenchTaskRef {
public:
    WorkbenchTaskRef(qint64 taskId, WorkbenchTaskScopeKind scopeKind, std::optional<qint64> projectId,
                     std::optional<qint64> scriptCopyId, WorkbenchRecoverableTaskType type, TimePoint startedAt);

    qint64 taskId() const { return m_taskId; }
    WorkbenchTaskScopeKind scopeKind() const { return m_scopeKind; }
    std::optional<qint64> projectId() const { return m_projectId; }
    std::optional<qint64> scriptCopyId() const { return m_scriptCopyId; }
    WorkbenchRecoverableTaskType type() const { return m_type; }
    TimePoint startedAt() const { return m_startedAt; }

    bool operator==(const WorkbenchTaskRef&) const = default;
    QString toString() const;

private:
    void validate() const;

    qint64 m_taskId;
    WorkbenchTaskScopeKind m_scopeKind;
    std::optional<qint64> m_projectId;
    std::optional<qint64> m_scriptCopyId;
    WorkbenchRecoverableTaskType m_type;
    TimePoint m_startedAt;
};

// What copyWith changes; every field left empty keeps its value. The session id never changes.
struct WorkbenchActiveSessionChanges {
    std::optional<qint64> projectId;
    std::optional<QString> projectTitle;
    std::optional<WorkbenchStep> currentStep;
    std::optional<qint64> contentVersion;
    std::optional<TimePoint> updatedAt;
    std::optional<WorkbenchLocalDraft> localDraft;
    std::optional<std::vector<WorkbenchTaskRef>> taskRefs;
    bool clearContentVersion = false;
    // Drops the local draft even when a new one is given.
    bool clearLocalDraft = false;
};

// The signed-in user's last active workbench session: a saved project (a project id, no local draft) or a draft
// (no project id, a local draft). Either carries the task references of every project whose task may still run
// (each naming its project; none user-scoped). Immutable and compared over all fields; every construction
// checks the rules (ArgumentError otherwise).
struct WorkbenchActiveSession {
public:
    WorkbenchActiveSession(QString sessionId, std::optional<qint64> projectId, QString projectTitle,
                           WorkbenchStep currentStep, std::optional<qint64> contentVersion, TimePoint updatedAt,
                           std::optional<WorkbenchLocalDraft> localDraft = std::nullopt,
                           std::vector<WorkbenchTaskRef> taskRefs = {});

    const QString& sessionId() const { return m_sessionId; }
    std::optional<qint64> projectId() const { return m_projectId; }
    bool isDraft() const { return !m_projectId.has_value(); }
    const QString& projectTitle() const { return m_projectTitle; }
    WorkbenchStep currentStep() const { return m_currentStep; }
    std::optional<qint64> contentVersion() const { return m_contentVersion; }
    TimePoint updatedAt() const { return m_updatedAt; }
    const std::optional<WorkbenchLocalDraft>& localDraft() const { return m_localDraft; }
    const std::vector<WorkbenchTaskRef>& taskRefs() const { return m_taskRefs; }

    // ArgumentError "Cannot set and clear contentVersion together." when both are asked; the copy is checked again.
    WorkbenchActiveSession copyWith(const WorkbenchActiveSessionChanges& changes) const;

    bool operator==(const WorkbenchActiveSession&) const = default;
    // A text for logs and test output (drafts' texts are left out).
    QString toString() const;

private:
    void validate() const;

    QString m_sessionId;
    std::optional<qint64> m_projectId;
    QString m_projectTitle;
    WorkbenchStep m_currentStep;
    std::optional<qint64> m_contentVersion;
    TimePoint m_updatedAt;
    std::optional<WorkbenchLocalDraft> m_localDraft;
    std::vector<WorkbenchTaskRef> m_taskRefs;
};

} // namespace mz
