#pragma once

#include "features/account/realname/RealNameStatus.h"

#include "core/result/JsonFwd.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mz {

// The signed-in user's profile; `id` always equals the user id of the account it was loaded for.
struct UserProfile {
    QString id;
    QString nickname;
    RealNameStatus realNameStatus;
    std::optional<QString> avatar;
    std::optional<QString> bio;
    std::optional<QString> location;
    std::optional<QString> phone;
    std::optional<QString> userNo;
    std::optional<QString> createdAt;

    bool operator==(const UserProfile&) const = default;
    // Personal data is masked: this text ends up in logs and test output.
    QString toString() const;
};

// The flat transfer form of a profile, field for field what the service sends.
struct UserProfileData {
    QString id;
    QString nickname;
    int authStatus = 0;
    QString authStatusName;
    QString realName;
    QString idCard;
    QString idCardFrontUrl;
    QString idCardBackUrl;
    QString rejectReason;
    std::optional<QString> verifiedAt;
    std::optional<QString> avatar;
    std::optional<QString> bio;
    std::optional<QString> location;
    std::optional<QString> phone;
    std::optional<QString> userNo;
    std::optional<QString> createdAt;

    bool operator==(const UserProfileData&) const = default;

    static UserProfileData fromProfile(const UserProfile& profile);
    UserProfile toProfile() const;
};

// Reads a profile object (the profile reply's "data", or the "profile" of a cache record). Throws FormatException
// "Profile id must be a non-blank string", "Profile nickname must be a non-blank string" or "Profile auth_status
// must be an integer from 0 to 2".
UserProfileData parseUserProfileData(const Json& object);
UserProfile parseUserProfile(const Json& object);

// The profile object of a cache record. The real name, the ID number and the ID-photo URLs are never written:
// the cache is plain text on disk, and the real-name status endpoint gives them again when they are needed.
Json writeUserProfileForCache(const UserProfile& profile);

// The file the user picked as the new avatar: a path on disk (never a "data:" URL) or the bytes, and the file's
// name with its extension.
struct AvatarFile {
    std::optional<QString> path;
    std::optional<QByteArray> bytes;
    QString name;

    bool operator==(const AvatarFile&) const = default;
    QString toString() const;
};

} // namespace mz
