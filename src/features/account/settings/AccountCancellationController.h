#pragma once

#include "features/account/settings/AccountCancellationActions.h"

#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "design/AppTextController.h"
#include "features/account/session/SendCodeCountdown.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mz {

// The dialog's state; replaced whole on every change.
struct AccountCancellationState {
    Q_GADGET
    Q_PROPERTY(bool acknowledged MEMBER acknowledged)
    Q_PROPERTY(bool atCodeStep MEMBER atCodeStep)
    Q_PROPERTY(bool loadingPhone MEMBER loadingPhone)
    Q_PROPERTY(bool sendingCode MEMBER sendingCode)
    Q_PROPERTY(bool codeSent MEMBER codeSent)
    Q_PROPERTY(bool submitting MEMBER submitting)
    Q_PROPERTY(int countdown MEMBER countdown)
    Q_PROPERTY(QString phone READ phoneText CONSTANT)
    Q_PROPERTY(QString error READ errorText CONSTANT)

public:
    bool acknowledged = false;
    // false: the consequences step; true: the code step (there is no way back).
    bool atCodeStep = false;
    bool loadingPhone = false;
    bool sendingCode = false;
    // At least one code was sent; never cleared.
    bool codeSent = false;
    bool submitting = false;
    int countdown = 0;
    std::optional<QString> phone;
    std::optional<QString> error;

    QString phoneText() const { return phone.value_or(QString()); }
    QString errorText() const { return error.value_or(QString()); }

    bool operator==(const AccountCancellationState&) const = default;
    QString toString() const;
};

// An SMS code of 4 to 6 decimal digits, nothing else.
bool isAccountCancellationCode(const QString& code);

// The account-cancellation dialog: the consequences, which the user acknowledges; then an SMS code sent to the
// account's phone, after which the cancellation is final. Answers true once the account was cancelled.
class AccountCancellationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings page")
    Q_PROPERTY(mz::AccountCancellationState state READ state NOTIFY stateChanged)
    Q_PROPERTY(mz::AppTextController* code READ code CONSTANT)
    Q_PROPERTY(QStringList notes READ notes CONSTANT)
    Q_PROPERTY(bool continueEnabled READ continueEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY stateChanged)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY stateChanged)
    // The header's close button, Escape and back.
    Q_PROPERTY(bool closeEnabled READ closeEnabled NOTIFY stateChanged)
    // "取消": also not while the phone is being fetched.
    Q_PROPERTY(bool dismissEnabled READ dismissEnabled NOTIFY stateChanged)
    // The error shown on the code field (only the code-format message).
    Q_PROPERTY(QString codeFieldError READ codeFieldError NOTIFY stateChanged)
    // The error shown in the notice under the current step (every other message).
    Q_PROPERTY(QString noticeError READ noticeError NOTIFY stateChanged)
    Q_PROPERTY(bool closed READ isClosed NOTIFY closedChanged)

public:
    static constexpr int countdownSeconds = SendCodeCountdown::defaultSeconds;
    static QString codeFormatMessage() { return QStringLiteral("请输入 4-6 位数字验证码"); }
    static QString missingPhoneMessage() { return QStringLiteral("当前账号未获取到手机号"); }

    AccountCancellationController(AccountCancellationActions actions, TimerSource& timers, UiDispatcher& dispatcher,
                                  QObject* parent = nullptr);
    ~AccountCancellationController() override;

    const AccountCancellationState& state() const { return m_state; }
    AppTextController* code() const { return m_code; }
    // The four consequences, in order.
    static QStringList notes();
    bool continueEnabled() const { return m_state.acknowledged && !m_state.loadingPhone; }
    bool sendEnabled() const { return !m_state.sendingCode && !m_state.submitting && m_state.countdown == 0; }
    QString sendLabel() const;
    bool confirmEnabled() const { return m_state.codeSent && !m_state.submitting; }
    bool closeEnabled() const { return !m_state.submitting; }
    bool dismissEnabled() const { return !m_state.submitting && !m_state.loadingPhone; }
    QString codeFieldError() const;
    QString noticeError() const;
    bool isClosed() const { return m_closed; }

    // The dialog's answer: true when the account was cancelled, false from its own buttons, none from Escape or
    // back (or when it went away).
    QCoro::Task<std::optional<bool>> result();

    Q_INVOKABLE void setAcknowledged(bool acknowledged);
    // "继续注销": fetches the phone and moves to the code step.
    QCoro::Task<> continueToCodeStep();
    QCoro::Task<> sendCode();
    // "永久注销".
    QCoro::Task<> confirm();
    Q_INVOKABLE void pressContinue();
    Q_INVOKABLE void pressSendCode();
    Q_INVOKABLE void pressConfirm();
    // "取消": closes with false, not while submitting or fetching the phone.
    Q_INVOKABLE void cancel();
    // The header's close button: closes with false, not while submitting.
    Q_INVOKABLE void close();
    // Escape and back: closes without a value, not while submitting.
    Q_INVOKABLE void dismiss();

signals:
    void stateChanged();
    void closedChanged();

private:
    struct Flow;
    friend struct Flow;

    void setState(AccountCancellationState state);
    void codeEdited();
    void startCountdown();
    void countdownChanged(int seconds);
    void finish(std::optional<bool> answer);

    AccountCancellationActions m_actions;
    UiDispatcher* m_dispatcher;
    AppTextController* m_code;
    SendCodeCountdown m_countdown;
    AccountCancellationState m_state;
    bool m_closed = false;
    SharedPromise<std::optional<bool>> m_result;
};

} // namespace mz
