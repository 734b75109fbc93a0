/*
 * Supplies default actions whose reset and apply calls fail loudly, while discarding a controller
 * quietly does nothing.
 */
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"

#include "core/result/Exceptions.h"

namespace mz {

namespace {
QCoro::Task<> workbenchDraftSessionActionsNotComposed() {
    throw StateError(QStringLiteral("Workbench draft session actions are not composed."));
    // Never reached, but it makes this function a coroutine: the StateError is kept in the task
    // and thrown where that is awaited, not at the call.
    co_return;
}
} // namespace

const Provider<WorkbenchDraftSessionActions> workbenchDraftSessionActionsProvider{
    "workbenchDraftSessionActionsProvider", [](Ref&) {
        return WorkbenchDraftSessionActions{
            [] { return workbenchDraftSessionActionsNotComposed(); },
            [](WorkbenchLocalDraft) { return workbenchDraftSessionActionsNotComposed(); },
            [](std::optional<qint64>) {}};
    }};

} // namespace mz
