#pragma once

#include <QString>

#include <memory>

namespace mz {

class KeyValueStore;

// The durable guard that keeps a revoked session from coming back when its record could not be written: the
// key-value entry "auth_session_quarantine_v1" = "revoked-v1". Only its presence counts.
class AuthSessionQuarantineMarker {
public:
    static inline const QString value = QStringLiteral("revoked-v1");

    explicit AuthSessionQuarantineMarker(std::shared_ptr<KeyValueStore> store);

    // Any value under the key counts: a marker of an unexpected type still quarantines (and a sign-in still clears
    // it) instead of making the session unreadable.
    bool isPresent() const;
    // StateError "Failed to persist auth-session quarantine marker" when the store refuses.
    void write();
    // StateError "Failed to clear auth-session quarantine marker" when the store refuses.
    void clear();

private:
    std::shared_ptr<KeyValueStore> m_store;
};

} // namespace mz
