/*
 * Defaults for a scope without overrides: a null supervisor, which a reader has to test before
 * use, and a callable probe that answers false.
 */
#include "features/workbench/core/api/WorkbenchProjectSupervision.h"

namespace mz {

const Provider<std::shared_ptr<WorkbenchProjectSupervision>> workbenchProjectSupervisionProvider{
    "workbenchProjectSupervisionProvider", [](Ref&) { return std::shared_ptr<WorkbenchProjectSupervision>(); }};

const Provider<WorkbenchProjectTasksProbe> workbenchProjectTasksProbeProvider{
    "workbenchProjectTasksProbeProvider",
    [](Ref&) { return WorkbenchProjectTasksProbe([](qint64) { return false; }); }};

} // namespace mz
