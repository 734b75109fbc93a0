#pragma once

#include "features/account/agreements/AgreementConsentModel.h"
#include "features/account/api/AuthState.h"

#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"
#include "design/AppTextController.h"
#include "design/AppToastMessage.h"
#include "features/account/session/SendCodeCountdown.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mz {

// Presentations of the sign-in button; the login dialog uses `modal`.
enum class AuthButtonStyle { modal };
// "AuthButtonStyle.modal".
QString toString(AuthButtonStyle style);

namespace loginFields {
inline const QString mobile = QStringLiteral("mobile");
inline const QString code = QStringLiteral("code");
inline const QString invite = QStringLiteral("invite");
} // namespace loginFields

// The checks of the sign-in form, each on the trimmed value: none when valid, else the message shown under the
// input.
std::optional<QString> validateLoginPhone(const QString& value);
std::optional<QString> validateLoginCode(const QString& value);
std::optional<QString> validateLoginInvite(const QString& value);

// The form's own state: the messages under the inputs, the consent checkbox and the send-code countdown.
struct SmsLoginFormState {
    Q_GADGET
    Q_PROPERTY(QString mobileError READ mobileError CONSTANT)
    Q_PROPERTY(QString codeError READ codeError CONSTANT)
    Q_PROPERTY(QString inviteError READ inviteError CONSTANT)
    Q_PROPERTY(bool consentAccepted MEMBER consentAccepted)
    Q_PROPERTY(int countdown MEMBER countdown)

public:
    // By field key ("mobile", "code", "invite"); an absent key and a none value both mean no error.
    QMap<QString, std::optional<QString>> fieldErrors;
    bool consentAccepted = false;
    int countdown = 0;

    std::optional<QString> errorOf(const QString& key) const { return fieldErrors.value(key); }
    QString mobileError() const { return errorOf(loginFields::mobile).value_or(QString()); }
    QString codeError() const { return errorOf(loginFields::code).value_or(QString()); }
    QString inviteError() const { return errorOf(loginFields::invite).value_or(QString()); }

    bool operator==(const SmsLoginFormState&) const = default;
    QString toString() const;
};

// The SMS sign-in form inside the login dialog: phone, code with its send button and countdown, optional invite
// code, consent, and the sign-in button. Drives the authentication controller and follows its state. Lives as long
// as one opening of the dialog: a new opening gets a new form.
class SmsLoginFormController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the login dialog host")
    Q_PROPERTY(mz::SmsLoginFormState state READ state NOTIFY stateChanged)
    Q_PROPERTY(mz::AppTextController* phone READ phone CONSTANT)
    Q_PROPERTY(mz::AppTextController* code READ code CONSTANT)
    Q_PROPERTY(mz::AppTextController* invite READ invite CONSTANT)
    Q_PROPERTY(mz::AgreementConsentModel* consent READ consent CONSTANT)
    // The failure message of a signedOut state, shown above the inputs; empty when none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool codeButtonEnabled READ codeButtonEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString codeButtonLabel READ codeButtonLabel NOTIFY stateChanged)
    Q_PROPERTY(bool submitLoading READ submitLoading NOTIFY stateChanged)
    // Where the form's toasts appear (the dialog's window); none: the first window with a toast host.
    Q_PROPERTY(QObject* toastContext READ toastContext WRITE setToastContext NOTIFY toastContextChanged)

public:
    static constexpr int countdownSeconds = SendCodeCountdown::defaultSeconds;

    explicit SmsLoginFormController(Scope& scope, QObject* parent = nullptr);
    ~SmsLoginFormController() override;

    const SmsLoginFormState& state() const { return m_state; }
    const AuthState& authState() const { return m_auth; }
    AppTextController* phone() const { return m_phone; }
    AppTextController* code() const { return m_code; }
    AppTextController* invite() const { return m_invite; }
    AgreementConsentModel* consent() const { return m_consent; }
    QString errorMessage() const;
    bool codeButtonEnabled() const;
    QString codeButtonLabel() const;
    bool submitLoading() const { return m_auth.is(AuthState::Kind::checking); }
    QObject* toastContext() const { return m_toastContext; }
    void setToastContext(QObject* context);

    // The get-code button. The task ends when the request has been answered (tests await it).
    QCoro::Task<> sendCode();
    // The sign-in button, or "done" in the invite input.
    QCoro::Task<> submit();
    Q_INVOKABLE void pressSendCode();
    Q_INVOKABLE void pressSubmit();
    Q_INVOKABLE void setConsentAccepted(bool accepted);
    // An input of `key` changed: its message goes, and so does the controller's failure message.
    Q_INVOKABLE void editField(const QString& key);
    // The close button: the dialog closes with false.
    Q_INVOKABLE void close();

signals:
    void stateChanged();
    void toastContextChanged();
    // The view moves keyboard focus to the input of `key`.
    void focusRequested(const QString& key);
    // The view takes keyboard focus away from the form.
    void focusCleared();
    // The dialog closes with `signedIn`.
    void closeRequested(bool signedIn);

private:
    struct Flow;
    friend struct Flow;

    void setState(SmsLoginFormState state);
    void setFieldError(const QString& key, std::optional<QString> message);
    bool passesConsentCheck();
    void startCountdown();
    void countdownChanged(int seconds);
    void toast(AppFeedbackTone tone, const QString& message);

    Scope* m_scope;
    AppTextController* m_phone;
    AppTextController* m_code;
    AppTextController* m_invite;
    AgreementConsentModel* m_consent;
    Subscription m_authSubscription;
    SendCodeCountdown m_countdown;
    QPointer<QObject> m_toastContext;
    SmsLoginFormState m_state;
    AuthState m_auth;
};

} // namespace mz
