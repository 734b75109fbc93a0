#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>

namespace mz {

// Cancels work that has been handed on: an HTTP transfer, a wait, a task. A default-made token never cancels;
// CancelToken::create() makes one that can. Copies share their state.
class CancelToken {
public:
    CancelToken() = default;
    static CancelToken create();

    bool canCancel() const { return static_cast<bool>(m_state); }
    bool isCancelled() const { return m_state && m_state->cancelled; }
    QString reason() const { return m_state ? m_state->reason : QString(); }

    // Cancels once; later calls do nothing. Callbacks run in registration order.
    void cancel(const QString& reason = {}) const;

    // Runs `callback` when the token is cancelled (at once when it already is). Returns a registration id, 0 when
    // the callback ran already or the token cannot cancel.
    quint64 onCancel(std::function<void()> callback) const;
    void removeCallback(quint64 id) const;

    // Finishes when the token is cancelled (at once when it already is). A token that cannot cancel never finishes
    // it: race it against the work it guards, with a token that can.
    QCoro::Task<> whenCancelled() const;

    bool operator==(const CancelToken& other) const { return m_state == other.m_state; }

private:
    struct State {
        bool cancelled = false;
        QString reason;
        quint64 nextId = 1;
        std::map<quint64, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> m_state;
};

// Removes a cancel callback when it goes out of scope.
class CancelRegistration {
public:
    CancelRegistration() = default;
    CancelRegistration(CancelToken token, std::function<void()> callback)
        : m_token(std::move(token)), m_id(m_token.onCancel(std::move(callback))) {}
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;
    ~CancelRegistration() { m_token.removeCallback(m_id); }

private:
    CancelToken m_token;
    quint64 m_id = 0;
};

} // namespace mz
