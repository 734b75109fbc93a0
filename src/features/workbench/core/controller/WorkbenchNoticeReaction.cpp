/*
 * Toasts the notice of a published projection, then publishes the state again without it.
 * onPublished runs while the controller is still publishing, so it only posts the clearing, and
 * clearNotice does it later from the dispatcher. That second publish comes back to onPublished
 * with an empty notice and stops there.
 */
#include "WorkbenchNoticeReaction.h"

#include "WorkbenchController.h"
#include "WorkbenchProjectionStore.h"
#include "core/async/UiDispatcher.h"
#include "core/result/Exceptions.h"

#include <QLoggingCategory>

namespace mz {

namespace {
Q_LOGGING_CATEGORY(lcNotice, "mz.workbench.notice")
}

WorkbenchNoticeReaction::WorkbenchNoticeReaction(WorkbenchController* controller, ToastSink showInfoToast,
                                                 UiDispatcher& dispatcher, QObject* parent)
    : QObject(parent), m_controller(controller), m_showInfoToast(std::move(showInfoToast)), m_dispatcher(&dispatcher) {
    connect(controller, &WorkbenchController::projectionPublished, this, &WorkbenchNoticeReaction::onPublished);
}

void WorkbenchNoticeReaction::onPublished(const WorkbenchProjectionPtr& previous,
                                          const WorkbenchProjectionPtr& current) {
    if (!current)
        return;
    const WorkbenchState& state = current->state;
    const QString previousNotice = previous ? previous->state.notice : QString();
    // With "A" already in the previous projection, another publish of "A" shows nothing; once the
    // notice was cleared, "A" counts as new again.
    if (state.notice.isEmpty() || state.notice == previousNotice || state.exporting || state.exportCompleted)
        return;
    if (m_showInfoToast)
        m_showInfoToast(state.notice);
    // The QPointer makes the posted call do nothing if this object is destroyed before it runs.
    m_dispatcher->post([self = QPointer<WorkbenchNoticeReaction>(this)]() {
        if (self)
            self->clearNotice();
    });
}

void WorkbenchNoticeReaction::clearNotice() {
    WorkbenchController* controller = m_controller.data();
    if (!controller || controller->isDisposed())
        return;
    WorkbenchProjectionStore* store = controller->projectionStore();
    if (!store || store->isDisposed())
        return;
    // The state is read afresh, so whatever was published since the toast is kept and only the
    // notice changes.
    const WorkbenchState current = controller->state();
    if (current.notice.isEmpty())
        return;
    try {
        controller->publish(current.copyWith({.notice = QString()}));
    } catch (const Exception& error) {
        // Runs from the event loop: nothing may escape into it.
        qCWarning(lcNotice) << "clearing the notice failed:" << error.toString();
    }
}

} // namespace mz
