#pragma once

#include "features/account/signin/SmsLoginFormController.h"

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

// The window-level home of the login dialog: at most one is open, each opening with a fresh form. A LoginDialogLayer
// in the window shows `form` while it is set. Its answer is true only when the user signed in through it.
class LoginDialogHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One per root scope: loginDialogHostProvider")
    Q_PROPERTY(mz::SmsLoginFormController* form READ form NOTIFY formChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY formChanged)
    // Where the forms' toasts appear (the layer sets itself); none: the first window with a toast host.
    Q_PROPERTY(QObject* toastContext READ toastContext WRITE setToastContext NOTIFY toastContextChanged)

public:
    explicit LoginDialogHost(Scope& scope, QObject* parent = nullptr);
    ~LoginDialogHost() override;

    SmsLoginFormController* form() const { return m_form; }
    bool isOpen() const { return m_form != nullptr; }
    QObject* toastContext() const { return m_toastContext; }
    void setToastContext(QObject* context);

    // Opens the dialog (or joins the one already open) and answers when it closes.
    QCoro::Task<bool> show();
    // A tap on the barrier or Escape: closes without a value, which counts as false.
    Q_INVOKABLE void dismiss();
    // The sign-in gate for QML: calls `action` (a function without arguments) now when signed in, else after a
    // sign-in through the dialog.
    Q_INVOKABLE void requireLogin(const QJSValue& action);

signals:
    void formChanged();
    void toastContextChanged();

private:
    void finish(bool signedIn);

    Scope* m_scope;
    UiDispatcher* m_dispatcher;
    QPointer<SmsLoginFormController> m_form;
    QPointer<QObject> m_toastContext;
    SharedPromise<bool> m_result;
};

extern const Provider<std::shared_ptr<LoginDialogHost>> loginDialogHostProvider;

} // namespace mz
