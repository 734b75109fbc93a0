#pragma once

#include "core/result/LoadState.h"
#include "core/scope/Scope.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class BalanceRepo;
struct SessionIdentity;

// The point balance of the signed-in account: idle, data or error (never loading: the previous state stays
// visible while a request runs). Only the newest request's answer is applied; a sign-out or a change of identity
// resets it to idle and makes running requests stale.
class BalanceNotifier : public QObject {
    Q_OBJECT
public:
    explicit BalanceNotifier(std::shared_ptr<BalanceRepo> repo, QObject* parent = nullptr);

    const LoadState<qint64>& state() const { return m_state; }
    int requestCounter() const { return m_requestCounter; }
    bool isDisposed() const { return m_disposed; }

    // Completes when the answer is applied or dropped.
    QCoro::Task<> refresh();
    // The signed-in identity changed from `before` to `after`.
    void accountChanged(const std::optional<SessionIdentity>& before, const std::optional<SessionIdentity>& after);
    void dispose();

signals:
    void stateChanged();

private:
    static QCoro::Task<> runRefresh(std::weak_ptr<BalanceNotifier> weak, std::shared_ptr<BalanceRepo> repo, int n);
    void setState(LoadState<qint64> state);

    std::shared_ptr<BalanceRepo> m_repo;
    LoadState<qint64> m_state;
    int m_requestCounter = 0;
    bool m_disposed = false;
    std::weak_ptr<BalanceNotifier> m_self;

    friend std::shared_ptr<BalanceNotifier> makeBalanceNotifier(std::shared_ptr<BalanceRepo> repo);
};

std::shared_ptr<BalanceNotifier> makeBalanceNotifier(std::shared_ptr<BalanceRepo> repo);

// The app-wide notifier: follows the session view, loads at once when someone is signed in.
extern const Provider<std::shared_ptr<BalanceNotifier>> balanceProvider;

} // namespace mz
