#include "features/account/profile/ProfileCache.h"

#include "features/account/realname/MaskIdCard.h"
#include "features/account/session/MaskPhone.h"

#include "core/network/FieldReaders.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/StorageKeys.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <exception>

namespace mz {

namespace {

// A refusal known at once (the store would not take the value). The file write itself is not waited for: the
// store answers it later, and a write the file refused leaves memory again, which for a cache is a miss.
bool refusedAtOnce(KeyValueWrite write) {
    return write.isSettled() && !write.wait();
}

const QString legacyRecordKey = QStringLiteral("profile_user");
const QString legacyTimestampKey = QStringLiteral("profile_user_timestamp");
const QString timestampSuffix = QStringLiteral("_timestamp");
constexpr int recordVersion = 1;

} // namespace

ProfileCache::ProfileCache(std::shared_ptr<KeyValueStore> store, const Clock& clock)
    : m_store(std::move(store)), m_clock(&clock) {}

QString ProfileCache::recordKey(const QString& userId) {
    return storageKeys::profileUser(QString::fromLatin1(QUrl::toPercentEncoding(userId, QByteArrayLiteral("!'()*"))));
}

// Goes through every key whatever happens and rethrows the first failure at the end.
void ProfileCache::removeKeys(const QStringList& keys) {
    std::exception_ptr first;
    for (const QString& key : keys) {
        try {
            if (refusedAtOnce(m_store->remove(key)))
                throw StateError(QStringLiteral("Failed to remove local profile cache key: ") + key);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void ProfileCache::removeLegacyKeys() {
    removeKeys({legacyRecordKey, legacyTimestampKey});
}

std::optional<UserProfile> ProfileCache::read(const QString& userId) {
    removeLegacyKeys();
    const QString key = recordKey(userId);
    const std::optional<Json> record = m_store->readJsonMap(key);
    if (!record)
        return std::nullopt;
    const Json& version = jsonField(*record, "version");
    const Json& cachedAt = jsonField(*record, "cachedAt");
    const Json& profileJson = jsonField(*record, "profile");
    if (!version.is_number_integer() || version.get<qint64>() != recordVersion || !cachedAt.is_number_integer() ||
        !profileJson.is_object()) {
        clear(userId);
        return std::nullopt;
    }
    std::optional<UserProfile> profile;
    try {
        profile = parseUserProfile(profileJson);
    } catch (const Exception&) {
        clear(userId);
        return std::nullopt;
    }
    const qint64 age = m_clock->nowMsSinceEpoch() - cachedAt.get<qint64>();
    if (age >= freshFor.count() || profile->id != userId) {
        clear(userId);
        return std::nullopt;
    }
    // A record of an older build may still hold the full number.
    if (profile->phone && !profile->phone->isEmpty())
        profile->phone = maskPhoneNumber(*profile->phone);
    return profile;
}

void ProfileCache::write(const QString& userId, const UserProfile& profile) {
    removeLegacyKeys();
    if (profile.id != userId)
        throw StateError(QStringLiteral("Profile identity does not match cache account"));
    const QString key = recordKey(userId);
    removeKeys({key + timestampSuffix});
    // The screens show the phone and the ID number masked and nothing reads them from here in full: only the masked
    // forms are kept on disk.
    UserProfile kept = profile;
    if (kept.phone)
        kept.phone = maskPhoneNumber(*kept.phone);
    kept.realNameStatus.idCard = maskIdCardNumber(kept.realNameStatus.idCard);
    Json record{{"version", recordVersion},
                {"cachedAt", m_clock->nowMsSinceEpoch()},
                {"profile", writeUserProfileForCache(kept)}};
    if (refusedAtOnce(m_store->writeJson(key, std::move(record))))
        throw StateError(QStringLiteral("Failed to persist cached profile."));
}

void ProfileCache::clear(const QString& userId) {
    removeLegacyKeys();
    const QString key = recordKey(userId);
    removeKeys({key, key + timestampSuffix});
}

const Provider<std::shared_ptr<ProfileCache>> profileCacheProvider{
    "profileCacheProvider", [](Ref& ref) {
        return std::make_shared<ProfileCache>(ref.watch(keyValueStoreProvider), *ref.watch(clockProvider));
    }};

} // namespace mz
