/*
 * Turns the shared readiness of both agreements into one status text. A change of
 * agreementsReadyProvider and a retry both end in apply(), which reads the value afresh, re-arms
 * the automatic reload and signals only a changed status.
 */
#include "features/account/agreements/AgreementConsentModel.h"

#include "features/account/agreements/AgreementRepository.h"

#include "core/network/NetworkProviders.h"

#include <QPointer>

namespace mz {

AgreementConsentModel::AgreementConsentModel(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(&scope), m_agreements(new AgreementDialogPresenter(scope, this)) {
    m_subscription = scope.listen<AsyncValue<bool>>(
        agreementsReadyProvider, [this](const AsyncValue<bool>&, const AsyncValue<bool>&) { apply(); });
    // Sets the first status, so that it is not left empty after construction.
    apply();
}

AgreementConsentModel::~AgreementConsentModel() = default;

void AgreementConsentModel::apply() {
    const auto ready = m_scope->read(agreementsReadyProvider);
    // Data is tested first: a value holding data and an error stays "loaded".
    const QString status = ready.hasData()    ? QStringLiteral("loaded")
                           : ready.hasError() ? QStringLiteral("failed")
                                              : QStringLiteral("loading");
    QPointer<AgreementConsentModel> self(this);
    // Runs before the early return below, so the reload condition is updated even when the status
    // text stays the same.
    reloadWhenServiceReturns(m_reloadOnReturn, *m_scope, ready.hasError() && !ready.hasData(), [self] {
        if (self)
            self->retry();
    });
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void AgreementConsentModel::retry() {
    reloadAgreements(*m_scope);
    apply();
}

} // namespace mz
