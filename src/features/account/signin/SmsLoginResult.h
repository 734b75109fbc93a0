#pragma once

#include "features/account/api/AuthIdentity.h"

#include <optional>

namespace mz {

// The "data" object of the SMS sign-in reply. Holds the tokens: it never leaves the account repository.
struct SmsLoginResponse {
    AuthIdentity user;
    QString accessToken;
    QString refreshToken;
    std::optional<bool> isNewUser;
    std::optional<QString> bindingSource;
    std::optional<QString> inviteWarning;

    bool operator==(const SmsLoginResponse&) const = default;
};

// What a successful sign-in hands to its caller: everything of the reply except the tokens.
struct SmsLoginResult {
    AuthIdentity identity;
    std::optional<bool> isNewUser;
    std::optional<QString> bindingSource;
    std::optional<QString> inviteWarning;

    bool operator==(const SmsLoginResult&) const = default;

    static SmsLoginResult fromResponse(const SmsLoginResponse& response);
    QString toString() const;
};

// Parses the sign-in reply's data. FormatException "Auth response user must be an object" when "user" is not an
// object, and the user parsing rules' errors. Missing tokens read as empty text.
SmsLoginResponse parseSmsLoginResponse(const Json& data);

} // namespace mz
