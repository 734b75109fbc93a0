#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/operations/model/PersonalAssetTaskProgress.h"
#include "features/workbench/operations/tasks/UserTaskKeeper.h"

#include <QString>

#include <memory>

namespace mz {

// The main-image tasks of the user's own assets, kept from their acceptance until their end is seen (subject: the
// asset's id), so that the next start follows them even when no editor of the asset is opened again. One per
// signed-in user, over the root key-value store.
extern const Provider<std::shared_ptr<UserTaskKeeper>> personalAssetTaskKeeperProvider;

// The storage key of a user's kept main-image tasks.
QString personalAssetTaskKeeperKey(const QString& userId);

// How a kept main-image task is followed to its end: observed, and observed again after a pause while its polls
// run out or its replies cannot be read; a success reads the asset's state again (the library's watch then shows
// the new image). Empty without a waiter or a repository.
extern const Provider<UserTaskKeeper::Follow> personalAssetTaskFollowProvider;

// The waiter stopped before the task's end while the service may still run it (its polls ran out, a reply could
// not be read or named another task).
bool personalAssetTaskMayStillRun(const PersonalAssetTaskProgress& progress);

// Follows the signed-in user's kept main-image tasks (the app calls it at start-up and after a sign-in): a success
// reads the asset's state again (the library's watch then shows the new image), a failure or cancellation lets the
// task go; a task whose end was not seen stays for the next start.
void recoverPersonalAssetTasks(Scope& scope);

} // namespace mz
