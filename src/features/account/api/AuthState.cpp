/*
 * Builds the two auth states that carry data and renders states as text. The factories start from
 * the private kind constructor and fill just the field that belongs to their kind, so an identity
 * comes with signedIn and a message with signedOut.
 */
#include "features/account/api/AuthState.h"

namespace mz {

AuthState AuthState::signedIn(AuthIdentity identity) {
    AuthState state(Kind::signedIn);
    state.m_identity = std::move(identity);
    return state;
}

AuthState AuthState::signedOut(std::optional<QString> message) {
    AuthState state(Kind::signedOut);
    state.m_message = std::move(message);
    return state;
}

QString toString(AuthState::Kind kind) {
    switch (kind) {
    case AuthState::Kind::unknown:
        return QStringLiteral("AuthState.unknown");
    case AuthState::Kind::checking:
        return QStringLiteral("AuthState.checking");
    case AuthState::Kind::sendingCode:
        return QStringLiteral("AuthState.sendingCode");
    case AuthState::Kind::codeSent:
        return QStringLiteral("AuthState.codeSent");
    case AuthState::Kind::signedIn:
        return QStringLiteral("AuthState.signedIn");
    case AuthState::Kind::signedOut:
        return QStringLiteral("AuthState.signedOut");
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return QStringLiteral("AuthState.unknown");
}

QString AuthState::toString() const {
    const QString name = mz::toString(m_kind);
    if (m_identity)
        return name + QStringLiteral("(") + m_identity->toString() + QStringLiteral(")");
    // A signed-out state without a message still gets its parentheses:
    // "AuthState.signedOut(null)".
    if (m_kind == Kind::signedOut)
        return name + QStringLiteral("(") + m_message.value_or(QStringLiteral("null")) + ")";
    return name;
}

} // namespace mz
