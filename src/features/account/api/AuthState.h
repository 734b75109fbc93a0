#pragma once

#include "features/account/api/AuthIdentity.h"

#include <QObject>
#include <QString>

#include <optional>

namespace mz {

// Whether a user is signed in, being checked or signed out, and as whom. Immutable; one of six variants.
class AuthState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(bool isSignedIn READ isSignedIn CONSTANT)
    Q_PROPERTY(bool isBusy READ isBusy CONSTANT)
    Q_PROPERTY(QString message READ messageText CONSTANT)
    Q_PROPERTY(QString userId READ userIdText CONSTANT)
    Q_PROPERTY(QString accountName READ accountNameText CONSTANT)

public:
    enum class Kind {
        // Before the stored session was checked.
        unknown,
        // Restoring the identity, signing in or signing out.
        checking,
        // An SMS sign-in code is being requested.
        sendingCode,
        // The last code request succeeded.
        codeSent,
        signedIn,
        signedOut,
    };
    Q_ENUM(Kind)

    AuthState() = default;

    static AuthState unknown() { return AuthState(Kind::unknown); }
    static AuthState checking() { return AuthState(Kind::checking); }
    static AuthState sendingCode() { return AuthState(Kind::sendingCode); }
    static AuthState codeSent() { return AuthState(Kind::codeSent); }
    static AuthState signedIn(AuthIdentity identity);
    // `message`: the user-facing text of the failure that led here, if any.
    static AuthState signedOut(std::optional<QString> message = std::nullopt);

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    bool isSignedIn() const { return m_kind == Kind::signedIn; }
    // checking or sendingCode: a sign-in is ignored and a code request refused.
    bool isBusy() const { return m_kind == Kind::checking || m_kind == Kind::sendingCode; }
    // The identity of signedIn, else none.
    const std::optional<AuthIdentity>& identity() const { return m_identity; }
    // The message of signedOut, else none.
    const std::optional<QString>& message() const { return m_message; }

    bool operator==(const AuthState&) const = default;
    // "AuthState.signedIn(AuthIdentity(...))", "AuthState.signedOut(<message>)", "AuthState.checking".
    QString toString() const;

private:
    explicit AuthState(Kind kind) : m_kind(kind) {}
    QString messageText() const { return m_message.value_or(QString()); }
    QString userIdText() const { return m_identity ? m_identity->id : QString(); }
    QString accountNameText() const { return m_identity ? m_identity->accountName : QString(); }

    Kind m_kind = Kind::unknown;
    std::optional<AuthIdentity> m_identity;
    std::optional<QString> m_message;
};

QString toString(AuthState::Kind kind);

} // namespace mz
