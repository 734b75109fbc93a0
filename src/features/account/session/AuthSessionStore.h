#pragma once

#include "features/account/session/AuthSessionRevocationException.h"
#include "features/account/session/AuthSessionSnapshot.h"
#include "features/account/session/AuthSessionStorage.h"

#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// The single authority on which signed-in session is current. It keeps the durable "auth_session" record in secure
// storage and the in-memory (generation, subject) of the current session; work takes a snapshot of that pair before
// it waits and asks afterwards whether it is still current. It also owns revocation, falling back to the quarantine
// marker when the record cannot be written.
//
// A thin object over one AuthSessionStorage: stores over the same storage behave as one. Every asynchronous
// operation runs under the storage's first-in, first-out lock and may be awaited after the store object is gone.
class AuthSessionStore {
public:
    explicit AuthSessionStore(std::shared_ptr<AuthSessionStorage> storage);

    const std::shared_ptr<AuthSessionStorage>& storage() const { return m_storage; }

    // The current (generation, subject), after loading the stored state once.
    QCoro::Task<AuthSessionSnapshot> captureSnapshot();

    // Usable, loaded, and the same generation and subject. Reads memory only; callable at any time.
    bool isSnapshotCurrent(const AuthSessionSnapshot& snapshot) const;

    // Tells a snapshot that is not current because the store has no usable session (unusable: work under it goes
    // out without a session and is not stale) from one that a later change superseded (stale). The request layer
    // sends a request whose snapshot is unusable anonymously, without a snapshot or bearer token, and applies the
    // stale-session check only to requests whose snapshot was current when sent; otherwise the sign-in that makes the
    // store usable again could never reach the service. Reads memory only.
    AuthSessionSnapshotStatus snapshotStatus(const AuthSessionSnapshot& snapshot) const;

    // The session epoch. Reads memory only.
    qint64 currentGeneration() const;

    // The token of that kind while the snapshot is current, else none. Without a snapshot, the current one at the
    // time of the call (at the time of loading when not loaded yet): a read that waits for the lock keeps the
    // identity it was issued under.
    QCoro::Task<std::optional<QString>> readToken(SessionToken token,
                                                  std::optional<AuthSessionSnapshot> snapshot = std::nullopt);
    QCoro::Task<std::optional<QString>> readAccessToken(std::optional<AuthSessionSnapshot> snapshot = std::nullopt);
    QCoro::Task<std::optional<QString>> readRefreshToken(std::optional<AuthSessionSnapshot> snapshot = std::nullopt);

    // Records the user id of the current session once it is known. The new snapshot, or none when the snapshot is not
    // current, names another user or there is no active record. A changed subject advances the generation.
    QCoro::Task<std::optional<AuthSessionSnapshot>> bindSubject(AuthSessionSnapshot snapshot, QString userId);

    // Writes a new active record after a sign-in and makes it current (also from a quarantined or process-revoked
    // store, whose marker it clears). None when the snapshot was superseded.
    QCoro::Task<std::optional<AuthSessionSnapshot>> beginSession(AuthSessionSnapshot snapshot, QString accessToken,
                                                                 std::optional<QString> refreshToken, QString userId);

    // Replaces the tokens of the current session (an absent or empty refresh token keeps the stored one); the
    // generation stays. False when the snapshot is not current or no active record exists.
    QCoro::Task<bool> applyRefreshedTokens(AuthSessionSnapshot snapshot, QString accessToken,
                                           std::optional<QString> refreshToken);

    // Revokes the snapshot's session: revokedDurably, or stale (nothing changed). A revocation that did not complete
    // cleanly throws AuthSessionRevocationException; the session is revoked for the process even then.
    QCoro::Task<AuthSessionRevocationOutcome> revokeWithOutcome(AuthSessionSnapshot snapshot);
    // False only for a stale snapshot; AuthSessionRevocationException passes through.
    QCoro::Task<bool> revoke(AuthSessionSnapshot snapshot);
    // Revokes whatever session is current, without loading first (sign-out). May throw
    // AuthSessionRevocationException.
    QCoro::Task<> revokeCurrent();

    // The change stream: connect to AuthSessionStorage::accessTokenChanged (and changesClosed).
    AuthSessionStorage* accessTokenChanges() const { return m_storage.get(); }

    // Ends the change stream; the root scope calls it when it disposes the storage.
    void closeAuthSessionStorage();

private:
    std::shared_ptr<AuthSessionStorage> m_storage;
};

// The root scope's session storage, closed when the scope disposes it.
extern const Provider<std::shared_ptr<AuthSessionStorage>> authSessionStorageProvider;
extern const Provider<std::shared_ptr<AuthSessionStore>> authSessionStoreProvider;

} // namespace mz
