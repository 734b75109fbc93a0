#pragma once

#include "features/account/agreements/AgreementCode.h"

#include "core/result/JsonFwd.h"

#include <QString>

namespace mz {

// One agreement's metadata; the dates are kept as the texts the service sends.
struct AgreementDetail {
    AgreementCode code = AgreementCode::userAgreement;
    QString name;
    QString version;
    QString effectiveAt;
    QString changeNote;
    QString updatedAt;

    bool operator==(const AgreementDetail&) const = default;
    QString toString() const;
};

// An agreement with its HTML body.
struct AgreementDocument {
    AgreementDetail detail;
    QString content;

    bool operator==(const AgreementDocument&) const = default;
    QString toString() const;
};

// Parses the "data" object of an agreement reply for the requested code. Throws InvalidResponseFailure with a
// message naming the offending field.
AgreementDocument parseAgreementDocument(const Json& data, AgreementCode requested);

} // namespace mz
