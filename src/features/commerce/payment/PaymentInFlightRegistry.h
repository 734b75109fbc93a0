#pragma once

#include "features/commerce/payment/PendingPaymentAttempt.h"

#include "core/scope/Scope.h"

#include <QSet>

#include <memory>

namespace mz {

// In memory for the run: the attempts a running checkout follows (the recovery leaves them alone) and the
// accounts with an app-payment checkout in progress.
class PaymentInFlightRegistry {
public:
    void addKey(const PaymentAttemptKey& key) { m_keys.insert(key); }
    void removeKey(const PaymentAttemptKey& key) { m_keys.remove(key); }
    bool containsKey(const PaymentAttemptKey& key) const { return m_keys.contains(key); }
    // False when the account was there already.
    bool addAccount(const QString& account);
    void removeAccount(const QString& account) { m_accounts.remove(account); }
    bool containsAccount(const QString& account) const { return m_accounts.contains(account); }

private:
    QSet<PaymentAttemptKey> m_keys;
    QSet<QString> m_accounts;
};

extern const Provider<std::shared_ptr<PaymentInFlightRegistry>> paymentInFlightRegistryProvider;

} // namespace mz
