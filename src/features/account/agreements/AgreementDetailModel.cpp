/*
 * Derives the title, status and HTML body of one agreement from its shared provider value. The
 * subscription and retry() both lead to apply(), which computes all three afresh, updates the
 * automatic reload and then stores them together. One signal covers the three fields.
 */
#include "features/account/agreements/AgreementDetailModel.h"

#include "features/account/agreements/AgreementRepository.h"

#include "core/network/NetworkProviders.h"

#include <QPointer>

namespace mz {

AgreementDetailModel::AgreementDetailModel(Scope& scope, AgreementCode code, QObject* parent)
    : QObject(parent), m_scope(&scope), m_code(code) {
    m_subscription = scope.listen<AsyncValue<AgreementDocument>>(
        agreementDetailProvider(code),
        [this](const AsyncValue<AgreementDocument>&, const AsyncValue<AgreementDocument>&) { apply(); });
    apply();
}

AgreementDetailModel::~AgreementDetailModel() = default;

void AgreementDetailModel::apply() {
    const auto value = m_scope->read(agreementDetailProvider(m_code));
    QString title = agreementDisplayTitle(m_code);
    QString status = QStringLiteral("loading");
    QString html;
    if (value.hasData()) {
        // Name "Terms" with version "1.2" gives the title "Terms 1.2"; until there is data the
        // display title stands in.
        title = value.value->detail.name + QLatin1Char(' ') + value.value->detail.version;
        status = QStringLiteral("loaded");
        html = value.value->content;
    } else if (value.hasError()) {
        status = QStringLiteral("failed");
    }
    // The reload callback could outlive this model, so it holds a guarded pointer instead of
    // `this`.
    QPointer<AgreementDetailModel> self(this);
    reloadWhenServiceReturns(m_reloadOnReturn, *m_scope, value.hasError() && !value.hasData(), [self] {
        if (self)
            self->retry();
    });
    if (title == m_title && status == m_status && html == m_html)
        return;
    m_title = title;
    m_status = status;
    m_html = html;
    emit stateChanged();
}

void AgreementDetailModel::retry() {
    // Drops this code's document only; the other agreement keeps its value.
    m_scope->invalidate(agreementDetailProvider(m_code));
    apply();
}

} // namespace mz
