/*
 * Builds and checks the records that describe a workbench session and its running tasks. Both
 * constructors store their arguments first and then call validate, which throws ArgumentError on
 * the first broken rule. A session relies on its references having passed their own scope checks
 * and adds only the rules that depend on the session. copyWith goes through the public
 * constructor, so a changed session passes the same checks as a new one.
 */
#include "features/workbench/core/api/WorkbenchActiveSession.h"

#include "core/async/UtcTime.h"
#include "core/result/Exceptions.h"

#include <QStringList>

namespace mz {

namespace {
const QString workbenchActiveSessionPositiveInteger = QStringLiteral("must be a positive integer");

// Checks only a value that is there: an empty optional passes, 1 passes, 0 and -1 throw. Callers
// that need the value to be present must test that themselves.
void requirePositive(std::optional<qint64> value, const QString& name) {
    if (value && *value < 1)
        throw ArgumentError(workbenchActiveSessionPositiveInteger, name, QVariant::fromValue(*value));
}

QString optionalText(std::optional<qint64> value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}
} // namespace

WorkbenchTaskRef::WorkbenchTaskRef(qint64 taskId, WorkbenchTaskScopeKind scopeKind, std::optional<qint64> projectId,
                                   std::optional<qint64> scriptCopyId, WorkbenchRecoverableTaskType type,
                                   TimePoint startedAt)
    : m_taskId(taskId), m_scopeKind(scopeKind), m_projectId(projectId), m_scriptCopyId(scriptCopyId), m_type(type),
      m_startedAt(startedAt) {
    validate();
}

// The scope kind decides which ids must be present and which must be absent. For example, project
// 5 with copy 8 is valid for the copy scope, but throws for the project scope, and the user scope
// accepts neither id.
void WorkbenchTaskRef::validate() const {
    if (m_taskId < 1)
        throw ArgumentError(workbenchActiveSessionPositiveInteger, QStringLiteral("taskId"),
                            QVariant::fromValue(m_taskId));
    switch (m_scopeKind) {
    case WorkbenchTaskScopeKind::copy:
        // Presence is tested first because requirePositive lets an empty id through.
        if (!m_projectId || !m_scriptCopyId)
            throw ArgumentError(QStringLiteral("A copy task reference needs projectId and scriptCopyId."));
        requirePositive(m_projectId, QStringLiteral("projectId"));
        requirePositive(m_scriptCopyId, QStringLiteral("scriptCopyId"));
        break;
    case WorkbenchTaskScopeKind::project:
        if (!m_projectId)
            throw ArgumentError(QStringLiteral("A project task reference needs projectId."));
        requirePositive(m_projectId, QStringLiteral("projectId"));
        if (m_scriptCopyId)
            throw ArgumentError(QStringLiteral("A project task reference cannot contain scriptCopyId."));
        break;
    case WorkbenchTaskScopeKind::user:
        if (m_projectId || m_scriptCopyId)
            throw ArgumentError(QStringLiteral("A user task reference cannot contain project or copy identity."));
        break;
    }
    // startedAt is UTC by its type.
}

QString WorkbenchTaskRef::toString() const {
    return QStringLiteral("WorkbenchTaskRef(taskId: %1, scopeKind: %2, projectId: %3, scriptCopyId: %4, type: %5, "
                          "startedAt: %6)")
        .arg(m_taskId)
        .arg(mz::toString(m_scopeKind), optionalText(m_projectId), optionalText(m_scriptCopyId), mz::toString(m_type),
             formatUtcIso8601(m_startedAt));
}

WorkbenchActiveSession::WorkbenchActiveSession(QString sessionId, std::optional<qint64> projectId, QString projectTitle,
                                               WorkbenchStep currentStep, std::optional<qint64> contentVersion,
                                               TimePoint updatedAt, std::optional<WorkbenchLocalDraft> localDraft,
                                               std::vector<WorkbenchTaskRef> taskRefs)
    : m_sessionId(std::move(sessionId)), m_projectId(projectId), m_projectTitle(std::move(projectTitle)),
      m_currentStep(currentStep), m_contentVersion(contentVersion), m_updatedAt(updatedAt),
      m_localDraft(std::move(localDraft)), m_taskRefs(std::move(taskRefs)) {
    // Checks the members, not the parameters, because the strings, draft and list have been moved
    // out of those by now. A throw here means that no session object comes into being.
    validate();
}

void WorkbenchActiveSession::validate() const {
    // Trimming serves the test only: an id of blanks is refused, while an accepted id keeps its
    // surrounding spaces.
    if (m_sessionId.trimmed().isEmpty())
        throw ArgumentError(QStringLiteral("must not be empty"), QStringLiteral("sessionId"), m_sessionId);
    requirePositive(m_projectId, QStringLiteral("projectId"));
    requirePositive(m_contentVersion, QStringLiteral("contentVersion"));
    // updatedAt is UTC by its type.
    if (m_projectId && m_localDraft)
        throw ArgumentError(QStringLiteral("A project session cannot contain a local draft."));
    // References of projects left behind travel with whichever session comes next (a draft's too): their tasks
    // still run on the service, and the reference is what finds them again when that project is shown. Each one
    // names its project.
    for (const auto& ref : m_taskRefs) {
        // This test and the next refuse the same references, user-scoped ones or ones without a
        // project, and differ only in the message. The ids are not compared with the session's, so
        // a session of project 5 may carry a reference to project 7.
        if (!m_projectId && (ref.scopeKind() == WorkbenchTaskScopeKind::user || !ref.projectId()))
            throw ArgumentError(QStringLiteral("A draft session cannot contain task references."));
        if (m_projectId && (ref.scopeKind() == WorkbenchTaskScopeKind::user || !ref.projectId()))
            throw ArgumentError(QStringLiteral("Task references must belong to the session project."));
    }
}

// Setting a project id on a session that holds a local draft also needs clearLocalDraft, or the
// constructor throws. An empty projectId means "keep", so a project session cannot be turned into
// a draft here. updatedAt stays as it was unless the caller passes a new one.
WorkbenchActiveSession WorkbenchActiveSession::copyWith(const WorkbenchActiveSessionChanges& changes) const {
    if (changes.contentVersion && changes.clearContentVersion)
        throw ArgumentError(QStringLiteral("Cannot set and clear contentVersion together."));
    // With a stored version of 3, no change keeps 3, a change to 4 gives 4, and the clear flag
    // gives none. The flag is needed because an empty optional already means "keep".
    std::optional<qint64> contentVersion = changes.clearContentVersion ? std::nullopt
                                           : changes.contentVersion    ? changes.contentVersion
                                                                       : m_contentVersion;
    std::optional<WorkbenchLocalDraft> localDraft = changes.clearLocalDraft ? std::nullopt
                                                    : changes.localDraft    ? changes.localDraft
                                                                            : m_localDraft;
    // taskRefs replaces the whole list and is not merged: an empty vector that is set drops every
    // reference, while an unset one keeps them.
    return WorkbenchActiveSession(
        m_sessionId, changes.projectId ? changes.projectId : m_projectId, changes.projectTitle.value_or(m_projectTitle),
        changes.currentStep.value_or(m_currentStep), contentVersion, changes.updatedAt.value_or(m_updatedAt),
        std::move(localDraft), changes.taskRefs.value_or(m_taskRefs));
}

QString WorkbenchActiveSession::toString() const {
    QStringList refs;
    for (const auto& ref : m_taskRefs)
        refs << ref.toString();
    // All eight values go into one arg call, which substitutes in a single pass; with chained
    // calls, a project title containing "%3" would itself be filled in.
    return QStringLiteral("WorkbenchActiveSession(sessionId: %1, projectId: %2, projectTitle: %3, currentStep: %4, "
                          "contentVersion: %5, updatedAt: %6, localDraft: %7, taskRefs: [%8])")
        .arg(m_sessionId, optionalText(m_projectId), m_projectTitle, workbenchStepName(m_currentStep),
             optionalText(m_contentVersion), formatUtcIso8601(m_updatedAt),
             m_localDraft ? QStringLiteral("present") : QStringLiteral("null"), refs.join(QStringLiteral(", ")));
}

} // namespace mz
