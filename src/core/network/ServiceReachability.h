#pragma once

#include "core/async/BroadcastChannel.h"
#include "core/async/TimerSource.h"

#include <chrono>
#include <functional>
#include <memory>

namespace mz {

// Whether the service answered the API client's last requests: a request that failed on the way (no connection,
// a time-out) marks it out of reach, and the next request it answers marks it back, telling those who wait for it.
// A screen showing a load error reloads on that news instead of waiting for the user's retry.
//
// An idle app sends nothing that could bring that news, so while a screen waits for the return (a held
// awaitReturn handle) and the service is out of reach, one probe for the whole client asks it again: the first
// after `firstDelay`, each next one after twice the previous wait up to `longestDelay`, and at once when the
// platform reports a network again. The return, or the last waiter gone, stops it.
class ServiceReachability {
public:
    struct Probe {
        Probe() {}
        // Sends one request through the client that notes its outcome here; calls `done` when it has settled.
        std::function<void(std::function<void()> done)> send;
        TimerSource* timers = nullptr;
        // Subscribes to the platform's news that the machine has a network again (none: no such news).
        std::function<ListenerHandle(std::function<void()>)> onNetworkBack;
        std::chrono::milliseconds firstDelay{5000};
        std::chrono::milliseconds longestDelay{30000};
    };

    ServiceReachability();
    ~ServiceReachability();
    ServiceReachability(const ServiceReachability&) = delete;
    ServiceReachability& operator=(const ServiceReachability&) = delete;

    bool unreachable() const { return m_unreachable; }
    void noteAnswered();
    void noteUnreachable();
    // Called once for each return after a time out of reach, until the handle goes.
    [[nodiscard]] ListenerHandle onRestored(std::function<void()> listener);

    // Installs the probe (an empty `send` stops and removes it).
    void setProbe(Probe probe);
    // Held while a screen waits for the service's return.
    [[nodiscard]] ListenerHandle awaitReturn();

private:
    struct Prober;

    bool m_unreachable = false;
    BroadcastChannel<bool> m_restored;
    std::shared_ptr<Prober> m_prober;
};

} // namespace mz
