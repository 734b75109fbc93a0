/*
 * Forwards the entries' open and resume to the session controller that the scope holds at that
 * moment.
 */
#include "features/workbench/core/session/ControllerSessionOpener.h"

#include "features/workbench/core/session/WorkbenchSessionController.h"

namespace mz {

QCoro::Task<WorkbenchOpenOutcome> ControllerSessionOpener::openFromEntry(QString userId, qint64 projectId, int step,
                                                                         QString fallbackTitle) {
    // This is a plain function, not a coroutine: the scope is read during the call, and the caller
    // gets the controller's own task.
    const auto controller = m_scope->read(workbenchSessionControllerProvider);
    return controller->openFromEntry(std::move(userId), projectId, step, std::move(fallbackTitle));
}

QCoro::Task<WorkbenchOpenOutcome> ControllerSessionOpener::resumeForUser(QString userId) {
    const auto controller = m_scope->read(workbenchSessionControllerProvider);
    return controller->resumeForUser(std::move(userId));
}

const Provider<std::shared_ptr<WorkbenchSessionOpener>> workbenchSessionOpenerProvider{
    "workbenchSessionOpenerProvider", [](Ref& ref) -> std::shared_ptr<WorkbenchSessionOpener> {
        // The opener keeps only a pointer, so the scope must outlive it.
        return std::make_shared<ControllerSessionOpener>(ref.scope());
    }};

} // namespace mz
