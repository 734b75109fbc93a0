/*
 * Takes the discard function out of the watched actions, so a discarder keeps calling that one
 * until it is rebuilt.
 */
#include "features/workbench/core/session/WorkbenchDraftDiscarder.h"

#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"

namespace mz {

const Provider<WorkbenchDraftDiscarder> workbenchDraftDiscarderProvider{
    "workbenchDraftDiscarderProvider", [](Ref& ref) {
        return WorkbenchDraftDiscarder(ref.watch(workbenchDraftSessionActionsProvider).discardWorkbenchController);
    }};

} // namespace mz
