#pragma once

#include "features/account/realname/RealNameAuthNotifier.h"

#include "core/scope/Scope.h"
#include "design/AppTextController.h"
#include "design/DesignEnums.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace mz {

enum class RealNameAuthDialogMode { readonly, submit };
QString toString(RealNameAuthDialogMode mode);

// What the real-name dialog shows and does, by the notifier's state: loading, the error, the verified view or the
// form; the form's submission with its own checks and toasts. The dialog asks to close with true only after a
// submission that verified the account.
class RealNameAuthDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that opens the dialog")

    Q_PROPERTY(QString mode READ modeName CONSTANT)
    // "loading", "error", "verified" or "form".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // "✓ 已认证" when the loaded status is verified, else the status's own name.
    Q_PROPERTY(QString verifiedHeadline READ verifiedHeadline NOTIFY changed)
    Q_PROPERTY(bool verified READ isVerified NOTIFY changed)
    Q_PROPERTY(QString realNameLine READ realNameLine NOTIFY changed)
    Q_PROPERTY(QString idCardLine READ idCardLine NOTIFY changed)
    Q_PROPERTY(QString verifiedAtLine READ verifiedAtLine NOTIFY changed)
    Q_PROPERTY(QString rejectReasonLine READ rejectReasonLine NOTIFY changed)
    Q_PROPERTY(bool offersSubmit READ offersSubmit NOTIFY changed)
    Q_PROPERTY(bool submitting READ isSubmitting NOTIFY changed)
    Q_PROPERTY(mz::AppTextController* nameController READ nameController CONSTANT)
    Q_PROPERTY(mz::AppTextController* idCardController READ idCardController CONSTANT)
    // Where toasts are shown from (the dialog's content); set by the view.
    Q_PROPERTY(QObject* toastContext READ toastContext WRITE setToastContext NOTIFY toastContextChanged)

public:
    RealNameAuthDialogController(Scope& scope, RealNameAuthDialogMode mode, QObject* parent = nullptr);
    ~RealNameAuthDialogController() override;

    RealNameAuthDialogMode mode() const { return m_mode; }
    QString modeName() const;
    QString view() const;
    QString errorMessage() const;
    QString verifiedHeadline() const;
    bool isVerified() const;
    QString realNameLine() const;
    QString idCardLine() const;
    QString verifiedAtLine() const;
    QString rejectReasonLine() const;
    bool offersSubmit() const;
    bool isSubmitting() const { return m_submitting; }
    AppTextController* nameController() const { return m_name; }
    AppTextController* idCardController() const { return m_idCard; }
    QObject* toastContext() const { return m_toastContext; }
    void setToastContext(QObject* context);

    // After the dialog's first frame: loads the status unless it is loaded already.
    Q_INVOKABLE void firstFrameShown();
    Q_INVOKABLE void submit();
    // The dialog went away: nothing is applied afterwards.
    Q_INVOKABLE void dismissed();
    Q_INVOKABLE QString validateRealName(const QString& value) const;
    Q_INVOKABLE QString validateIdCardNumber(const QString& value) const;

    // The submission itself, for callers that wait for it.
    QCoro::Task<> submitNow();

signals:
    void changed();
    void toastContextChanged();
    // The dialog closes; `verified` is true only after a submission that verified the account.
    void closeRequested(bool verified);

private:
    struct Ops;
    friend struct Ops;

    std::optional<RealNameStatus> status() const;
    void toast(AppFeedbackTone tone, const QString& text);
    void setSubmitting(bool submitting);

    Scope* m_scope;
    RealNameAuthDialogMode m_mode;
    Subscription m_stateSubscription;
    LoadState<RealNameStatus> m_state;
    AppTextController* m_name;
    AppTextController* m_idCard;
    QPointer<QObject> m_toastContext;
    bool m_submitting = false;
    bool m_shown = true;
};

} // namespace mz
