#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace mz {

// Which session a request, refresh or account operation belongs to: the store's generation and subject when it was
// taken. Compared by value.
struct AuthSessionSnapshot {
    qint64 generation = 0;
    std::optional<QString> subject;

    bool operator==(const AuthSessionSnapshot&) const = default;
    // "AuthSessionSnapshot(generation: 2, subject: 42)"; an absent subject prints as null.
    QString toString() const;
};

size_t qHash(const AuthSessionSnapshot& snapshot, size_t seed = 0);

// How a snapshot stands against the store right now.
enum class AuthSessionSnapshotStatus {
    // It names the current, usable session.
    current,
    // It names the present state of a store that has no usable session (quarantined at start, or after a revocation
    // whose record write failed). Nothing superseded it: work under it runs without a session (no token), and a
    // sign-in begun from it is still accepted.
    unusable,
    // A later sign-in, subject binding or revocation superseded it (or the store has not loaded yet).
    stale,
};
QString toString(AuthSessionSnapshotStatus status);

// Which token a read returns.
enum class SessionToken { access, refresh };
QString toString(SessionToken token);

} // namespace mz
