#include "features/commerce/api/PendingPaymentRecovery.h"

namespace mz {

namespace {
class IdlePendingPaymentRecovery final : public PendingPaymentRecovery {
public:
    QCoro::Task<> runPendingPaymentRecovery(SessionIdentity, PaymentDiagnosticSource, std::function<bool()>) override {
        co_return;
    }
};
} // namespace

QString memberName(PaymentDiagnosticSource source) {
    switch (source) {
    case PaymentDiagnosticSource::checkout:
        return QStringLiteral("checkout");
    case PaymentDiagnosticSource::resume:
        return QStringLiteral("resume");
    case PaymentDiagnosticSource::startup:
        break;
    }
    return QStringLiteral("startup");
}

QString toString(PaymentDiagnosticSource source) { return QStringLiteral("PaymentDiagnosticSource.") + memberName(source); }

const Provider<std::shared_ptr<PendingPaymentRecovery>> pendingPaymentRecoveryProvider{
    "pendingPaymentRecoveryProvider",
    [](Ref&) -> std::shared_ptr<PendingPaymentRecovery> { return std::make_shared<IdlePendingPaymentRecovery>(); }};

} // namespace mz
