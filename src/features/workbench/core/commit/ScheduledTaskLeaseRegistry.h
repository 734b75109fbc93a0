#pragma once

#include <QHash>
#include <QString>

namespace mz {

struct WorkbenchAiTaskRecord;

struct ScheduledTaskLease {
    QString identityKey;
    QString taskId;
    int sequence = 0;

    bool operator==(const ScheduledTaskLease&) const = default;
    QString toString() const;
};

// The newest lease per scheduled task identity key; a newer run on the same key supersedes an older one in the
// operations that hold a task lease. One per workbench controller.
class ScheduledTaskLeaseRegistry {
public:
    // Stores a new lease under the key, replacing any lease there.
    ScheduledTaskLease take(const QString& identityKey, const QString& taskId);
    ScheduledTaskLease take(const WorkbenchAiTaskRecord& record);
    bool isCurrent(int sequence, const QString& taskId, const QString& identityKey) const;
    // Removes the key when current; false (and nothing changed) otherwise.
    bool release(int sequence, const QString& taskId, const QString& identityKey);

    // Drops every lease (the controller's teardown); the counter keeps growing.
    void clear() { m_leases.clear(); }

    int counter() const { return m_counter; }
    qsizetype size() const { return m_leases.size(); }

private:
    QHash<QString, ScheduledTaskLease> m_leases;
    int m_counter = 0;
};

} // namespace mz
