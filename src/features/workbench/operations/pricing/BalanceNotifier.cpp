/*
 * Keeps the account's point balance and decides which replies may still change it. Each refresh
 * takes a number from m_requestCounter, and its reply is applied only if that number is still the
 * newest, the notifier is alive and it has not been disposed. The provider wires this to the
 * session view, so a change of identity clears the balance and a signed-in one loads it.
 */
#include "BalanceNotifier.h"

#include "features/workbench/operations/pricing/BalanceRepo.h"

#include "features/account/api/AuthSessionView.h"

#include "core/async/Detached.h"

namespace mz {

BalanceNotifier::BalanceNotifier(std::shared_ptr<BalanceRepo> repo, QObject* parent)
    : QObject(parent), m_repo(std::move(repo)) {}

// m_self can be set only once a shared_ptr owns the object. It is what runRefresh() locks to
// deliver a reply, so a notifier built without this function would drop its replies. Being weak,
// it does not keep the notifier alive.
std::shared_ptr<BalanceNotifier> makeBalanceNotifier(std::shared_ptr<BalanceRepo> repo) {
    auto notifier = std::make_shared<BalanceNotifier>(std::move(repo));
    notifier->m_self = notifier;
    return notifier;
}

void BalanceNotifier::setState(LoadState<qint64> state) {
    m_state = std::move(state);
    emit stateChanged();
}

// The number is taken before the request starts. If two calls get 1 and 2, the reply to the first
// finds the counter at 2 and is dropped, whichever reply arrives first.
QCoro::Task<> BalanceNotifier::refresh() {
    const int n = ++m_requestCounter;
    return runRefresh(m_self, m_repo, n);
}

// Static, with a weak pointer and its own share of the repo, so the notifier may be destroyed
// while the request is suspended.
QCoro::Task<> BalanceNotifier::runRefresh(std::weak_ptr<BalanceNotifier> weak, std::shared_ptr<BalanceRepo> repo,
                                          int n) {
    Result<qint64> result = co_await repo->getBalance();
    auto self = weak.lock();
    if (!self || self->m_disposed || self->m_requestCounter != n)
        co_return;
    if (result.isSuccess())
        self->setState(LoadState<qint64>::data(result.value()));
    else
        self->setState(LoadState<qint64>::error(result.failure().userMessage()));
}

void BalanceNotifier::accountChanged(const std::optional<SessionIdentity>& before,
                                     const std::optional<SessionIdentity>& after) {
    if (before == after || m_disposed)
        return;
    if (!after) {
        // No request follows a sign-out, so the counter is raised here to make running ones stale.
        ++m_requestCounter;
        setState(LoadState<qint64>::idle());
        return;
    }
    // Clearing first keeps the previous account's balance from showing while the new one loads;
    // refresh() raises the counter itself.
    setState(LoadState<qint64>::idle());
    runDetached(QStringLiteral("balance.refresh"), refresh());
}

void BalanceNotifier::dispose() {
    m_disposed = true;
}

const Provider<std::shared_ptr<BalanceNotifier>> balanceProvider("balanceProvider", [](Ref& ref) {
    std::shared_ptr<BalanceNotifier> notifier = makeBalanceNotifier(ref.watch(balanceRepoProvider));
    std::weak_ptr<BalanceNotifier> weak = notifier;
    // The callbacks hold weak pointers, so they do not prolong the notifier's life.
    ref.onDispose([weak]() {
        if (auto n = weak.lock())
            n->dispose();
    });
    ref.listen<AuthSessionView>(authSessionViewProvider,
                                [weak](const AuthSessionView& before, const AuthSessionView& after) {
                                    if (auto n = weak.lock())
                                        n->accountChanged(sessionIdentityOf(before), sessionIdentityOf(after));
                                });
    // Covers an identity already present when the provider is built; the listener handles later
    // changes.
    if (sessionIdentityOf(ref.read(authSessionViewProvider)))
        runDetached(QStringLiteral("balance.refresh"), notifier->refresh());
    return notifier;
});

} // namespace mz
