#pragma once

#include <QString>

#include <optional>

namespace mz {

// The durable session record kept in secure storage under "auth_session": active with its tokens and the user they
// belong to, or revoked with nothing.
struct AuthSession {
    enum class State { active, revoked };

    State state = State::revoked;
    // Never empty in an active record that was read back.
    QString accessToken;
    // May be empty.
    QString refreshToken;
    // The user id, absent until it is known.
    std::optional<QString> subject;

    static AuthSession active(QString accessToken, QString refreshToken, std::optional<QString> subject);
    static AuthSession revoked();

    bool isActive() const { return state == State::active; }
    bool operator==(const AuthSession&) const = default;
};

// {"version":1,"state":"active","accessToken":..,"refreshToken":..,"subject":..|null} or
// {"version":1,"state":"revoked"}.
QString encodeAuthSession(const AuthSession& session);

// The stored text as a record; none for anything that is not a well-formed version-1 record (including text that is
// not JSON).
std::optional<AuthSession> decodeAuthSession(const QString& text);

} // namespace mz
