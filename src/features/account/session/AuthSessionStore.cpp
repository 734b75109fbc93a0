/*
 * Runs the session's life cycle over a shared storage object: load, token read, subject binding,
 * sign-in, token refresh and revocation. The public methods forward to coroutines that take the
 * storage's lock, load the state if needed, compare the caller's snapshot with the present
 * generation and subject, and then touch the keyring. A sign-in, a new subject binding or a
 * revocation moves the generation on, which makes earlier snapshots stale; a token refresh keeps
 * it. Writes to the keyring come before the in-memory identity changes, so a failed sign-in or
 * binding leaves that identity as it was.
 */
#include "features/account/session/AuthSessionStore.h"

#include "features/account/session/AuthSession.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "core/storage/StorageKeys.h"

#include <array>

namespace mz {

// The store's algorithms, over the storage's private state. None of them takes the lock: each runs inside an
// operation that holds it.
struct AuthSessionStoreAccess {
    using Storage = std::shared_ptr<AuthSessionStorage>;

    static inline const std::array<QString, 2> legacyTokenKeys{storageKeys::legacyAccessToken,
                                                               storageKeys::legacyRefreshToken};

    static AuthSessionSnapshot snapshotOf(const AuthSessionStorage& s) { return {s.m_generation, s.m_subject}; }

    // Every rule of currency except the usable flag.
    static bool names(const AuthSessionStorage& s, const AuthSessionSnapshot& snapshot) {
        // The loaded flag matters because an unloaded storage has generation 0 and no subject,
        // which a default-constructed snapshot would match by value.
        return s.m_loaded && s.m_generation == snapshot.generation && s.m_subject == snapshot.subject;
    }

    // Stricter than names: an unusable store can still be named by a snapshot, but no token is
    // read, bound or refreshed under it.
    static bool isCurrent(const AuthSessionStorage& s, const AuthSessionSnapshot& snapshot) {
        return s.m_usable && names(s, snapshot);
    }

    static AsyncLock& lockOf(AuthSessionStorage& s) { return s.m_lock; }

    // The record as this store last saw it stored, while the generation it was taken in is still the current one.
    static const std::optional<AuthSession>* remembered(const AuthSessionStorage& s) {
        // Null means the stored record is unknown and must be read; a pointer to an empty optional
        // means it is known that there is no usable record.
        return s.m_record && s.m_record->generation == s.m_generation ? &s.m_record->session : nullptr;
    }

    // Stamps the record with the generation of this moment, so a caller that writes and then
    // changes generation has to go through advanceGeneration, or the remembered record no longer
    // counts.
    static void remember(AuthSessionStorage& s, std::optional<AuthSession> session) {
        s.m_record = AuthSessionStorage::CachedRecord{s.m_generation, std::move(session)};
    }

    // Starts the next generation; a record remembered for the current one is what the new one stored, so it moves on
    // with it. A generation change with nothing remembered leaves the next read to the keyring.
    static void advanceGeneration(AuthSessionStorage& s) {
        // Must be evaluated before the increment: with a record remembered at generation 3,
        // remembered would return null as soon as the counter reads 4. The record is restamped to
        // 4 instead.
        const bool bound = remembered(s) != nullptr;
        ++s.m_generation;
        if (bound)
            s.m_record->generation = s.m_generation;
    }

    // When the write throws, the cache stays empty and the error reaches the caller, so the next
    // readSession asks the keyring what is really stored.
    static QCoro::Task<> writeSession(Storage s, AuthSession session) {
        // Unknown until the write has landed: a failed write may have changed the stored record or not.
        s->m_record.reset();
        co_await s->m_secureStorage->write(storageKeys::authSession, encodeAuthSession(session));
        remember(*s, std::move(session));
    }

    struct Deletion {
        // The first error, or null.
        std::exception_ptr error;
    };

    // Deletes both legacy token entries, each attempted.
    static QCoro::Task<Deletion> deleteLegacyTokens(Storage s) {
        // A failure on the first key must not keep the second from being deleted, so errors are
        // collected and the first one is handed back instead of thrown.
        std::exception_ptr first;
        for (const QString& key : legacyTokenKeys) {
            try {
                co_await s->m_secureStorage->remove(key);
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
        co_return Deletion{first};
    }

    // The stored record; an installation that predates it has its two legacy token entries migrated once.
    // Served from memory once known: every change of the record goes through this store.
    static QCoro::Task<std::optional<AuthSession>> readSession(Storage s) {
        // Tests the pointer, not the optional: a remembered absence is an answer too and saves
        // another keyring read.
        if (const auto* known = remembered(*s))
            co_return *known;
        const auto stored = co_await s->m_secureStorage->read(storageKeys::authSession);
        if (stored) {
            // A record that does not decode counts as no session. The legacy entries are not
            // consulted in that case, because any stored record takes precedence over them.
            std::optional<AuthSession> decoded = decodeAuthSession(*stored);
            remember(*s, decoded);
            co_return decoded;
        }
        const auto access = co_await s->m_secureStorage->read(storageKeys::legacyAccessToken);
        // An empty legacy access token is treated like a missing one, and no record is written for
        // it.
        if (!access || access->isEmpty()) {
            remember(*s, std::nullopt);
            co_return std::nullopt;
        }
        const auto refresh = co_await s->m_secureStorage->read(storageKeys::legacyRefreshToken);
        AuthSession migrated = AuthSession::active(*access, refresh.value_or(QString()), s->m_subject);
        // The new record is written before the old entries are deleted. If the write throws, the
        // legacy tokens are still there and a later read can repeat the migration.
        co_await writeSession(s, migrated);
        // The record holds the tokens now; a legacy entry left behind is retried at the next revocation.
        co_await deleteLegacyTokens(s);
        co_return migrated;
    }

    // Runs under the lock. The loaded flag is set last, so a keyring read that throws leaves the
    // store unloaded and the next operation tries again.
    static QCoro::Task<> ensureLoaded(Storage s) {
        if (s->m_loaded)
            co_return;
        // The marker is checked first and the record is not read when it exists, since that record
        // may still hold the revoked session's tokens.
        if (s->m_quarantineMarker.isPresent()) {
            s->m_subject.reset();
            s->m_usable = false;
            s->m_quarantined = true;
        } else {
            const auto record = co_await readSession(s);
            // A revoked or missing record yields no subject but a usable store: a signed-out state
            // has a current snapshot as well, just no token.
            s->m_subject = record && record->isActive() ? record->subject : std::nullopt;
            s->m_usable = true;
        }
        s->m_loaded = true;
    }

    // With generation 5 and subject 42, the result is generation 6 and no subject, so a snapshot
    // of (5, 42) no longer matches. Loaded is set because revokeCurrent can arrive here without a
    // load, and a later load must not replace this state.
    static void forgetSession(AuthSessionStorage& s, bool usable) {
        advanceGeneration(s);
        s.m_subject.reset();
        s.m_loaded = true;
        s.m_usable = usable;
    }

    // Rethrowing is the way to look inside an exception_ptr; errors other than AppFailure give no
    // stack trace.
    static std::optional<QString> stackTraceOf(std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const AppFailure& failure) {
            return failure.stackTrace();
        } catch (...) {
        }
        return std::nullopt;
    }

    // Revokes whatever is current. No earlier snapshot is current afterwards, whatever fails.
    static QCoro::Task<> revokeSession(Storage s) {
        std::exception_ptr recordError;
        try {
            // A revoked record is written rather than the old one deleted, because a missing
            // record would send readSession to the legacy tokens.
            co_await writeSession(s, AuthSession::revoked());
        } catch (...) {
            recordError = std::current_exception();
        }
        if (!recordError) {
            // A marker that is still stored would quarantine the next start, so the store stays
            // unusable until beginSession has cleared it.
            forgetSession(*s, !s->m_quarantined);
            const auto legacyError = (co_await deleteLegacyTokens(s)).error;
            s->announce(std::nullopt);
            // Still durable although a legacy token remains: the revoked record is in place and
            // readSession stops at it. The throw comes after the state change and the
            // announcement, so listeners learn of the revocation either way.
            if (legacyError)
                throw AuthSessionRevocationException(legacyError, AuthSessionRevocationOutcome::revokedDurably,
                                                     stackTraceOf(legacyError));
            co_return;
        }

        // The revoked record could not be written: make sure a restart cannot bring the session back by other means.
        bool guarded = s->m_quarantined;
        if (!guarded) {
            try {
                // The marker lives in the key-value store, not in the keyring, so it can succeed
                // where the record write has just failed.
                s->m_quarantineMarker.write();
                s->m_quarantined = true;
                guarded = true;
            } catch (...) {
            }
        }
        bool recordGone = false;
        try {
            co_await s->m_secureStorage->remove(storageKeys::authSession);
            recordGone = true;
            // The absence is now known, and forgetSession carries it into the next generation.
            remember(*s, std::nullopt);
        } catch (...) {
        }
        const bool legacyGone = !(co_await deleteLegacyTokens(s)).error;
        // Without the marker both deletions have to succeed. If the record is gone but a legacy
        // access token is left, the next start would migrate that token into an active session.
        bool durable = guarded || (recordGone && legacyGone);
        if (!durable) {
            try {
                // Last resort: a second attempt at the revoked record, which on its own is enough
                // to make the revocation durable.
                co_await writeSession(s, AuthSession::revoked());
                durable = true;
            } catch (...) {
            }
        }
        // Unusable even when a fallback made the revocation durable; a sign-in through
        // beginSession makes the store usable again.
        forgetSession(*s, false);
        s->announce(std::nullopt);
        throw AuthSessionRevocationException(recordError,
                                             durable ? AuthSessionRevocationOutcome::revokedDurably
                                                     : AuthSessionRevocationOutcome::revokedProcessOnly,
                                             stackTraceOf(recordError));
    }

    // From here on the operations take the lock themselves, so one must not be awaited while its
    // caller holds it. Waiting here also keeps a snapshot from being taken halfway through a
    // sign-in or revocation.
    static QCoro::Task<AuthSessionSnapshot> captureSnapshot(Storage s) {
        auto guard = co_await lockOf(*s).acquire();
        co_await ensureLoaded(s);
        co_return snapshotOf(*s);
    }

    static QCoro::Task<std::optional<QString>> readToken(Storage s, SessionToken token,
                                                         std::optional<AuthSessionSnapshot> snapshot) {
        // Fixed before queuing: a read that waits keeps the identity it was issued under.
        if (!snapshot && s->m_loaded)
            snapshot = snapshotOf(*s);
        auto guard = co_await lockOf(*s).acquire();
        co_await ensureLoaded(s);
        // Before the first load there was no identity to fix, so the read takes the one that
        // loading has just established.
        if (!snapshot)
            snapshot = snapshotOf(*s);
        // A read issued at generation 2 that waited behind a sign-in finds generation 3 and
        // returns nothing, instead of handing the new session's token to the old session's
        // request.
        if (!isCurrent(*s, *snapshot))
            co_return std::nullopt;
        const auto record = co_await readSession(s);
        if (!record || !record->isActive())
            co_return std::nullopt;
        // readSession may have suspended on the keyring, so the identity is compared once more
        // before a token leaves.
        if (!isCurrent(*s, *snapshot))
            co_return std::nullopt;
        co_return token == SessionToken::access ? record->accessToken : record->refreshToken;
    }

    static QCoro::Task<std::optional<AuthSessionSnapshot>> bindSubject(Storage s, AuthSessionSnapshot snapshot,
                                                                       QString userId) {
        auto guard = co_await lockOf(*s).acquire();
        co_await ensureLoaded(s);
        if (!isCurrent(*s, snapshot))
            co_return std::nullopt;
        // A session that already has a subject can't be handed to another user; that takes a
        // sign-in.
        if (snapshot.subject && *snapshot.subject != userId)
            co_return std::nullopt;
        const auto record = co_await readSession(s);
        if (!record || !record->isActive())
            co_return std::nullopt;
        if (!isCurrent(*s, snapshot))
            co_return std::nullopt;
        // Binding user 42 to the snapshot (2, none) writes the record, moves to generation 3 and
        // returns (3, 42); the caller must use that one, as the old snapshot is stale. Binding the
        // same user again writes nothing and returns the unchanged snapshot.
        if (s->m_subject != userId) {
            AuthSession bound = *record;
            bound.subject = userId;
            co_await writeSession(s, bound);
            advanceGeneration(*s);
            s->m_subject = userId;
        }
        co_return snapshotOf(*s);
    }

    static QCoro::Task<std::optional<AuthSessionSnapshot>> beginSession(Storage s, AuthSessionSnapshot snapshot,
                                                                        QString accessToken,
                                                                        std::optional<QString> refreshToken,
                                                                        QString userId) {
        auto guard = co_await lockOf(*s).acquire();
        co_await ensureLoaded(s);
        // A quarantined or process-revoked store still takes a sign-in: that is how it becomes usable again.
        if (!names(*s, snapshot))
            co_return std::nullopt;
        // Written before the marker is cleared: should this fail, the quarantine still stands and
        // an older record can't come back at the next start.
        co_await writeSession(s, AuthSession::active(accessToken, refreshToken.value_or(QString()), userId));
        if (s->m_quarantined) {
            // A throw leaves the quarantined flag set and the generation unchanged, so the sign-in
            // has not taken effect and can be tried again from the same snapshot.
            s->m_quarantineMarker.clear();
            s->m_quarantined = false;
        }
        if (!names(*s, snapshot))
            co_return std::nullopt;
        // A sign-in of user 42 from (4, none) gives (5, 42), and a second one queued from (4,
        // none) is then refused. The generation moves even when the same user signs in again, so
        // requests of the earlier session become stale.
        advanceGeneration(*s);
        s->m_subject = userId;
        s->m_usable = true;
        s->announce(accessToken);
        co_return snapshotOf(*s);
    }

    // Replaces the tokens within the same session. The generation is left alone, so requests
    // waiting for the new token keep a current snapshot; false means the session was superseded or
    // has no active record.
    static QCoro::Task<bool> applyRefreshedTokens(Storage s, AuthSessionSnapshot snapshot, QString accessToken,
                                                  std::optional<QString> refreshToken) {
        auto guard = co_await lockOf(*s).acquire();
        co_await ensureLoaded(s);
        if (!isCurrent(*s, snapshot))
            co_return false;
        const auto record = co_await readSession(s);
        if (!record || !record->isActive())
            co_return false;
        // A reply with no refresh token, or an empty one, keeps the stored token, which the
        // rewritten record would otherwise lose.
        const QString refresh = refreshToken && !refreshToken->isEmpty() ? *refreshToken : record->refreshToken;
        // The record's own subject wins; the in-memory one fills in when the record has none.
        const std::optional<QString> subject = record->subject ? record->subject : s->m_subject;
        co_await writeSession(s, AuthSession::active(accessToken, refresh, subject));
        if (!isCurrent(*s, snapshot))
            co_return false;
        s->announce(accessToken);
        co_return true;
    }

    // Returns just stale or revokedDurably. Any trouble, including the process-only outcome,
    // arrives as an AuthSessionRevocationException, thrown after the session has been forgotten.
    static QCoro::Task<AuthSessionRevocationOutcome> revokeWithOutcome(Storage s, AuthSessionSnapshot snapshot) {
        auto guard = co_await lockOf(*s).acquire();
        co_await ensureLoaded(s);
        if (!isCurrent(*s, snapshot))
            co_return AuthSessionRevocationOutcome::stale;
        co_await revokeSession(s);
        co_return AuthSessionRevocationOutcome::revokedDurably;
    }

    // Takes no lock of its own, since revokeWithOutcome acquires it. False means the snapshot was
    // not current and nothing was changed.
    static QCoro::Task<bool> revoke(Storage s, AuthSessionSnapshot snapshot) {
        const auto outcome = co_await revokeWithOutcome(s, snapshot);
        co_return outcome != AuthSessionRevocationOutcome::stale;
    }

    // Revokes without a snapshot and without loading, so an unreadable keyring record can't stand
    // in the way.
    static QCoro::Task<> revokeCurrent(Storage s) {
        auto guard = co_await lockOf(*s).acquire();
        // The record is not read, but a stored marker must be known: revocation leaves the store unusable while it is
        // there, and the next sign-in has to clear it, or the start after that would quarantine the new session.
        if (!s->m_loaded && s->m_quarantineMarker.isPresent())
            s->m_quarantined = true;
        co_await revokeSession(s);
    }
};

AuthSessionStore::AuthSessionStore(std::shared_ptr<AuthSessionStorage> storage) : m_storage(std::move(storage)) {
    if (!m_storage)
        throw ArgumentError(QStringLiteral("Must not be null"), QStringLiteral("storage"));
}

// The coroutine receives its own shared pointer to the storage, as in the other forwarding
// methods, so an operation under way does not depend on this store object staying alive.
QCoro::Task<AuthSessionSnapshot> AuthSessionStore::captureSnapshot() {
    return AuthSessionStoreAccess::captureSnapshot(m_storage);
}

// Answers at once without the lock, from memory. While a sign-in is still writing, the old
// snapshot therefore counts as current until the generation moves; before the first load the
// answer is false.
bool AuthSessionStore::isSnapshotCurrent(const AuthSessionSnapshot& snapshot) const {
    return AuthSessionStoreAccess::isCurrent(*m_storage, snapshot);
}

// After a revocation whose record write failed, a snapshot taken of the new state is unusable,
// while one from before the revocation is stale.
AuthSessionSnapshotStatus AuthSessionStore::snapshotStatus(const AuthSessionSnapshot& snapshot) const {
    if (!AuthSessionStoreAccess::names(*m_storage, snapshot))
        return AuthSessionSnapshotStatus::stale;
    return m_storage->isUsable() ? AuthSessionSnapshotStatus::current : AuthSessionSnapshotStatus::unusable;
}

// Counted in memory from 0 in each process, so a generation means nothing after a restart.
qint64 AuthSessionStore::currentGeneration() const {
    return m_storage->generation();
}

// Without a snapshot the read applies to the session that is current when the call is made, or to
// the one found by the first load.
QCoro::Task<std::optional<QString>> AuthSessionStore::readToken(SessionToken token,
                                                                std::optional<AuthSessionSnapshot> snapshot) {
    return AuthSessionStoreAccess::readToken(m_storage, token, std::move(snapshot));
}

QCoro::Task<std::optional<QString>> AuthSessionStore::readAccessToken(std::optional<AuthSessionSnapshot> snapshot) {
    return readToken(SessionToken::access, std::move(snapshot));
}

QCoro::Task<std::optional<QString>> AuthSessionStore::readRefreshToken(std::optional<AuthSessionSnapshot> snapshot) {
    return readToken(SessionToken::refresh, std::move(snapshot));
}

QCoro::Task<std::optional<AuthSessionSnapshot>> AuthSessionStore::bindSubject(AuthSessionSnapshot snapshot,
                                                                              QString userId) {
    return AuthSessionStoreAccess::bindSubject(m_storage, std::move(snapshot), std::move(userId));
}

QCoro::Task<std::optional<AuthSessionSnapshot>> AuthSessionStore::beginSession(AuthSessionSnapshot snapshot,
                                                                               QString accessToken,
                                                                               std::optional<QString> refreshToken,
                                                                               QString userId) {
    return AuthSessionStoreAccess::beginSession(m_storage, std::move(snapshot), std::move(accessToken),
                                                std::move(refreshToken), std::move(userId));
}

QCoro::Task<bool> AuthSessionStore::applyRefreshedTokens(AuthSessionSnapshot snapshot, QString accessToken,
                                                         std::optional<QString> refreshToken) {
    return AuthSessionStoreAccess::applyRefreshedTokens(m_storage, std::move(snapshot), std::move(accessToken),
                                                        std::move(refreshToken));
}

QCoro::Task<AuthSessionRevocationOutcome> AuthSessionStore::revokeWithOutcome(AuthSessionSnapshot snapshot) {
    return AuthSessionStoreAccess::revokeWithOutcome(m_storage, std::move(snapshot));
}

QCoro::Task<bool> AuthSessionStore::revoke(AuthSessionSnapshot snapshot) {
    return AuthSessionStoreAccess::revoke(m_storage, std::move(snapshot));
}

QCoro::Task<> AuthSessionStore::revokeCurrent() {
    return AuthSessionStoreAccess::revokeCurrent(m_storage);
}

// Ends the change stream for every store over the same storage; token reads and session changes
// still work, they just announce nothing.
void AuthSessionStore::closeAuthSessionStorage() {
    m_storage->close();
}

const Provider<std::shared_ptr<AuthSessionStorage>> authSessionStorageProvider{
    "authSessionStorageProvider", [](Ref& ref) {
        auto storage =
            std::make_shared<AuthSessionStorage>(ref.watch(secureStorageProvider), ref.watch(keyValueStoreProvider));
        // The dispose callback holds a weak pointer so that it does not keep the storage alive; if
        // the storage is already gone there is nothing to close.
        std::weak_ptr<AuthSessionStorage> weak = storage;
        ref.onDispose([weak] {
            if (auto alive = weak.lock())
                alive->close();
        });
        return storage;
    }};

// Built over the scope's one storage object, which is where the lock and the session identity
// live; the store itself keeps no other state.
const Provider<std::shared_ptr<AuthSessionStore>> authSessionStoreProvider{
    "authSessionStoreProvider",
    [](Ref& ref) { return std::make_shared<AuthSessionStore>(ref.watch(authSessionStorageProvider)); }};

} // namespace mz
