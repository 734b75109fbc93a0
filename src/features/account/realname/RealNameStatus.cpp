/*
 * Turns the service's loosely typed JSON into a RealNameStatus and turns that back into masked
 * text for logs. Parsing reads every field through a coercing reader with a fallback, and the
 * status number passes through a whitelist first, so the rest of the program meets only the three
 * known values.
 */
#include "features/account/realname/RealNameStatus.h"

#include "features/account/realname/MaskIdCard.h"

#include "core/network/FieldReaders.h"

#include <nlohmann/json.hpp>

namespace mz {

QString RealNameStatus::toString() const {
    // The five strings go in through one multi-argument arg() call, which fills them in a single
    // pass: a reject reason containing "%6" is printed as it is and not replaced by verifiedAt.
    return QStringLiteral("RealNameStatus(status: %1, statusName: %2, realName: %3, idCard: %4, rejectReason: %5, "
                          "verifiedAt: %6)")
        .arg(status)
        .arg(statusName, maskRealName(realName), maskIdCardNumber(idCard), rejectReason,
             verifiedAt.value_or(QStringLiteral("null")));
}

namespace {
// Compared as read, before any narrowing: 4294967297 must not come out as 1.
int knownStatus(qint64 value) {
    switch (value) {
    case RealNameStatus::verified:
        return RealNameStatus::verified;
    case RealNameStatus::rejected:
        return RealNameStatus::rejected;
    default:
        return RealNameStatus::notVerified;
    }
}
} // namespace

RealNameStatus parseRealNameStatus(const Json& data) {
    RealNameStatus status;
    status.status = knownStatus(coerceIntOr(jsonField(data, "status"), RealNameStatus::notVerified));
    status.statusName = coerceStringOr(jsonField(data, "status_name"), QStringLiteral("未认证"));
    status.realName = coerceStringOr(jsonField(data, "real_name"));
    status.idCard = coerceStringOr(jsonField(data, "id_card"));
    status.idCardFrontUrl = coerceStringOr(jsonField(data, "id_card_front_url"));
    status.idCardBackUrl = coerceStringOr(jsonField(data, "id_card_back_url"));
    status.rejectReason = coerceStringOr(jsonField(data, "reject_reason"));
    // Has no default on purpose of the type: an absent time stays nullopt, which toString prints
    // as "null".
    status.verifiedAt = coerceString(jsonField(data, "verified_at"));
    return status;
}

} // namespace mz
