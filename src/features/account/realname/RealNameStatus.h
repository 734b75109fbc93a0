#pragma once

#include "core/result/JsonFwd.h"

#include <QString>

#include <optional>

namespace mz {

// The signed-in user's real-name verification as the service reports it: 0 not verified, 1 verified, 2 rejected
// (any other value counts as 0). The profile reply carries a copy of it.
struct RealNameStatus {
    static constexpr int notVerified = 0;
    static constexpr int verified = 1;
    static constexpr int rejected = 2;

    int status = notVerified;
    QString statusName = QStringLiteral("未认证");
    QString realName;
    QString idCard;
    QString idCardFrontUrl;
    QString idCardBackUrl;
    QString rejectReason;
    std::optional<QString> verifiedAt;

    bool isVerified() const { return status == verified; }
    bool isRejected() const { return status == rejected; }

    bool operator==(const RealNameStatus&) const = default;
    // The name and the ID number are masked and the photo URLs left out: this text ends up in logs and test output.
    QString toString() const;
};

// Reads the "data" object of the status and submit replies leniently: a missing or unreadable field takes its
// default, so reading never fails.
RealNameStatus parseRealNameStatus(const Json& data);

} // namespace mz
