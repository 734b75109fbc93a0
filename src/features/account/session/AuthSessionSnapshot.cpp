/*
 * Gives session snapshots and the enums around them a text form, and hashes snapshots consistently
 * with their value comparison.
 */
#include "features/account/session/AuthSessionSnapshot.h"

#include <QHash>

namespace mz {

// The subject is substituted last, so a "%1" inside it stays as it is.
QString AuthSessionSnapshot::toString() const {
    return QStringLiteral("AuthSessionSnapshot(generation: %1, subject: %2)")
        .arg(generation)
        .arg(subject ? *subject : QStringLiteral("null"));
}

// Presence is hashed apart from the text: an absent subject and an empty one compare unequal, yet
// value_or gives both the same empty string.
size_t qHash(const AuthSessionSnapshot& snapshot, size_t seed) {
    return qHashMulti(seed, snapshot.generation, snapshot.subject.has_value(), snapshot.subject.value_or(QString()));
}

QString toString(AuthSessionSnapshotStatus status) {
    switch (status) {
    case AuthSessionSnapshotStatus::current:
        return QStringLiteral("AuthSessionSnapshotStatus.current");
    case AuthSessionSnapshotStatus::unusable:
        return QStringLiteral("AuthSessionSnapshotStatus.unusable");
    case AuthSessionSnapshotStatus::stale:
        return QStringLiteral("AuthSessionSnapshotStatus.stale");
    }
    return {};
}

QString toString(SessionToken token) {
    switch (token) {
    case SessionToken::access:
        return QStringLiteral("_SessionToken.access");
    case SessionToken::refresh:
        return QStringLiteral("_SessionToken.refresh");
    }
    return {};
}

} // namespace mz
