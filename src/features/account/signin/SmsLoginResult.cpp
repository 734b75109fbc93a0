/*
 * Turns the data of an SMS sign-in reply into a typed response and then into the part that callers
 * may see. parseSmsLoginResponse insists on a user object and leaves its content to
 * parseAuthIdentity, while the remaining fields are read leniently. fromResponse then copies
 * everything but the two tokens, so toString has no token field to print.
 */
#include "features/account/signin/SmsLoginResult.h"

#include "core/network/FieldReaders.h"
#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// The text of the first key that has a value (any value is taken as its text); empty when none has.
QString firstText(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const Json& value = jsonField(object, key);
        if (value.is_null())
            continue;
        // A value that gives no text does not end the search; the next key still gets its turn.
        if (auto text = coerceString(value))
            return *text;
    }
    return {};
}

// Three-state reading: a boolean, the integers 1 and 0, or exactly "true", "1", "false" and "0".
// Anything else, such as 2, 1.0 or "True", gives nullopt, so an unclear value is not taken for
// false.
std::optional<bool> flag(const Json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_integer() || value.is_number_unsigned()) {
        const auto number = value.get<long long>();
        if (number == 1)
            return true;
        if (number == 0)
            return false;
        return std::nullopt;
    }
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        if (text == "true" || text == "1")
            return true;
        if (text == "false" || text == "0")
            return false;
    }
    return std::nullopt;
}

} // namespace

SmsLoginResult SmsLoginResult::fromResponse(const SmsLoginResponse& response) {
    return {response.user, response.isNewUser, response.bindingSource, response.inviteWarning};
}

QString SmsLoginResult::toString() const {
    auto text = [](const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); };
    return QStringLiteral("SmsLoginResult(identity: %1, isNewUser: %2, bindingSource: %3, inviteWarning: %4)")
        .arg(identity.toString(),
             isNewUser ? (*isNewUser ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null"),
             text(bindingSource), text(inviteWarning));
}

SmsLoginResponse parseSmsLoginResponse(const Json& data) {
    const Json& user = jsonField(data, "user");
    if (!user.is_object())
        throw FormatException(QStringLiteral("Auth response user must be an object"));
    SmsLoginResponse response;
    response.user = parseAuthIdentity(user);
    // Keys are tried from left to right: "token" counts only when neither spelling of the access
    // token gives a text.
    response.accessToken = firstText(data, {"access_token", "accessToken", "token"});
    response.refreshToken = firstText(data, {"refresh_token", "refreshToken"});
    response.isNewUser = flag(jsonField(data, "is_new_user"));
    response.bindingSource = coerceString(jsonField(data, "binding_source"));
    response.inviteWarning = coerceString(jsonField(data, "invite_warning"));
    return response;
}

} // namespace mz
