/*
 * Maps each agreement code to its texts, and wire text back to a code. The reverse lookup keeps no
 * table of its own: it compares against agreementWireCode, so both directions share one spelling.
 * Text that matches neither code gives nullopt.
 */
#include "features/account/agreements/AgreementCode.h"

namespace mz {

QString toString(AgreementCode code) {
    switch (code) {
    case AgreementCode::userAgreement:
        return QStringLiteral("AgreementCode.userAgreement");
    case AgreementCode::privacyPolicy:
        return QStringLiteral("AgreementCode.privacyPolicy");
    }
    return {};
}

QString agreementWireCode(AgreementCode code) {
    switch (code) {
    case AgreementCode::userAgreement:
        return QStringLiteral("user_agreement");
    case AgreementCode::privacyPolicy:
        return QStringLiteral("privacy_policy");
    }
    return {};
}

QString agreementDisplayTitle(AgreementCode code) {
    switch (code) {
    case AgreementCode::userAgreement:
        return QStringLiteral("用户协议");
    case AgreementCode::privacyPolicy:
        return QStringLiteral("隐私政策");
    }
    return {};
}

std::optional<AgreementCode> agreementCodeFromWire(const QString& wire) {
    // A new enum value must join this list as well, or its wire text is never recognised.
    for (AgreementCode code : {AgreementCode::userAgreement, AgreementCode::privacyPolicy}) {
        if (agreementWireCode(code) == wire)
            return code;
    }
    return std::nullopt;
}

} // namespace mz
