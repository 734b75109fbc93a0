/*
 * Keeps at most one agreement dialog model and a promise that completes when it closes. show()
 * first closes the dialog before it, which releases the earlier waiter, then makes a new model and
 * promise. open() does the same for QML without waiting.
 */
#include "features/account/agreements/AgreementDialogPresenter.h"

#include "core/async/Detached.h"
#include "core/scope/PlatformProviders.h"

#include <QCoreApplication>

namespace mz {

namespace {
// Owns its copy of the future, so waiting needs nothing from the presenter.
QCoro::Task<> awaitClosed(SharedFuture<void> closed) {
    co_await closed;
}
} // namespace

AgreementDialogPresenter::AgreementDialogPresenter(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(&scope), m_dispatcher(scope.read(uiDispatcherProvider)) {}

AgreementDialogPresenter::~AgreementDialogPresenter() {
    // Whoever waits resumes later, outside this destructor.
    m_closed.completeLater(*m_dispatcher);
}

QCoro::Task<> AgreementDialogPresenter::show(AgreementCode code) {
    closed();
    m_closed = SharedPromise<void>();
    m_dialog = new AgreementDetailModel(*m_scope, code, this);
    emit dialogChanged();
    return awaitClosed(m_closed.future());
}

void AgreementDialogPresenter::open(const QString& wireCode) {
    if (const auto code = agreementCodeFromWire(wireCode))
        runDetached(QStringLiteral("AgreementDialogPresenter.open"), show(*code));
}

void AgreementDialogPresenter::closed() {
    if (!m_dialog)
        return;
    m_dialog->deleteLater();
    m_dialog = nullptr;
    emit dialogChanged();
    // Completed through a copy, after m_dialog is cleared: a waiter resumed here could call
    // show(), which replaces m_closed.
    auto pending = m_closed;
    pending.complete();
}

} // namespace mz
