/*
 * Gives the idle services coroutines that complete without waiting, and a provider whose every
 * build makes a new idle object, so a published draft state does not survive a rebuild.
 */
#include "features/workbench/core/api/WorkbenchDraftServices.h"

namespace mz {

QCoro::Task<> IdleWorkbenchDraftServices::awaitDraftController() {
    co_return;
}
QCoro::Task<> IdleWorkbenchDraftServices::loadModelOptions() {
    co_return;
}
QCoro::Task<> IdleWorkbenchDraftServices::refreshInspirations() {
    co_return;
}

const Provider<std::shared_ptr<WorkbenchDraftServices>> workbenchDraftServicesProvider{
    "workbenchDraftServicesProvider",
    [](Ref&) -> std::shared_ptr<WorkbenchDraftServices> { return std::make_shared<IdleWorkbenchDraftServices>(); }};

} // namespace mz
