#pragma once

#include "core/scope/Scope.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

namespace mz {

using LoginGatedAction = std::function<QCoro::Task<>()>;

// Opens the login dialog of the scope's LoginDialogHost; true only when the user signed in through it.
QCoro::Task<bool> showLoginDialog(Scope& scope);

// The sign-in gate: runs `action` at once for a signed-in user, otherwise opens the login dialog and runs it only
// after a sign-in through it. True when the action ran (and finished). `context` is the screen asking: when it goes
// away while the dialog is open, nothing runs (none: no screen to outlive).
QCoro::Task<bool> requireLogin(Scope& scope, QObject* context, LoginGatedAction action);

} // namespace mz
