/*
 * Gives each project id a default state: loading, not failed, with no fetch started.
 */
#include "WorkbenchStoryboardData.h"

namespace mz {

const ProviderFamily<WorkbenchStoryboardDataState, qint64> projectStoryboardDataProvider{
    "projectStoryboardDataProvider", [](Ref&, const qint64&) { return WorkbenchStoryboardDataState{}; }};

} // namespace mz
