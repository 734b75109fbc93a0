/*
 * Checks the login form's input, asks the authentication controller for a code or a sign-in, and
 * reports the outcome through state, focus requests and toasts. The form's own state changes by
 * copying it, altering the copy and handing it to one setter that signals real differences; the
 * controller's state arrives through a subscription and is kept beside it. Both requests pass the
 * consent check before the input is looked at. After a successful sign-in the form asks to be
 * closed and then still shows its toasts, so its owner must not delete it at once.
 */
#include "features/account/signin/SmsLoginFormController.h"

#include "features/account/agreements/AgreementRepository.h"
#include "features/account/session/AuthController.h"

#include "core/async/Detached.h"
#include "core/scope/PlatformProviders.h"
#include "design/AppToastQueue.h"

#include <QRegularExpression>

#include <chrono>

namespace mz {

namespace {

// Anchors the pattern at both ends, so a valid part inside a longer text does not pass. Without
// the Unicode option \d matches just 0 to 9, which rules out full-width digits.
bool matchesWhole(const QString& pattern, const QString& value) {
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(value).hasMatch();
}

// Eleven digits: a 1, one of 3 to 9, then nine more. 12000000000 has the right length but fails on
// its second digit.
const QString phonePattern = QStringLiteral("1[3-9]\\d{9}");
const QString codePattern = QStringLiteral("\\d{6}");
// Four to 32 characters: "ab_1" passes, "abc" is too short.
const QString invitePattern = QStringLiteral("[A-Za-z0-9_-]{4,32}");

} // namespace

// A value outside the enumerators falls through the switch and gives an empty string.
QString toString(AuthButtonStyle style) {
    switch (style) {
    case AuthButtonStyle::modal:
        return QStringLiteral("AuthButtonStyle.modal");
    }
    return {};
}

std::optional<QString> validateLoginPhone(const QString& value) {
    const QString phone = value.trimmed();
    if (phone.isEmpty())
        return QStringLiteral("请输入手机号");
    if (!matchesWhole(phonePattern, phone))
        return QStringLiteral("手机号格式不正确");
    return std::nullopt;
}

std::optional<QString> validateLoginCode(const QString& value) {
    const QString code = value.trimmed();
    if (code.isEmpty())
        return QStringLiteral("请输入短信验证码");
    if (!matchesWhole(codePattern, code))
        return QStringLiteral("验证码格式不正确");
    return std::nullopt;
}

std::optional<QString> validateLoginInvite(const QString& value) {
    const QString invite = value.trimmed();
    // The invite code is optional, so blank input is valid, unlike in the two checks above.
    if (invite.isEmpty())
        return std::nullopt;
    if (!matchesWhole(invitePattern, invite))
        return QStringLiteral("邀请码格式不正确");
    return std::nullopt;
}

// Lists the entries present, in the map's key order. After a submit with valid input that is
// "code: none, invite: none, mobile: none"; before any check the braces are empty.
QString SmsLoginFormState::toString() const {
    QStringList errors;
    for (auto it = fieldErrors.begin(); it != fieldErrors.end(); ++it)
        errors << it.key() + QStringLiteral(": ") + it.value().value_or(QStringLiteral("none"));
    return QStringLiteral("SmsLoginFormState(fieldErrors: {%1}, consentAccepted: %2, countdown: %3)")
        .arg(errors.join(QStringLiteral(", ")), consentAccepted ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(countdown);
}

// The form's waits. Each holds the form by a guarded pointer and stops when the form went away meanwhile; the
// authentication controller is held for the duration of its call.
struct SmsLoginFormController::Flow {
    static QCoro::Task<> sendCode(QPointer<SmsLoginFormController> self) {
        if (!self->passesConsentCheck())
            co_return;
        const QString phone = self->m_phone->text().trimmed();
        if (const auto message = validateLoginPhone(phone)) {
            self->setFieldError(loginFields::mobile, message);
            emit self->focusRequested(loginFields::mobile);
            co_return;
        }
        // Stores a none value over an earlier message. It reads as no error, yet differs from an
        // absent key in the state comparison, so the first such call still signals a change.
        self->setFieldError(loginFields::mobile, std::nullopt);
        const auto controller = self->m_scope->read(authControllerProvider);
        const bool sent = co_await controller->sendSmsCode(phone);
        // The countdown starts after a successful send alone, so a failed request does not make
        // the user wait before trying again.
        if (!sent || !self)
            co_return;
        self->toast(AppFeedbackTone::success, QStringLiteral("验证码已发送"));
        self->startCountdown();
        // The next thing to type is the code.
        emit self->focusRequested(loginFields::code);
    }

    static QCoro::Task<> submit(QPointer<SmsLoginFormController> self) {
        if (!self->passesConsentCheck())
            co_return;
        const QString phone = self->m_phone->text().trimmed();
        const QString code = self->m_code->text().trimmed();
        const QString invite = self->m_invite->text().trimmed();
        SmsLoginFormState next = self->m_state;
        // Checks all three inputs before stopping, so every message shows at once. With an empty
        // phone and the code "12", both get a message and the focus goes to the phone.
        next.fieldErrors = {{loginFields::mobile, validateLoginPhone(phone)},
                            {loginFields::code, validateLoginCode(code)},
                            {loginFields::invite, validateLoginInvite(invite)}};
        self->setState(next);
        // The keys are spelled out in the order of the inputs; iterating the map would go code,
        // invite, mobile and focus the wrong one first.
        for (const QString& key : {loginFields::mobile, loginFields::code, loginFields::invite}) {
            if (next.errorOf(key)) {
                emit self->focusRequested(key);
                co_return;
            }
        }
        emit self->focusCleared();
        const auto controller = self->m_scope->read(authControllerProvider);
        const auto result = co_await controller->loginWithSms(phone, code, invite);
        // No result means the sign-in failed: the dialog stays open, and a failure text reaches
        // the view through m_auth and errorMessage().
        if (!result || !self)
            co_return;
        emit self->closeRequested(true);
        // The signal runs its receivers at once, and one of them may destroy the form.
        // LoginDialogHost uses deleteLater, which leaves it alive for the toasts below.
        if (!self)
            co_return;
        self->toast(AppFeedbackTone::success, QStringLiteral("登录成功"));
        // The sign-in has succeeded even with a warning, so this is an extra info toast after the
        // success one; blank text shows none.
        const QString warning = result->inviteWarning.value_or(QString()).trimmed();
        if (!warning.isEmpty())
            self->toast(AppFeedbackTone::info, warning);
    }
};

SmsLoginFormController::SmsLoginFormController(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(&scope), m_phone(new AppTextController(this)), m_code(new AppTextController(this)),
      m_invite(new AppTextController(this)), m_consent(new AgreementConsentModel(scope, this)),
      m_countdown(*scope.read(timerSourceProvider), [this](int seconds) { countdownChanged(seconds); }),
      m_auth(scope.read(authStateProvider)) {
    // The auth state is kept outside m_state, so it bypasses setState and signals on its own; the
    // button and error properties share that signal.
    m_authSubscription = scope.listen<AuthState>(authStateProvider, [this](const AuthState&, const AuthState& next) {
        m_auth = next;
        emit stateChanged();
    });
    connect(m_phone, &AppTextController::textChanged, this, [this] { editField(loginFields::mobile); });
    connect(m_code, &AppTextController::textChanged, this, [this] { editField(loginFields::code); });
    connect(m_invite, &AppTextController::textChanged, this, [this] { editField(loginFields::invite); });
}

SmsLoginFormController::~SmsLoginFormController() = default;

QString SmsLoginFormController::errorMessage() const {
    // A message is passed on from the signedOut state alone, so an old failure disappears as soon
    // as a new attempt changes the state.
    if (!m_auth.is(AuthState::Kind::signedOut))
        return {};
    return m_auth.message().value_or(QString());
}

bool SmsLoginFormController::codeButtonEnabled() const {
    // Two separate locks: the request under way, then the countdown after it. The button comes
    // back when neither holds.
    return !m_auth.is(AuthState::Kind::sendingCode) && m_state.countdown == 0;
}

QString SmsLoginFormController::codeButtonLabel() const {
    // A countdown of 42 reads "42s"; at 0 the normal label returns.
    if (m_state.countdown <= 0)
        return QStringLiteral("获取验证码");
    return QString::number(m_state.countdown) + QLatin1Char('s');
}

void SmsLoginFormController::setToastContext(QObject* context) {
    if (m_toastContext == context)
        return;
    m_toastContext = context;
    emit toastContextChanged();
}

QCoro::Task<> SmsLoginFormController::sendCode() {
    return Flow::sendCode(this);
}

QCoro::Task<> SmsLoginFormController::submit() {
    return Flow::submit(this);
}

void SmsLoginFormController::pressSendCode() {
    runDetached(QStringLiteral("SmsLoginForm.sendCode"), sendCode());
}

void SmsLoginFormController::pressSubmit() {
    runDetached(QStringLiteral("SmsLoginForm.submit"), submit());
}

void SmsLoginFormController::setConsentAccepted(bool accepted) {
    if (m_state.consentAccepted == accepted)
        return;
    SmsLoginFormState next = m_state;
    next.consentAccepted = accepted;
    setState(next);
}

void SmsLoginFormController::editField(const QString& key) {
    if (!m_state.errorOf(key))
        return;
    SmsLoginFormState next = m_state;
    // An absent key reads as no error, so removing the entry is enough, and the other inputs keep
    // their messages.
    next.fieldErrors.remove(key);
    setState(next);
    m_scope->read(authControllerProvider)->clearFailureMessage();
}

void SmsLoginFormController::close() {
    emit closeRequested(false);
}

// The single place that writes m_state. Equal states are dropped, so the view hears nothing when a
// check leaves everything as it was.
void SmsLoginFormController::setState(SmsLoginFormState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void SmsLoginFormController::setFieldError(const QString& key, std::optional<QString> message) {
    SmsLoginFormState next = m_state;
    next.fieldErrors.insert(key, std::move(message));
    setState(next);
}

// Shared gate of sendCode and submit. Loaded agreements are tested first, so a ticked box does not
// count while the texts are unavailable; each refusal shows its own toast and leaves the inputs
// unchecked.
bool SmsLoginFormController::passesConsentCheck() {
    if (!m_scope->read(agreementsReadyProvider).hasData()) {
        toast(AppFeedbackTone::error, QStringLiteral("请先加载并阅读用户协议和隐私政策"));
        return false;
    }
    if (!m_state.consentAccepted) {
        toast(AppFeedbackTone::info, QStringLiteral("请先阅读并同意用户协议和隐私政策"));
        return false;
    }
    return true;
}

// Called by m_countdown with the seconds left. Going through setState makes each new value refresh
// the button's label, and 0 enables it again.
void SmsLoginFormController::countdownChanged(int seconds) {
    SmsLoginFormState next = m_state;
    next.countdown = seconds;
    setState(next);
}

void SmsLoginFormController::startCountdown() {
    m_countdown.start();
}

void SmsLoginFormController::toast(AppFeedbackTone tone, const QString& message) {
    const auto presenter = m_scope->read(appToastPresenterProvider);
    // The context is a guarded pointer, so a destroyed window reaches the presenter as null and
    // not as a dangling address.
    presenter(m_toastContext.data(), AppToastMessage{tone, message});
}

} // namespace mz
