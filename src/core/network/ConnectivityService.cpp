#include "ConnectivityService.h"

#include <QNetworkInformation>

namespace mz {

ConnectivityService::ConnectivityService(Probe probe) : m_probe(std::move(probe)) {
    if (!m_probe)
        m_probe = &ConnectivityService::platformReachability;
}

bool ConnectivityService::isOnline() const {
    try {
        return m_probe() != Reachability::disconnected;
    } catch (...) {
        return false;
    }
}

ConnectivityService::Reachability ConnectivityService::platformReachability() {
    static const bool loaded = QNetworkInformation::instance() ||
                               QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    auto* information = loaded ? QNetworkInformation::instance() : nullptr;
    if (!information)
        return Reachability::unknown;
    switch (information->reachability()) {
    case QNetworkInformation::Reachability::Unknown:
        return Reachability::unknown;
    case QNetworkInformation::Reachability::Disconnected:
        return Reachability::disconnected;
    default:
        return Reachability::connected;
    }
}

} // namespace mz
