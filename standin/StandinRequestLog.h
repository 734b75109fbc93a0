#pragma once

#include "StandinHttp.h"

#include <QList>

namespace mz {

// Every request the stand-in received, in order, for tests to read.
class StandinRequestLog {
public:
    void append(const StandinRequest& request) { m_entries.append(request); }
    void clear() { m_entries.clear(); }

    const QList<StandinRequest>& entries() const { return m_entries; }
    int count() const { return static_cast<int>(m_entries.size()); }
    // Requests of this method and path.
    QList<StandinRequest> matching(const QByteArray& method, const QString& path) const;
    const StandinRequest& last() const { return m_entries.last(); }

private:
    QList<StandinRequest> m_entries;
};

} // namespace mz
