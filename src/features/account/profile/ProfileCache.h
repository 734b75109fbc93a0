#pragma once

#include "features/account/profile/UserProfile.h"

#include "core/async/Clock.h"
#include "core/scope/Scope.h"

#include <chrono>
#include <memory>
#include <optional>

namespace mz {

class KeyValueStore;

// One cached profile per account in the key-value store, as {"version": 1, "cachedAt": <ms>, "profile": {...}}
// under "profile_user_" + the percent-encoded user id. A record is used for one hour; a stale, invalid or foreign
// record is removed when it is read. Every operation first removes the keys of the older layout without the
// account in the key. Failures are thrown. The phone and the ID number are kept masked. Writes do not wait for the
// disk: a write the file later refuses leaves the store's memory again, which here is just a cache miss.
class ProfileCache {
public:
    static constexpr std::chrono::milliseconds freshFor{3'600'000};

    explicit ProfileCache(std::shared_ptr<KeyValueStore> store, const Clock& clock);

    // The account's fresh profile, or none.
    std::optional<UserProfile> read(const QString& userId);
    // Throws "Profile identity does not match cache account" when the profile is another account's, and "Failed
    // to persist cached profile." when the store refuses the record.
    void write(const QString& userId, const UserProfile& profile);
    void clear(const QString& userId);

    // "profile_user_" + the user id encoded as a URI component.
    static QString recordKey(const QString& userId);

private:
    void removeKeys(const QStringList& keys);
    void removeLegacyKeys();

    std::shared_ptr<KeyValueStore> m_store;
    const Clock* m_clock;
};

extern const Provider<std::shared_ptr<ProfileCache>> profileCacheProvider;

} // namespace mz
