#pragma once

#include "core/result/JsonFwd.h"

#include <QString>

#include <optional>

namespace mz {

// The user as the service and the local cache spell it.
struct AuthUser {
    QString id;
    QString username;
    std::optional<QString> email;
    std::optional<QString> mobile;

    bool operator==(const AuthUser&) const = default;

    // {"id", "username"}, then "email" and "mobile" only when present.
    Json toJson() const;
};

// The signed-in identity the application works with; field for field the same values as AuthUser.
struct AuthIdentity {
    QString id;
    QString accountName;
    std::optional<QString> email;
    std::optional<QString> mobile;

    bool operator==(const AuthIdentity&) const = default;

    static AuthIdentity fromUser(const AuthUser& user);
    AuthUser toUser() const;

    AuthIdentity withAccountName(QString name) const;
    AuthIdentity withMobile(std::optional<QString> mobile) const;

    // Personal data (e-mail, phone) is masked: this text ends up in logs and test output.
    QString toString() const;
};

// Parses a user object of the identity reply, the sign-in reply or the cache. Throws FormatException when the id
// or the account name is missing or blank; `value` must be a JSON object (anything else has neither).
AuthIdentity parseAuthIdentity(const Json& value);

} // namespace mz
