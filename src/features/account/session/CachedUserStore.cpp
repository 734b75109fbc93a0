#include "features/account/session/CachedUserStore.h"

#include "features/account/session/MaskPhone.h"

#include "core/result/Exceptions.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/StorageKeys.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// A stored entry that holds a valid user (as an object, or as the text older builds wrote); anything else is none.
std::optional<AuthIdentity> parseEntry(const KeyValueStore& store, const QString& key) {
    try {
        const std::optional<Json> json = store.readJsonMap(key);
        if (!json)
            return std::nullopt;
        return parseAuthIdentity(*json);
    } catch (...) {
        return std::nullopt;
    }
}

// Best effort: a legacy entry that stays is read again (and removed again) next time.
void removeIgnoringErrors(KeyValueStore& store, const QString& key) {
    try {
        store.remove(key);
    } catch (...) {
    }
}

} // namespace

CachedUserStore::~CachedUserStore() = default;

KeyValueCachedUserStore::KeyValueCachedUserStore(std::shared_ptr<KeyValueStore> store) : m_store(std::move(store)) {}

std::optional<AuthIdentity> KeyValueCachedUserStore::readUnlocked() {
    if (auto identity = parseEntry(*m_store, storageKeys::user)) {
        // An entry of an older build may still hold the full number: it is masked here, and on disk best effort.
        if (identity->mobile && !identity->mobile->isEmpty() &&
            maskPhoneNumber(*identity->mobile) != *identity->mobile) {
            identity->mobile = maskPhoneNumber(*identity->mobile);
            writeUnlocked(*identity);
        }
        removeIgnoringErrors(*m_store, storageKeys::legacyCachedUser);
        removeIgnoringErrors(*m_store, storageKeys::legacyCurrentUser);
        return identity;
    }
    for (const QString& legacy : {storageKeys::legacyCachedUser, storageKeys::legacyCurrentUser}) {
        if (auto identity = parseEntry(*m_store, legacy)) {
            // The migration is best effort as well: memory has it at once, the file follows.
            writeUnlocked(*identity);
            removeIgnoringErrors(*m_store, storageKeys::legacyCachedUser);
            removeIgnoringErrors(*m_store, storageKeys::legacyCurrentUser);
            return identity;
        }
    }
    return std::nullopt;
}

KeyValueWrite KeyValueCachedUserStore::writeUnlocked(const AuthIdentity& identity) {
    // Nothing reads the full number from here (cancellation asks the service for it): only its masked form is kept.
    AuthIdentity kept = identity;
    if (kept.mobile && !kept.mobile->isEmpty())
        kept.mobile = maskPhoneNumber(*kept.mobile);
    return m_store->writeJson(storageKeys::user, kept.toUser().toJson());
}

// Plain, not a coroutine: the write settles before anything goes on either way, and a coroutine of its own only
// added a frame that the compiler failed to free.
void KeyValueCachedUserStore::persist(KeyValueWrite write) {
    if (!write.wait())
        throw StateError(QStringLiteral("Failed to persist cached user."));
}

QCoro::Task<> KeyValueCachedUserStore::clearUnlocked() {
    std::vector<std::pair<QString, KeyValueWrite>> removals;
    for (const QString& key : {storageKeys::user, storageKeys::legacyCachedUser, storageKeys::legacyCurrentUser})
        removals.emplace_back(key, m_store->remove(key));
    // Every removal is attempted; the first refusal is raised afterwards.
    std::optional<QString> refused;
    for (auto& [key, removal] : removals) {
        const bool removed = co_await removal;
        if (!removed && !refused)
            refused = key;
    }
    if (refused)
        throw StateError(QStringLiteral("Failed to remove local user cache key: ") + *refused);
}

QCoro::Task<std::optional<AuthIdentity>> KeyValueCachedUserStore::read() {
    auto guard = co_await m_lock.acquire();
    co_return readUnlocked();
}

QCoro::Task<> KeyValueCachedUserStore::write(AuthIdentity identity) {
    auto guard = co_await m_lock.acquire();
    persist(writeUnlocked(identity));
}

QCoro::Task<> KeyValueCachedUserStore::clear() {
    auto guard = co_await m_lock.acquire();
    auto cleared = clearUnlocked();
    co_await std::move(cleared);
}

QCoro::Task<> KeyValueCachedUserStore::clearIfUser(QString userId) {
    auto guard = co_await m_lock.acquire();
    const auto identity = readUnlocked();
    if (identity && identity->id == userId) {
        auto cleared = clearUnlocked();
        co_await std::move(cleared);
    }
}

const Provider<std::shared_ptr<CachedUserStore>> cachedUserStoreProvider{
    "cachedUserStoreProvider", [](Ref& ref) -> std::shared_ptr<CachedUserStore> {
        return std::make_shared<KeyValueCachedUserStore>(ref.watch(keyValueStoreProvider));
    }};

} // namespace mz
