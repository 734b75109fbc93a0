/*
 * Holds the printing and copying code of the small values that describe an operation and its
 * commit outcome. The printed forms go through the record helpers, and copyWith derives a changed
 * context while leaving the one it is called on as it was.
 */
#include "WorkbenchCommitStatus.h"
#include "WorkbenchOperationContext.h"
#include "WorkbenchStateTicket.h"

#include "features/workbench/core/model/RecordText.h"

namespace mz {

using namespace recordtext;

QString toString(WorkbenchCommitStatus status) {
    // Indexed by the enum's numeric value, so the order must follow the declaration: stale is 1
    // and picks the second text.
    static const char* const names[] = {"applied", "stale", "disposed"};
    return QStringLiteral("WorkbenchCommitStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

QString WorkbenchStateTicket::toString() const {
    return record("WorkbenchStateTicket",
                  {field("sequence", value(sequence)), field("sessionGeneration", value(sessionGeneration)),
                   field("revision", value(revision))});
}

// Starts from a full copy and overwrites only what the changes hold. The identity and scriptCopyId
// are not touched here, so they carry over as they are.
WorkbenchOperationContext WorkbenchOperationContext::copyWith(const WorkbenchOperationContextChanges& changes) const {
    WorkbenchOperationContext next = *this;
    // An absent change means keep, not clear: a context with project 7 still has project 7 after a
    // copy whose changes name no project.
    if (changes.projectId)
        next.projectId = changes.projectId;
    if (changes.projectEpoch)
        next.projectEpoch = *changes.projectEpoch;
    if (changes.sessionGeneration)
        next.sessionGeneration = *changes.sessionGeneration;
    if (changes.revision)
        next.revision = *changes.revision;
    // The three lease fields are copied independently, but a leased task id without both key and
    // sequence makes the committers' lease check answer stale, so set them together.
    if (changes.leasedTaskId)
        next.leasedTaskId = changes.leasedTaskId;
    if (changes.taskLeaseKey)
        next.taskLeaseKey = changes.taskLeaseKey;
    if (changes.taskLeaseSequence)
        next.taskLeaseSequence = changes.taskLeaseSequence;
    return next;
}

QString WorkbenchOperationContext::toString() const {
    // The identity is optional and is spelled out by hand here, with null printed when there is
    // none.
    return record("WorkbenchOperationContext",
                  {field("identity", identity ? QStringLiteral("SessionIdentity(userId: %1, sessionEpoch: %2)")
                                                    .arg(identity->userId)
                                                    .arg(identity->sessionEpoch)
                                              : QStringLiteral("null")),
                   field("projectId", value(projectId)), field("scriptCopyId", value(scriptCopyId)),
                   field("projectEpoch", value(projectEpoch)), field("sessionGeneration", value(sessionGeneration)),
                   field("revision", value(revision)), field("leasedTaskId", value(leasedTaskId)),
                   field("taskLeaseKey", value(taskLeaseKey)), field("taskLeaseSequence", value(taskLeaseSequence))});
}

} // namespace mz
