/*
 * Keeps a single key-value entry whose presence marks the stored session as revoked, with both
 * changes reported as exceptions when the store refuses them.
 */
#include "features/account/session/AuthSessionQuarantineMarker.h"

#include "core/result/Exceptions.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/StorageKeys.h"

namespace mz {

AuthSessionQuarantineMarker::AuthSessionQuarantineMarker(std::shared_ptr<KeyValueStore> store)
    : m_store(std::move(store)) {
    if (!m_store)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("store"));
}

// Looks for the key without reading the value, so an entry with other text counts too.
bool AuthSessionQuarantineMarker::isPresent() const {
    return m_store->contains(storageKeys::authSessionQuarantine);
}

void AuthSessionQuarantineMarker::write() {
    if (!m_store->writeString(storageKeys::authSessionQuarantine, value))
        throw StateError(QStringLiteral("Failed to persist auth-session quarantine marker"));
}

// A throw here means the entry may remain, so callers must go on treating the session as
// quarantined.
void AuthSessionQuarantineMarker::clear() {
    if (!m_store->remove(storageKeys::authSessionQuarantine))
        throw StateError(QStringLiteral("Failed to clear auth-session quarantine marker"));
}

} // namespace mz
