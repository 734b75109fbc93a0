#include "CancelToken.h"

namespace mz {

CancelToken CancelToken::create() {
    CancelToken token;
    token.m_state = std::make_shared<State>();
    return token;
}

void CancelToken::cancel(const QString& reason) const {
    if (!m_state || m_state->cancelled) return;
    auto state = m_state; // a callback may drop the last other copy
    state->cancelled = true;
    state->reason = reason;
    auto callbacks = std::move(state->callbacks);
    state->callbacks.clear();
    for (auto& [id, callback] : callbacks) {
        if (callback) callback();
    }
}

quint64 CancelToken::onCancel(std::function<void()> callback) const {
    if (!m_state) return 0;
    if (m_state->cancelled) {
        callback();
        return 0;
    }
    const quint64 id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    return id;
}

void CancelToken::removeCallback(quint64 id) const {
    if (m_state && id != 0) m_state->callbacks.erase(id);
}

} // namespace mz
