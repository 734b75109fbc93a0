#pragma once

#include "ScriptSaveCommand.h"
#include "WorkbenchScriptStepController.h"
#include "WorkbenchScriptTaskGateway.h"

#include <memory>

namespace mz {

class Scope;
class WorkbenchController;
class WorkbenchProjectCommands;

// The script step's members of one workbench controller, built from the controller, its project commands and the
// scope's services: the save state and command, and the step controller. Built on first use and kept for the
// controller's life.
struct ScriptStepMembers {
    std::shared_ptr<ScriptSaveState> saveState;
    std::shared_ptr<ScriptSaveCommand> saveCommand;
    std::shared_ptr<WorkbenchScriptStepController> stepController;
};

ScriptStepMembers makeScriptStepMembers(WorkbenchController* controller, Scope& scope,
                                        std::shared_ptr<WorkbenchProjectCommands> commands);

// The gateway of one command: the scope's task port and the controller's switch to the new copy, open-project
// check and script quote invalidation.
WorkbenchScriptTaskGateway makeScriptTaskGateway(WorkbenchController* controller, Scope& scope);

// Loads the new copy's workspace through the runtime scope's loader and, while the controller still shows that
// project, makes it current: copy, assets, copy list, input, storyboards, the script step completed and the assets
// step current.
QCoro::Task<> switchToNewScriptCopy(QPointer<WorkbenchController> controller, Scope* scope, qint64 projectId,
                                    qint64 scriptCopyId);

} // namespace mz
