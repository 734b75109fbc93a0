/*
 * Holds the session state and turns changes to it into queued signals. Announcements and the
 * closing signal go through the same event queue, which keeps them in the order they were made.
 */
#include "features/account/session/AuthSessionStorage.h"

#include "core/result/Exceptions.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"

namespace mz {

AuthSessionStorage::AuthSessionStorage(std::shared_ptr<SecureStorage> secureStorage,
                                       std::shared_ptr<KeyValueStore> keyValueStore, QObject* parent)
    : QObject(parent), m_secureStorage(std::move(secureStorage)), m_quarantineMarker(std::move(keyValueStore)) {
    if (!m_secureStorage)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("secureStorage"));
}

AuthSessionStorage::~AuthSessionStorage() = default;

void AuthSessionStorage::close() {
    if (m_closed)
        return;
    // Set before the signal is queued, so a second close does nothing and later announcements are
    // dropped, while those already queued still arrive ahead of changesClosed.
    m_closed = true;
    QMetaObject::invokeMethod(
        this, [this] { emit changesClosed(); }, Qt::QueuedConnection);
}

void AuthSessionStorage::announce(std::optional<QString> accessToken) {
    if (m_closed)
        return;
    // Delivered from the event loop: no listener runs inside a store operation (and so inside its lock).
    QMetaObject::invokeMethod(
        this, [this, accessToken = std::move(accessToken)] { emit accessTokenChanged(accessToken); },
        Qt::QueuedConnection);
}

} // namespace mz
