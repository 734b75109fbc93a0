/*
 * Numbers the leases taken on identity keys, so that a run can find out whether a later one has
 * replaced it. The sequence from take is what the holder later passes to isCurrent and release.
 */
#include "ScheduledTaskLeaseRegistry.h"

#include "features/workbench/core/model/RecordText.h"
#include "features/workbench/core/model/WorkbenchAiTaskRecord.h"

namespace mz {

QString ScheduledTaskLease::toString() const {
    using namespace recordtext;
    return record("ScheduledTaskLease",
                  {field("identityKey", identityKey), field("taskId", taskId), field("sequence", value(sequence))});
}

ScheduledTaskLease ScheduledTaskLeaseRegistry::take(const QString& identityKey, const QString& taskId) {
    // The counter is shared by all keys and raised before use, so the first lease gets 1 and the
    // default sequence 0 is never handed out.
    ++m_counter;
    ScheduledTaskLease lease{identityKey, taskId, m_counter};
    m_leases.insert(identityKey, lease);
    return lease;
}

ScheduledTaskLease ScheduledTaskLeaseRegistry::take(const WorkbenchAiTaskRecord& record) {
    return take(record.identityKey(), record.id);
}

// Taking the same key and task id twice gives, say, 1 and 2; sequence 1 is then no longer current
// although the task id still matches.
bool ScheduledTaskLeaseRegistry::isCurrent(int sequence, const QString& taskId, const QString& identityKey) const {
    const auto found = m_leases.constFind(identityKey);
    return found != m_leases.cend() && found->taskId == taskId && found->sequence == sequence;
}

bool ScheduledTaskLeaseRegistry::release(int sequence, const QString& taskId, const QString& identityKey) {
    // Without this check, a superseded run that finishes late would remove its successor's lease.
    if (!isCurrent(sequence, taskId, identityKey))
        return false;
    m_leases.remove(identityKey);
    return true;
}

} // namespace mz
