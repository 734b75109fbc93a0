/*
 * Converts the signed-in user between its JSON form, AuthUser and AuthIdentity. toJson writes the
 * name as "username", the first key parseAuthIdentity tries, so a written user can be read back.
 * The with... methods return changed copies and leave the original as it was.
 */
#include "features/account/api/AuthIdentity.h"

#include "core/network/FieldReaders.h"
#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

std::string authIdentityUtf8(const QString& text) {
    return text.toStdString();
}

// Accepts a string or a number, trimmed: " 42 " gives "42". Null, booleans, arrays and objects
// give an empty text, which the parser refuses as a missing id.
QString idText(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed();
    if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
        if (auto text = coerceString(value))
            return text->trimmed();
    }
    return {};
}

} // namespace

Json AuthUser::toJson() const {
    Json json = Json::object();
    json["id"] = authIdentityUtf8(id);
    json["username"] = authIdentityUtf8(username);
    if (email)
        json["email"] = authIdentityUtf8(*email);
    if (mobile)
        json["mobile"] = authIdentityUtf8(*mobile);
    return json;
}

AuthIdentity AuthIdentity::fromUser(const AuthUser& user) {
    // Filled by position, here and in toUser(): the order must follow the field order of both
    // structs, since swapped texts would still compile.
    return {user.id, user.username, user.email, user.mobile};
}

AuthUser AuthIdentity::toUser() const {
    return {id, accountName, email, mobile};
}

AuthIdentity AuthIdentity::withAccountName(QString name) const {
    AuthIdentity copy = *this;
    copy.accountName = std::move(name);
    return copy;
}

AuthIdentity AuthIdentity::withMobile(std::optional<QString> value) const {
    AuthIdentity copy = *this;
    copy.mobile = std::move(value);
    return copy;
}

QString AuthIdentity::toString() const {
    // Shows whether a value is present without showing the value.
    auto masked = [](const std::optional<QString>& value) {
        return value ? QStringLiteral("***") : QStringLiteral("null");
    };
    return QStringLiteral("AuthIdentity(id: %1, accountName: %2, email: %3, mobile: %4)")
        .arg(id, accountName, masked(email), masked(mobile));
}

AuthIdentity parseAuthIdentity(const Json& value) {
    // Anything but an object is read as an empty one and so fails at the id check. The reference
    // keeps the resulting temporary alive to the end of the function.
    const Json& object = value.is_object() ? value : Json::object();
    AuthIdentity identity;
    identity.id = idText(jsonField(object, "id"));
    if (identity.id.isEmpty())
        throw FormatException(QStringLiteral("Auth identity id must be a non-blank string"));
    // The first non-blank string wins, and other types are skipped: a blank "username" with
    // "name": "guest" gives "guest".
    for (const char* key : {"username", "account_name", "name"}) {
        const Json& name = jsonField(object, key);
        if (!name.is_string())
            continue;
        const QString trimmed = QString::fromStdString(name.get<std::string>()).trimmed();
        if (!trimmed.isEmpty()) {
            identity.accountName = trimmed;
            break;
        }
    }
    if (identity.accountName.isEmpty()) {
        throw FormatException(QStringLiteral("Auth identity account name must be a non-blank string"));
    }
    identity.email = coerceString(jsonField(object, "email"));
    identity.mobile = coerceString(jsonField(object, "mobile"));
    // The login number is used only when "mobile" yields no text; with neither, the field stays
    // empty and parsing still succeeds.
    if (!identity.mobile)
        identity.mobile = coerceString(jsonField(object, "raw_login_mobile"));
    return identity;
}

} // namespace mz
