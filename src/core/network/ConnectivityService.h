#pragma once

#include "core/async/ListenerHandle.h"

#include <functional>

namespace mz {

// Whether the machine has a network. Where the platform has no connectivity back end the state is unknown and
// counts as online: only a reported disconnection is offline.
class ConnectivityService {
public:
    enum class Reachability { unknown, disconnected, connected };
    // Reads the platform's state; may throw.
    using Probe = std::function<Reachability()>;

    // Subscribes a listener to news that the machine has a network again.
    using NetworkBackSource = std::function<ListenerHandle(std::function<void()>)>;

    // Without a probe, asks QNetworkInformation (its back end is loaded on first use); without a news source, the
    // news is QNetworkInformation's when the probe is the platform's, and none otherwise.
    explicit ConnectivityService(Probe probe = {}, NetworkBackSource networkBack = {});

    // True unless the platform reports no network at all; a failing check counts as offline.
    bool isOnline() const;

    // Calls `listener` each time the platform reports a network again, until the handle goes. Nothing is reported
    // with an injected probe and no news source, or where the platform has no connectivity back end.
    [[nodiscard]] ListenerHandle onNetworkBack(std::function<void()> listener) const;

    // The platform's probe.
    static Reachability platformReachability();

private:
    Probe m_probe;
    NetworkBackSource m_networkBack;
    bool m_platform = false;
};

} // namespace mz
