/*
 * Keeps the login dialog's form and the promise its callers wait on. The two live together:
 * opening creates both, and closing drops the form first and then completes the promise, so a set
 * form means an answer is still owed. The form's close signal and a dismissal end in the same
 * closing step.
 */
#include "features/account/signin/LoginDialogHost.h"

#include "features/account/api/RequireLogin.h"

#include "core/async/Detached.h"
#include "core/scope/PlatformProviders.h"

#include <QCoreApplication>

namespace mz {

namespace {

QCoro::Task<bool> loginDialogHostAwaitAnswer(SharedFuture<bool> answer) {
    co_return co_await answer;
}

// Takes the function by value so the frame keeps it. It waits for nothing and is a coroutine just
// to give the gate a task; a value that is not callable is ignored.
QCoro::Task<> callJs(QJSValue action) {
    if (action.isCallable())
        action.call();
    co_return;
}

} // namespace

LoginDialogHost::LoginDialogHost(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(&scope), m_dispatcher(scope.read(uiDispatcherProvider)) {}

LoginDialogHost::~LoginDialogHost() {
    // A caller still waiting hears false, later and outside this destructor.
    if (m_form)
        m_result.completeLater(*m_dispatcher, false);
}

void LoginDialogHost::setToastContext(QObject* context) {
    if (m_toastContext == context)
        return;
    m_toastContext = context;
    if (m_form)
        m_form->setToastContext(context);
    emit toastContextChanged();
}

QCoro::Task<bool> LoginDialogHost::show() {
    // Callers that arrive while the form is open skip this and share its promise, so one sign-in
    // answers them all with the same value.
    if (!m_form) {
        m_result = SharedPromise<bool>();
        m_form = new SmsLoginFormController(*m_scope, this);
        m_form->setToastContext(m_toastContext);
        connect(m_form, &SmsLoginFormController::closeRequested, this, &LoginDialogHost::finish);
        emit formChanged();
    }
    return loginDialogHostAwaitAnswer(m_result.future());
}

void LoginDialogHost::dismiss() {
    finish(false);
}

void LoginDialogHost::requireLogin(const QJSValue& action) {
    auto run = [action]() { return callJs(action); };
    runDetached(QStringLiteral("LoginDialogHost.requireLogin"), mz::requireLogin(*m_scope, this, run));
}

void LoginDialogHost::finish(bool signedIn) {
    // Makes closing idempotent: a dismissal after the form has already closed finds no form and
    // cannot answer twice.
    if (!m_form)
        return;
    // The form still runs the rest of its submit (the toasts) after this; it goes with the next event loop turn.
    m_form->deleteLater();
    m_form = nullptr;
    emit formChanged();
    // By now m_form is null, so a caller that reacts by calling show() opens a new form and
    // replaces m_result; the copy keeps this promise intact meanwhile.
    auto pending = m_result;
    pending.complete(signedIn);
}

const Provider<std::shared_ptr<LoginDialogHost>> loginDialogHostProvider{
    "loginDialogHostProvider", [](Ref& ref) { return std::make_shared<LoginDialogHost>(ref.scope()); }};

} // namespace mz
