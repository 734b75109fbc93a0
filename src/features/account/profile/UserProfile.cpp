/*
 * Converts profiles between the service's JSON, a flat record and the nested UserProfile, and
 * writes the JSON form meant for the cache. Parsing goes through UserProfileData first, where the
 * id, nickname and authentication status are mandatory and throw FormatException, while the other
 * fields tolerate being missing. Alternative key names are tried in a fixed order. The cache
 * writer uses keys the parser knows, so its output can be parsed again, though without the
 * identity details it leaves out.
 */
#include "features/account/profile/UserProfile.h"

#include "features/account/realname/MaskIdCard.h"

#include "core/network/FieldReaders.h"
#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace mz {

namespace {

std::string userProfileUtf8(const QString& text) {
    return text.toStdString();
}

// Prints "null" for a missing value, so logs tell it from an empty string.
QString userProfileOrNull(const std::optional<QString>& text) {
    return text ? *text : QStringLiteral("null");
}

// Accepts a string or a number and always yields text; other JSON types give an empty string,
// which the caller rejects as a missing id.
QString idOf(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed();
    if (value.is_number())
        return coerceString(value).value_or(QString());
    return {};
}

// The first value that is a string with something besides blanks, trimmed.
std::optional<QString> firstNonBlankString(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const Json& value = jsonField(object, key);
        if (!value.is_string())
            continue;
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

// coerceString of the first key that gives something; an empty string counts as present.
std::optional<QString> firstCoerced(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (auto text = coerceString(jsonField(object, key)))
            return text;
    }
    return std::nullopt;
}

// Accepts whole numbers in several spellings: 1, 1.0 and " 1 " all give 1, while 1.5, "abc", true
// and 3 give nothing.
std::optional<int> authStatusOf(const Json& value) {
    std::optional<qint64> number;
    if (value.is_number_integer() || value.is_number_unsigned()) {
        number = value.get<qint64>();
    } else if (value.is_number_float()) {
        const double real = value.get<double>();
        // The bound keeps the cast below within the range of qint64, since converting a larger
        // double would be undefined behaviour.
        if (std::isfinite(real) && std::trunc(real) == real && std::abs(real) < 1e15)
            number = static_cast<qint64>(real);
    } else if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            number = parsed;
    }
    if (!number || *number < 0 || *number > 2)
        return std::nullopt;
    return static_cast<int>(*number);
}

// Used when the service sends no usable status name; 0 takes the default branch.
QString defaultStatusName(int status) {
    switch (status) {
    case 1:
        return QStringLiteral("已认证");
    case 2:
        return QStringLiteral("驳回");
    default:
        return QStringLiteral("未认证");
    }
}

// A missing value leaves its key out instead of writing an empty string, so it reads back as
// missing.
void putOptional(Json& json, const char* key, const std::optional<QString>& value) {
    if (value)
        json[key] = userProfileUtf8(*value);
}

} // namespace

QString UserProfile::toString() const {
    // The arg call with several strings replaces the markers in one pass, so a nickname that
    // itself contains "%3" is printed as it is. The phone is shown only as "***" or "null".
    return QStringLiteral("UserProfile(id: %1, nickname: %2, realNameStatus: %3, avatar: %4, bio: %5, location: %6, "
                          "phone: %7, userNo: %8, createdAt: %9)")
        .arg(id, nickname, realNameStatus.toString(), userProfileOrNull(avatar), userProfileOrNull(bio),
             userProfileOrNull(location), phone ? QStringLiteral("***") : QStringLiteral("null"),
             userProfileOrNull(userNo), userProfileOrNull(createdAt));
}

UserProfileData UserProfileData::fromProfile(const UserProfile& profile) {
    const RealNameStatus& s = profile.realNameStatus;
    // Filled by position, so the order must match the field declarations of UserProfileData. Many
    // neighbours share a type, and a swapped pair would still compile.
    return {profile.id,       profile.nickname, s.status,       s.statusName,     s.realName,     s.idCard,
            s.idCardFrontUrl, s.idCardBackUrl,  s.rejectReason, s.verifiedAt,     profile.avatar, profile.bio,
            profile.location, profile.phone,    profile.userNo, profile.createdAt};
}

// The inverse of fromProfile: a field added to one has to be added to the other, or it is lost on
// the way through the record.
UserProfile UserProfileData::toProfile() const {
    RealNameStatus status;
    status.status = authStatus;
    status.statusName = authStatusName;
    status.realName = realName;
    status.idCard = idCard;
    status.idCardFrontUrl = idCardFrontUrl;
    status.idCardBackUrl = idCardBackUrl;
    status.rejectReason = rejectReason;
    status.verifiedAt = verifiedAt;
    return {id, nickname, status, avatar, bio, location, phone, userNo, createdAt};
}

UserProfileData parseUserProfileData(const Json& object) {
    UserProfileData data;
    data.id = idOf(jsonField(object, "id"));
    if (data.id.isEmpty())
        throw FormatException(QStringLiteral("Profile id must be a non-blank string"));
    // A blank value does not stop the search: {"nickname": " ", "name": "Lin"} gives "Lin".
    const auto nickname = firstNonBlankString(object, {"nickname", "name", "username"});
    if (!nickname)
        throw FormatException(QStringLiteral("Profile nickname must be a non-blank string"));
    data.nickname = *nickname;
    const Json& authStatus = jsonField(object, "auth_status");
    // "status" is consulted only when "auth_status" is null. An invalid "auth_status", such as 5,
    // is an error even if "status" holds a good value.
    const auto status = authStatusOf(authStatus.is_null() ? jsonField(object, "status") : authStatus);
    if (!status)
        throw FormatException(QStringLiteral("Profile auth_status must be an integer from 0 to 2"));
    data.authStatus = *status;
    // With status 1 and a blank or missing name this becomes "已认证".
    data.authStatusName =
        firstNonBlankString(object, {"auth_status_name", "status_name"}).value_or(defaultStatusName(*status));
    data.realName = coerceStringOr(jsonField(object, "real_name"));
    data.idCard = coerceStringOr(jsonField(object, "id_card"));
    data.idCardFrontUrl = coerceStringOr(jsonField(object, "id_card_front_url"));
    data.idCardBackUrl = coerceStringOr(jsonField(object, "id_card_back_url"));
    data.rejectReason = coerceStringOr(jsonField(object, "reject_reason"));
    data.verifiedAt = coerceString(jsonField(object, "verified_at"));
    data.avatar = coerceString(jsonField(object, "avatar"));
    data.bio = firstCoerced(object, {"bio", "biography"});
    data.location = coerceString(jsonField(object, "location"));
    // Here an empty string ends the search, unlike for the nickname: {"phone": "",
    // "display_phone": "x"} gives an empty phone.
    data.phone = firstCoerced(object, {"phone", "display_phone"});
    data.userNo = firstCoerced(object, {"user_no", "user_number"});
    data.createdAt = firstCoerced(object, {"created_at", "registered_at", "joinedDate"});
    return data;
}

UserProfile parseUserProfile(const Json& object) {
    return parseUserProfileData(object).toProfile();
}

// Leaves out the real name, the id card number and the URLs of its two sides, so these never enter
// the cached JSON. A profile parsed from it keeps the status, its name and the reject reason.
Json writeUserProfileForCache(const UserProfile& profile) {
    const UserProfileData data = UserProfileData::fromProfile(profile);
    Json json = Json::object();
    json["id"] = userProfileUtf8(data.id);
    // The parser tries "nickname" first and then "name", so this key is found when the JSON is
    // read back.
    json["name"] = userProfileUtf8(data.nickname);
    json["auth_status"] = data.authStatus;
    json["auth_status_name"] = userProfileUtf8(data.authStatusName);
    json["reject_reason"] = userProfileUtf8(data.rejectReason);
    putOptional(json, "verified_at", data.verifiedAt);
    putOptional(json, "avatar", data.avatar);
    putOptional(json, "bio", data.bio);
    putOptional(json, "location", data.location);
    putOptional(json, "phone", data.phone);
    putOptional(json, "user_no", data.userNo);
    putOptional(json, "created_at", data.createdAt);
    return json;
}

QString AvatarFile::toString() const {
    // Reports only the number of bytes, never the image data; 2048 bytes print as "2048 bytes".
    return QStringLiteral("AvatarFile(path: %1, bytes: %2, name: %3)")
        .arg(userProfileOrNull(path),
             bytes ? QString::number(bytes->size()) + QStringLiteral(" bytes") : QStringLiteral("null"), name);
}

} // namespace mz
