#include "ServiceReachability.h"

namespace mz {

void ServiceReachability::noteAnswered() {
    if (!m_unreachable)
        return;
    m_unreachable = false;
    m_restored.send(true);
}

ListenerHandle ServiceReachability::onRestored(std::function<void()> listener) {
    return m_restored.subscribe([listener = std::move(listener)](const bool&) { listener(); });
}

} // namespace mz
