#pragma once

#include "features/account/api/AuthIdentity.h"

#include "core/async/AsyncLock.h"
#include "core/scope/Scope.h"
#include "core/storage/KeyValueStore.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// The last signed-in user, kept in the key-value store so that a restart knows who the stored session belongs to
// without asking the service. Its phone number is kept masked.
class CachedUserStore {
public:
    virtual ~CachedUserStore();

    // The cached user; migrates the legacy "cached_user" / "current_user" entries to "user" on the way.
    virtual QCoro::Task<std::optional<AuthIdentity>> read() = 0;
    // StateError "Failed to persist cached user." when the store refuses.
    virtual QCoro::Task<> write(AuthIdentity identity) = 0;
    // Removes "user" and both legacy entries; each is attempted, the first refusal is raised afterwards.
    virtual QCoro::Task<> clear() = 0;
    // clear(), but only when the cached user is `userId`.
    virtual QCoro::Task<> clearIfUser(QString userId) = 0;
};

// The CachedUserStore over the app's KeyValueStore; every operation runs under its own lock.
class KeyValueCachedUserStore final : public CachedUserStore {
public:
    explicit KeyValueCachedUserStore(std::shared_ptr<KeyValueStore> store);

    QCoro::Task<std::optional<AuthIdentity>> read() override;
    QCoro::Task<> write(AuthIdentity identity) override;
    QCoro::Task<> clear() override;
    QCoro::Task<> clearIfUser(QString userId) override;

private:
    std::optional<AuthIdentity> readUnlocked();
    KeyValueWrite writeUnlocked(const AuthIdentity& identity);
    static void persist(KeyValueWrite write);
    QCoro::Task<> clearUnlocked();

    std::shared_ptr<KeyValueStore> m_store;
    AsyncLock m_lock;
};

extern const Provider<std::shared_ptr<CachedUserStore>> cachedUserStoreProvider;

} // namespace mz
