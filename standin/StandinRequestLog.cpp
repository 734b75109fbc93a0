/*
 * Picks logged requests by exact method and path, returning copies in the order they were logged.
 */
#include "StandinRequestLog.h"

namespace mz {

QList<StandinRequest> StandinRequestLog::matching(const QByteArray& method, const QString& path) const {
    QList<StandinRequest> out;
    for (const auto& entry : m_entries) {
        if (entry.method == method && entry.path == path)
            out.append(entry);
    }
    return out;
}

} // namespace mz
