/*
 * Answers whether the machine is online and passes on the news that a network is back. Both come
 * either from functions given to the constructor or from QNetworkInformation, whose back end
 * platformReachability loads. The two sources are kept matched: platform news is used only when
 * the probe is the platform's default as well.
 */
#include "ConnectivityService.h"

#include <QNetworkInformation>

namespace mz {

ConnectivityService::ConnectivityService(Probe probe, NetworkBackSource networkBack)
    : m_probe(std::move(probe)), m_networkBack(std::move(networkBack)) {
    // The flag is set only when no probe was given; passing platformReachability explicitly leaves
    // it false, and then onNetworkBack reports nothing without a news source.
    if (!m_probe) {
        m_probe = &ConnectivityService::platformReachability;
        m_platform = true;
    }
}

ListenerHandle ConnectivityService::onNetworkBack(std::function<void()> listener) const {
    if (!listener)
        return {};
    if (m_networkBack)
        return m_networkBack(std::move(listener));
    if (!m_platform)
        return {};
    // This must come before instance() below, which returns null until a back end has been loaded.
    platformReachability(); // loads the back end once
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return {};
    const QMetaObject::Connection connection =
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, information,
                         [listener = std::move(listener)](QNetworkInformation::Reachability reachability) {
                             // Every change to a known, connected state calls the listener, so
                             // going from Local to Online calls it too, without a disconnection in
                             // between.
                             if (reachability != QNetworkInformation::Reachability::Unknown &&
                                 reachability != QNetworkInformation::Reachability::Disconnected)
                                 listener();
                         });
    return ListenerHandle([connection] { QObject::disconnect(connection); });
}

bool ConnectivityService::isOnline() const {
    try {
        return m_probe() != Reachability::disconnected;
    } catch (...) {
        return false;
    }
}

ConnectivityService::Reachability ConnectivityService::platformReachability() {
    // Initialised once per process: when loading fails it is not tried again, and the state stays
    // unknown.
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
    // Local, Site and Online all land here, so a network without internet access still counts as
    // connected.
    default:
        return Reachability::connected;
    }
}

} // namespace mz
