/*
 * Runs the home page's two creation actions one at a time behind the login gate and holds the
 * page's feed view model. Both invokables go through begin, which either refuses or marks the
 * controller as running and starts run detached; run awaits the gate, clears the mark and passes
 * on an error. The coroutine refers to the controller and the dialog item through QPointer, since
 * both may be destroyed while it waits.
 */
#include "HomePageController.h"

#include "core/async/Detached.h"
#include "core/config/CapabilityGate.h"
#include "features/account/api/RequireLogin.h"
#include "features/workbench/script/api/ScriptHomeEntries.h"

namespace mz {

HomePageController::HomePageController(Scope& scope, QObject* parent)
    : QObject(parent), m_scope(scope),
      m_creationActionsShown(scope.read(capabilityGateProvider).isEnabled(AppCapabilityId::workbench)),
      m_feed(new HomeFeedViewModel(scope, this)) {}

HomePageController::~HomePageController() = default;

void HomePageController::startCreation() {
    begin(Action::startCreation);
}

void HomePageController::uploadScript(QQuickItem* dialogContext) {
    begin(Action::uploadScript, dialogContext);
}

void HomePageController::begin(Action action, QQuickItem* dialogContext) {
    // Without the workbench neither action exists; a second tap while one runs would only open a second dialog.
    if (!m_creationActionsShown || m_running || m_scope.isDisposed())
        return;
    // Set before the coroutine starts, since run may finish without suspending and its reset must
    // come last.
    setRunning(true);
    const QString label =
        action == Action::startCreation ? QStringLiteral("home.start_creation") : QStringLiteral("home.upload_script");
    runDetached(label, run(this, &m_scope, action, dialogContext));
}

QCoro::Task<> HomePageController::run(QPointer<HomePageController> self, Scope* scope, Action action,
                                      QPointer<QQuickItem> dialogContext) {
    LoginGatedAction entry = [scope, self, action, dialogContext]() -> QCoro::Task<> {
        if (action == Action::startCreation)
            return startCreationFromHome(*scope, self.data());
        return importScriptFileFromHome(*scope, self.data(), dialogContext.data());
    };
    // The exception is held so that the flag is cleared on failure too; otherwise later taps would
    // stay ignored.
    std::exception_ptr error;
    try {
        auto gated = requireLogin(*scope, self.data(), std::move(entry));
        co_await std::move(gated);
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        self->setRunning(false);
    if (error)
        std::rethrow_exception(error);
}

void HomePageController::setRunning(bool running) {
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged();
}

} // namespace mz
