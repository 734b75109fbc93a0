#include "StandinFaults.h"

namespace mz {

QString StandinFaults::key(const QByteArray& method, const QString& path) {
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

void StandinFaults::push(const QByteArray& method, const QString& path, const StandinFault& fault, int times) {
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
}

int StandinFaults::pending(const QByteArray& method, const QString& path) const {
    return static_cast<int>(m_queues.value(key(method, path)).size());
}

std::optional<StandinFault> StandinFaults::take(const QByteArray& method, const QString& path) {
    if (m_everyRequest)
        return m_everyRequest;
    for (const QString& k : {key(method, path), key("*", path)}) {
        auto it = m_queues.find(k);
        if (it == m_queues.end() || it->isEmpty())
            continue;
        StandinFault fault = it->takeFirst();
        if (it->isEmpty())
            m_queues.erase(it);
        return fault;
    }
    return std::nullopt;
}

} // namespace mz
