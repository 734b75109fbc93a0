/*
 * Gives payment sources their text: resume is "resume" from memberName and
 * "PaymentDiagnosticSource.resume" from toString, which adds the prefix.
 */
#include "features/commerce/api/PendingPaymentRecovery.h"

namespace mz {

QString memberName(PaymentDiagnosticSource source) {
    switch (source) {
    case PaymentDiagnosticSource::checkout:
        return QStringLiteral("checkout");
    case PaymentDiagnosticSource::resume:
        return QStringLiteral("resume");
    case PaymentDiagnosticSource::startup:
        // Shares the final return, which also covers values outside the enum.
        break;
    }
    return QStringLiteral("startup");
}

QString toString(PaymentDiagnosticSource source) {
    return QStringLiteral("PaymentDiagnosticSource.") + memberName(source);
}

} // namespace mz
