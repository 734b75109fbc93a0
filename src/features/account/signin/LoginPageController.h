#pragma once

#include "core/scope/Scope.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace mz {

// The page of "/login": after its first frame it runs the sign-in gate once; a sign-in goes on to the "from"
// location, a closed or dismissed dialog goes to "/". With an empty "from" the router's redirect leaves the page.
class LoginPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the \"/login\" route")

public:
    explicit LoginPageController(Scope& scope, QObject* parent = nullptr);

    static QString waitingText() { return QStringLiteral("正在验证登录状态"); }

    // The page's first frame is on screen; only the first call does anything. The task ends with the gate.
    QCoro::Task<> start();
    Q_INVOKABLE void firstFrame();

private:
    struct Flow;
    Scope* m_scope;
    bool m_started = false;
};

} // namespace mz
