/*
 * Runs the cancellation dialog as a small state machine: fetch the phone, send a code, submit the
 * code, then answer once. Each step copies the state, marks itself busy, waits for the service and
 * then applies the outcome to a fresh copy, because other events may have changed the state
 * meanwhile. The busy flags keep a step from running twice and decide which buttons work. All ways
 * out end in finish(), which closes the dialog and completes the promise behind result(); a dialog
 * destroyed while open answers with no value.
 */
#include "features/account/settings/AccountCancellationController.h"

#include "features/account/session/FailureMessage.h"

#include "core/async/Detached.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

#include <chrono>

namespace mz {

namespace {

// The future is a parameter, so the waiting task owns it and does not need the controller to stay
// alive.
QCoro::Task<std::optional<bool>> awaitAnswer(SharedFuture<std::optional<bool>> answer) {
    co_return co_await answer;
}

// What the code field accepts: digits only, at most six.
QString codeInput(const QString& text) {
    // "12a 34567" becomes "1234567" and is then cut to "123456".
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits.left(6);
}

} // namespace

QString AccountCancellationState::toString() const {
    auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("AccountCancellationState(acknowledged: %1, atCodeStep: %2, loadingPhone: %3, "
                          "sendingCode: %4, codeSent: %5, submitting: %6, countdown: %7, phone: %8, error: %9)")
        .arg(flag(acknowledged), flag(atCodeStep), flag(loadingPhone), flag(sendingCode), flag(codeSent),
             flag(submitting))
        .arg(countdown)
        // The phone is personal data: only whether it is known.
        .arg(phone ? QStringLiteral("***") : QStringLiteral("none"), error.value_or(QStringLiteral("none")));
}

bool isAccountCancellationCode(const QString& code) {
    // The $ also matches before a final line break, so "1234\n" passes the pattern and is turned
    // down by the comparison with codeInput().
    static const QRegularExpression pattern(QStringLiteral("^\\d{4,6}$"));
    // \d would also take other scripts' digits; the service wants ASCII ones.
    return pattern.match(code).hasMatch() && codeInput(code) == code;
}

// The dialog's waits: each holds the dialog by a guarded pointer and changes nothing once it has gone away.
struct AccountCancellationController::Flow {
    static QCoro::Task<> continueToCodeStep(QPointer<AccountCancellationController> self) {
        // The task runs at once up to its first wait, so self needs no null check until after
        // that.
        if (self->m_state.loadingPhone || self->m_state.atCodeStep || self->m_closed)
            co_return;
        AccountCancellationState next = self->m_state;
        next.loadingPhone = true;
        next.error.reset();
        self->setState(next);
        // A local copy of the function lives as long as this task, while m_actions goes away with
        // the dialog.
        const auto getPhone = self->m_actions.getAccountCancellationPhone;
        const Result<QString> phone = co_await getPhone();
        if (!self || self->m_closed)
            co_return;
        next = self->m_state;
        next.loadingPhone = false;
        if (phone.isFailure()) {
            next.error = phone.failure().userMessage();
        } else if (phone.value().isEmpty()) {
            // A successful answer without a phone keeps the user on the first step, since no code
            // could be sent.
            next.error = missingPhoneMessage();
        } else {
            // Set together with atCodeStep, so the code step always has a phone.
            next.phone = phone.value();
            next.atCodeStep = true;
        }
        self->setState(next);
    }

    static QCoro::Task<> sendCode(QPointer<AccountCancellationController> self) {
        const AccountCancellationState& state = self->m_state;
        // A running countdown blocks another send even when this is called directly and not
        // through the button.
        if (!state.atCodeStep || state.sendingCode || state.submitting || state.countdown > 0 || self->m_closed)
            co_return;
        AccountCancellationState next = state;
        next.sendingCode = true;
        next.error.reset();
        self->setState(next);
        const auto send = self->m_actions.sendAccountCancellationCode;
        const Result<void> sent = co_await send(next.phoneText());
        if (!self || self->m_closed)
            co_return;
        // Start from the live state again: confirm() may have set submitting during the wait, and
        // the older copy would clear it.
        next = self->m_state;
        next.sendingCode = false;
        if (sent.isFailure()) {
            // No countdown starts after a failure, so the user can try again at once.
            next.error = shownFailureMessage(sent.failure());
            self->setState(next);
            co_return;
        }
        // Stored before the countdown starts, because each tick copies the current state. It also
        // unlocks the confirm button.
        next.codeSent = true;
        self->setState(next);
        self->startCountdown();
    }

    static QCoro::Task<> confirm(QPointer<AccountCancellationController> self) {
        if (!self->m_state.atCodeStep || self->m_state.submitting || self->m_closed)
            co_return;
        const QString code = self->m_code->text().trimmed();
        AccountCancellationState next = self->m_state;
        // A malformed code never reaches the service; its message is the one shown on the field.
        if (!isAccountCancellationCode(code)) {
            next.error = codeFormatMessage();
            self->setState(next);
            co_return;
        }
        next.submitting = true;
        next.error.reset();
        self->setState(next);
        const auto cancelAccount = self->m_actions.cancelAccount;
        const Result<void> cancelled = co_await cancelAccount(code);
        if (!self || self->m_closed)
            co_return;
        // The service cancelled the account also when the local sign-out held for this process only (the stored
        // session could not be removed): the account is gone and the user is signed out, so it ends the same way.
        if (cancelled.isSuccess() || cancelled.failure().is<SessionRevocationFailure>()) {
            // Submitting stays set until the dialog is gone.
            self->finish(true);
            // The waiter may delete the dialog once it has its answer, so nothing touches self
            // after finish().
            co_return;
        }
        // The countdown keeps ticking during the wait: if it went from 42 to 40, the fresh copy
        // keeps 40.
        next = self->m_state;
        next.submitting = false;
        next.error = shownFailureMessage(cancelled.failure());
        self->setState(next);
    }
};

AccountCancellationController::AccountCancellationController(AccountCancellationActions actions, TimerSource& timers,
                                                             UiDispatcher& dispatcher, QObject* parent)
    : QObject(parent), m_actions(std::move(actions)), m_dispatcher(&dispatcher), m_code(new AppTextController(this)),
      m_countdown(timers, [this](int seconds) { countdownChanged(seconds); }) {
    // Changes made by code pass through codeEdited() too, not just typing.
    connect(m_code, &AppTextController::textChanged, this, &AccountCancellationController::codeEdited);
}

AccountCancellationController::~AccountCancellationController() {
    // finish() has already answered when m_closed is set.
    if (!m_closed) {
        // A caller still waiting hears "no value", later and outside this destructor.
        m_result.completeLater(*m_dispatcher, std::nullopt);
    }
}

QStringList AccountCancellationController::notes() {
    return {
        QStringLiteral("剩余积分和有效套餐将在最终注销时直接作废，不退款。"),
        QStringLiteral("公开作品继续保留展示，但作者信息会匿名化；非公开作品、草稿、工作台项目和未公开素材将删除。"),
        QStringLiteral("历史订单、发票、佣金和客服记录会脱敏保留，用于财务、审计和合规追溯。"),
        QStringLiteral("注销完成后手机号释放，可重新注册；重新注册时使用原 UID，但历史数据不恢复。"),
    };
}

QString AccountCancellationController::sendLabel() const {
    // A countdown of 59 gives "59秒后重发"; at 0 the plain send label returns.
    if (m_state.countdown < 1)
        return QStringLiteral("发送验证码");
    return QStringLiteral("%1秒后重发").arg(m_state.countdown);
}

QString AccountCancellationController::codeFieldError() const {
    // The message text itself decides where an error appears: this one goes to the field, any
    // other to noticeError(). Without an error both are empty.
    return m_state.error == codeFormatMessage() ? *m_state.error : QString();
}

QString AccountCancellationController::noticeError() const {
    return m_state.error && *m_state.error != codeFormatMessage() ? *m_state.error : QString();
}

QCoro::Task<std::optional<bool>> AccountCancellationController::result() {
    return awaitAnswer(m_result.future());
}

void AccountCancellationController::setAcknowledged(bool acknowledged) {
    // The choice is locked while the phone is being fetched for it.
    if (m_state.loadingPhone || m_closed)
        return;
    AccountCancellationState next = m_state;
    next.acknowledged = acknowledged;
    next.error.reset();
    setState(next);
}

QCoro::Task<> AccountCancellationController::continueToCodeStep() {
    return Flow::continueToCodeStep(this);
}

QCoro::Task<> AccountCancellationController::sendCode() {
    return Flow::sendCode(this);
}

QCoro::Task<> AccountCancellationController::confirm() {
    return Flow::confirm(this);
}

void AccountCancellationController::pressContinue() {
    // The acknowledgement is checked here; continueToCodeStep() does not look at it.
    if (continueEnabled())
        runDetached(QStringLiteral("AccountCancellationDialog.continue"), continueToCodeStep());
}

void AccountCancellationController::pressSendCode() {
    // Needs no check of its own, as sendCode() repeats the conditions of sendEnabled() and adds
    // the step.
    runDetached(QStringLiteral("AccountCancellationDialog.sendCode"), sendCode());
}

void AccountCancellationController::pressConfirm() {
    // confirmEnabled() adds the condition that a code was sent.
    if (confirmEnabled())
        runDetached(QStringLiteral("AccountCancellationDialog.confirm"), confirm());
}

void AccountCancellationController::cancel() {
    // dismissEnabled() governs this button, not dismiss(), which may also close the dialog while
    // the phone is loading.
    if (dismissEnabled())
        finish(false);
}

void AccountCancellationController::close() {
    if (closeEnabled())
        finish(false);
}

void AccountCancellationController::dismiss() {
    // While the cancellation is being submitted its outcome is unknown, so no answer can be given
    // yet.
    if (m_state.submitting)
        return;
    finish(std::nullopt);
}

void AccountCancellationController::setState(AccountCancellationState state) {
    // An equal state sends no signal, so bindings are not evaluated again for nothing.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void AccountCancellationController::codeEdited() {
    const QString accepted = codeInput(m_code->text());
    if (accepted != m_code->text()) {
        // Re-enters with the accepted text.
        m_code->setText(accepted);
        // The nested run has already done the error check below.
        return;
    }
    // Editing clears only the format message; a failure reported by the service stays until the
    // next action.
    if (m_state.error == codeFormatMessage()) {
        AccountCancellationState next = m_state;
        next.error.reset();
        setState(next);
    }
}

void AccountCancellationController::countdownChanged(int seconds) {
    // A late tick must not change a closed dialog.
    if (m_closed)
        return;
    AccountCancellationState next = m_state;
    next.countdown = seconds;
    setState(next);
}

void AccountCancellationController::startCountdown() {
    m_countdown.start();
}

void AccountCancellationController::finish(std::optional<bool> answer) {
    // The first answer wins; later ones are ignored.
    if (m_closed)
        return;
    // Set before anything is stopped or announced, so a tick or a slot that calls back in finds
    // the dialog closed.
    m_closed = true;
    m_countdown.stop();
    emit closedChanged();
    // Completing can resume a waiter that deletes this object, so it goes through a copy that
    // shares the promise's state.
    auto pending = m_result;
    pending.complete(answer);
}

} // namespace mz
