#pragma once

#include <QString>

#include <optional>

namespace mz {

// The two agreements the service publishes.
enum class AgreementCode {
    userAgreement,
    privacyPolicy,
};

// "AgreementCode.userAgreement".
QString toString(AgreementCode code);
// "user_agreement", "privacy_policy".
QString agreementWireCode(AgreementCode code);
// "用户协议", "隐私政策".
QString agreementDisplayTitle(AgreementCode code);
// The code whose wire text is `wire` (values tried in order), or none.
std::optional<AgreementCode> agreementCodeFromWire(const QString& wire);

} // namespace mz
