/*
 * Keeps seen ids apart from known versions, so an id recorded without a positive version still
 * counts as seen.
 */
#include "WorkbenchProjectVersionRegistry.h"

namespace mz {

void WorkbenchProjectVersionRegistry::record(qint64 projectId, qint64 projectVersion) {
    m_seen.insert(projectId);
    // The latest call wins, even with a lower number: 7 then 5 leaves 5, and a following 0 leaves
    // none.
    if (projectVersion > 0)
        m_versions.insert(projectId, projectVersion);
    else
        m_versions.remove(projectId);
}

std::optional<qint64> WorkbenchProjectVersionRegistry::version(qint64 projectId) const {
    const auto it = m_versions.constFind(projectId);
    if (it == m_versions.constEnd())
        return std::nullopt;
    return *it;
}

void WorkbenchProjectVersionRegistry::clear() {
    m_seen.clear();
    m_versions.clear();
}

} // namespace mz
