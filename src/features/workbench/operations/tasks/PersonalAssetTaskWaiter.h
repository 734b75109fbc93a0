#pragma once

#include "features/workbench/core/model/WorkbenchV2AiTask.h"
#include "features/workbench/operations/model/PersonalAssetTaskProgress.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace mz {

using PersonalAssetTaskProgressCallback = std::function<void(const PersonalAssetTaskProgress&)>;
// Waits for a personal-asset image task and never throws for a stop: a stop or a missing supervisor ends as status
// unknown with a stage naming why. Request errors are passed on.
using PersonalAssetTaskWaiter =
    std::function<QCoro::Task<PersonalAssetTaskProgress>(qint64 taskId, PersonalAssetTaskProgressCallback onProgress)>;

// pending → queued, failure → failed, the other statuses as they are; stage and message copied.
PersonalAssetTaskProgress personalAssetTaskProgressOf(const SupervisedTask& task);

// Reads the identity's supervisor each time the waiter is called.
extern const Provider<PersonalAssetTaskWaiter> personalAssetTaskWaiterProvider;

} // namespace mz
