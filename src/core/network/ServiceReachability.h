#pragma once

#include "core/async/BroadcastChannel.h"

namespace mz {

// Whether the service answered the API client's last requests: a request that failed on the way (no connection,
// a time-out) marks it out of reach, and the next request it answers marks it back, telling those who wait for it.
// A screen showing a load error reloads on that news instead of waiting for the user's retry.
class ServiceReachability {
public:
    bool unreachable() const { return m_unreachable; }
    void noteAnswered();
    void noteUnreachable() { m_unreachable = true; }
    // Called once for each return after a time out of reach, until the handle goes.
    [[nodiscard]] ListenerHandle onRestored(std::function<void()> listener);

private:
    bool m_unreachable = false;
    BroadcastChannel<bool> m_restored;
};

} // namespace mz
