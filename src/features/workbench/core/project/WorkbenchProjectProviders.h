#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/project/ScriptCopyList.h"

#include <memory>

namespace mz {

class WorkbenchCommandQueue;
class WorkbenchProjectRepository;
class WorkbenchProjectVersionRegistry;
class WorkbenchV2ProjectApi;
class WorkbenchV2ProjectRepository;

// The projects API client over the shared API client; may be null (the repository then fails as unavailable).
extern const Provider<std::shared_ptr<WorkbenchV2ProjectApi>> workbenchV2ProjectApiProvider;
// How the repository lists a project's script copies. Default: the copy list request over the shared API client.
extern const Provider<ScriptCopyLister> workbenchScriptCopyListerProvider;
// The project version registry of the signed-in account: a new, empty one for every account.
extern const Provider<std::shared_ptr<WorkbenchProjectVersionRegistry>> workbenchProjectVersionRegistryProvider;
// The repository, rebuilt with empty memories whenever the registry is.
extern const Provider<std::shared_ptr<WorkbenchV2ProjectRepository>> workbenchV2ProjectRepositoryProvider;
// The same repository as the interface the workbench uses.
extern const Provider<std::shared_ptr<WorkbenchProjectRepository>> workbenchProjectRepositoryProvider;
// One command queue per signed-in user id: a new user id (or signing out) closes the old queue with its close
// reason. A paused lane recovers through the current repository's shared snapshot load.
extern const Provider<std::shared_ptr<WorkbenchCommandQueue>> workbenchCommandQueueProvider;

} // namespace mz
