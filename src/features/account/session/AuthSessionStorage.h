#pragma once

#include "features/account/session/AuthSession.h"
#include "features/account/session/AuthSessionQuarantineMarker.h"

#include "core/async/AsyncLock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace mz {

class KeyValueStore;
class SecureStorage;

// The shared state behind every AuthSessionStore of one root scope: the durable record's storage, the quarantine
// marker, the lock and the in-memory identity (generation, subject) of the current session. Its signals are the
// store's change stream. The store's operations change it; everyone else only reads it.
class AuthSessionStorage : public QObject {
    Q_OBJECT
public:
    AuthSessionStorage(std::shared_ptr<SecureStorage> secureStorage, std::shared_ptr<KeyValueStore> keyValueStore,
                       QObject* parent = nullptr);
    ~AuthSessionStorage() override;

    qint64 generation() const { return m_generation; }
    const std::optional<QString>& subject() const { return m_subject; }
    bool isLoaded() const { return m_loaded; }
    bool isUsable() const { return m_usable; }
    bool isQuarantined() const { return m_quarantined; }
    bool isClosed() const { return m_closed; }

    // Ends the change stream: nothing is sent afterwards; changesClosed follows what was already sent. Once.
    void close();

signals:
    // The new access token after a sign-in or a token refresh; none after a revocation. Always emitted from the event
    // loop after the change, never from inside a store operation.
    void accessTokenChanged(const std::optional<QString>& accessToken);
    void changesClosed();

private:
    friend struct AuthSessionStoreAccess;

    void announce(std::optional<QString> accessToken);

    // The decoded "auth_session" record (none: there is none, or it does not decode) as last read from or written to
    // secure storage, for the generation it was taken in. Token reads are answered from it: the keyring is read once
    // and written on every change, never on the path of a request.
    struct CachedRecord {
        qint64 generation = 0;
        std::optional<AuthSession> session;
    };

    std::shared_ptr<SecureStorage> m_secureStorage;
    AuthSessionQuarantineMarker m_quarantineMarker;
    AsyncLock m_lock;
    qint64 m_generation = 0;
    std::optional<QString> m_subject;
    bool m_loaded = false;
    bool m_usable = true;
    bool m_quarantined = false;
    bool m_closed = false;
    std::optional<CachedRecord> m_record;
};

} // namespace mz
