#pragma once

#include <QHash>
#include <QSet>

#include <optional>

namespace mz {

// The project ids this account has seen and the last project version known of each. Recording a positive version
// stores it; recording 0 (or none) keeps the id as seen and forgets its version.
class WorkbenchProjectVersionRegistry {
public:
    void record(qint64 projectId, qint64 projectVersion);
    bool hasSeen(qint64 projectId) const { return m_seen.contains(projectId); }
    std::optional<qint64> version(qint64 projectId) const;
    void clear();

private:
    QSet<qint64> m_seen;
    QHash<qint64, qint64> m_versions;
};

} // namespace mz
