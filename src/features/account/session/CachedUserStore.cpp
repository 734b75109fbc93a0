#include "features/account/session/CachedUserStore.h"

#include "core/result/Exceptions.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/StorageKeys.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// A stored entry that holds a valid user; anything else (absent, not text, not JSON, not a user) is none.
std::optional<AuthIdentity> parseEntry(const KeyValueStore& store, const QString& key) {
    try {
        const auto text = store.readString(key);
        if (!text)
            return std::nullopt;
        const Json json = Json::parse(text->toStdString());
        if (!json.is_object())
            return std::nullopt;
        return parseAuthIdentity(json);
    } catch (...) {
        return std::nullopt;
    }
}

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
        removeIgnoringErrors(*m_store, storageKeys::legacyCachedUser);
        removeIgnoringErrors(*m_store, storageKeys::legacyCurrentUser);
        return identity;
    }
    for (const QString& legacy : {storageKeys::legacyCachedUser, storageKeys::legacyCurrentUser}) {
        if (auto identity = parseEntry(*m_store, legacy)) {
            writeUnlocked(*identity);
            removeIgnoringErrors(*m_store, storageKeys::legacyCachedUser);
            removeIgnoringErrors(*m_store, storageKeys::legacyCurrentUser);
            return identity;
        }
    }
    return std::nullopt;
}

void KeyValueCachedUserStore::writeUnlocked(const AuthIdentity& identity) {
    const std::string text = identity.toUser().toJson().dump();
    if (!m_store->writeString(storageKeys::user, QString::fromStdString(text))) {
        throw StateError(QStringLiteral("Failed to persist cached user."));
    }
}

void KeyValueCachedUserStore::clearUnlocked() {
    std::exception_ptr first;
    for (const QString& key : {storageKeys::user, storageKeys::legacyCachedUser, storageKeys::legacyCurrentUser}) {
        try {
            if (!m_store->remove(key)) {
                throw StateError(QStringLiteral("Failed to remove local user cache key: ") + key);
            }
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

QCoro::Task<std::optional<AuthIdentity>> KeyValueCachedUserStore::read() {
    auto guard = co_await m_lock.acquire();
    co_return readUnlocked();
}

QCoro::Task<> KeyValueCachedUserStore::write(AuthIdentity identity) {
    auto guard = co_await m_lock.acquire();
    writeUnlocked(identity);
}

QCoro::Task<> KeyValueCachedUserStore::clear() {
    auto guard = co_await m_lock.acquire();
    clearUnlocked();
}

QCoro::Task<> KeyValueCachedUserStore::clearIfUser(QString userId) {
    auto guard = co_await m_lock.acquire();
    const auto identity = readUnlocked();
    if (identity && identity->id == userId)
        clearUnlocked();
}

const Provider<std::shared_ptr<CachedUserStore>> cachedUserStoreProvider{
    "cachedUserStoreProvider", [](Ref& ref) -> std::shared_ptr<CachedUserStore> {
        return std::make_shared<KeyValueCachedUserStore>(ref.watch(keyValueStoreProvider));
    }};

} // namespace mz
