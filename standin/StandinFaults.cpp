/*
 * Holds the faults waiting for requests and hands them out one per request. Exact paths have a
 * first-in, first-out list per method and path in a hash, while paths with ":name" segments share
 * one ordered list. A lookup tries the standing fault, then the exact queues, then the patterns,
 * and removes what it returns unless it is the standing one.
 */
#include "StandinFaults.h"

namespace mz {

// Upper-cases only the method, so "get" and "GET" share a queue while the path stays
// case-sensitive.
QString StandinFaults::key(const QByteArray& method, const QString& path) {
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

void StandinFaults::push(const QByteArray& method, const QString& path, const StandinFault& fault, int times) {
    if (path.contains(QLatin1String("/:"))) {
        for (int i = 0; i < times; ++i)
            m_patterns.append({method.toUpper(), path.split(QLatin1Char('/')), fault});
        return;
    }
    auto& queue = m_queues[key(method, path)];
    for (int i = 0; i < times; ++i)
        queue.append(fault);
}

void StandinFaults::pushStatuses(const QByteArray& method, const QString& path, const QList<int>& statuses) {
    for (int status : statuses) {
        StandinFault fault;
        fault.status = status;
        push(method, path, fault);
    }
}

void StandinFaults::clear() {
    m_queues.clear();
    m_patterns.clear();
}

// Counts the exact key alone, leaving out "*" and pattern faults; value() does not insert a queue
// for an unknown key.
int StandinFaults::pending(const QByteArray& method, const QString& path) const {
    return static_cast<int>(m_queues.value(key(method, path)).size());
}

std::optional<StandinFault> StandinFaults::take(const QByteArray& method, const QString& path) {
    if (m_everyRequest)
        return m_everyRequest;
    // The request's own method goes before "*".
    for (const QString& k : {key(method, path), key("*", path)}) {
        auto it = m_queues.find(k);
        if (it == m_queues.end() || it->isEmpty())
            continue;
        StandinFault fault = it->takeFirst();
        if (it->isEmpty())
            m_queues.erase(it);
        return fault;
    }
    const QStringList segments = path.split(QLatin1Char('/'));
    for (auto it = m_patterns.begin(); it != m_patterns.end(); ++it) {
        if ((it->method != "*" && it->method != method.toUpper()) || it->segments.size() != segments.size())
            continue;
        bool matches = true;
        // The pattern "/a/:id" matches "/a/7" but not "/a/", because a named segment needs some
        // text.
        for (qsizetype i = 0; i < segments.size() && matches; ++i)
            matches = it->segments[i] == segments[i] ||
                      (it->segments[i].startsWith(QLatin1Char(':')) && !segments[i].isEmpty());
        if (!matches)
            continue;
        // Copied first, since erasing destroys the entry.
        StandinFault fault = it->fault;
        m_patterns.erase(it);
        return fault;
    }
    return std::nullopt;
}

} // namespace mz
