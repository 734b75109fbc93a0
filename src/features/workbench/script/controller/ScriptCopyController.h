#pragma once

#include "ScriptCopySwitcher.h"
#include "WorkbenchScriptTaskGateway.h"

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchPriceConfirmation.h"
#include "features/workbench/core/copy/ScriptCopyWorkspaceLoader.h"
#include "features/workbench/core/copy/WorkbenchV2ScriptCopyRepository.h"
#include "features/workbench/core/model/WorkbenchState.h"

#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace mz {

// The copy commands of one project's workbench: replicate a copy into a new one, and make another copy the current
// one. Both end by writing the loaded copy into the workbench state.
class ScriptCopyController : public std::enable_shared_from_this<ScriptCopyController> {
public:
    struct Dependencies {
        Dependencies() {}
        std::function<WorkbenchState()> readState;
        std::function<void(const WorkbenchState&)> publishState;
        std::function<int()> sessionGeneration;
        std::shared_ptr<WorkbenchV2ScriptCopyRepository> repository;
        std::shared_ptr<ScriptCopyWorkspaceLoader> workspaceLoader;
        std::function<QCoro::Task<WorkbenchInput>(qint64 projectId, qint64 copyId)> inputLoader;
        std::function<QString()> newClientMutationId;
        // The current time (a regeneration request's record keeps when it was made).
        std::function<TimePoint()> now;
        // Shows an error toast (a switch the service refused after the local switch applied).
        std::function<void(const QString& message)> showErrorToast;
        // Regeneration: the source (project and the copy's input with the prompt), and the task gateway of one
        // command.
        std::function<QCoro::Task<ScriptGenerationSource>(qint64 projectId, qint64 copyId, QString prompt)>
            prepareRegeneration;
        std::function<WorkbenchScriptTaskGateway()> taskGateway;
    };

    explicit ScriptCopyController(Dependencies dependencies);

    QCoro::Task<WorkbenchCommandResult<>> replicateScriptCopy(qint64 sourceScriptCopyId);
    QCoro::Task<WorkbenchCommandResult<>> selectScriptCopy(qint64 scriptCopyId);
    // Regenerates the current copy with the modification request as a priced task; the new copy becomes current.
    // With `confirm`, the regeneration is priced first and sent only once the user confirmed that price.
    QCoro::Task<WorkbenchCommandResult<>> regenerate(QString prompt, WorkbenchPriceConfirmation confirm = {});
    // With the workbench controller: a switch still loading applies nothing, and no further switch is sent.
    void close();

    bool isReplicating() const { return m_replicating; }

private:
    static QCoro::Task<WorkbenchCommandResult<>> replicateOf(std::weak_ptr<ScriptCopyController> weak,
                                                             qint64 sourceScriptCopyId);
    static QCoro::Task<WorkbenchCommandResult<>> regenerateOf(std::weak_ptr<ScriptCopyController> weak, QString prompt,
                                                              WorkbenchPriceConfirmation confirm);
    static QCoro::Task<WorkbenchCommandResult<>> selectOf(std::weak_ptr<ScriptCopyController> weak,
                                                          qint64 scriptCopyId);
    void applyScriptCopyWorkspace(const ScriptCopyWorkspace& workspace);
    std::shared_ptr<ScriptCopySwitcher> switcher();

    Dependencies m_deps;
    bool m_replicating = false;
    bool m_closed = false;
    std::shared_ptr<ScriptCopySwitcher> m_switcher;
};

// The services of a controller from the scope (repository, detail cache, project input, client mutation ids, the
// toast presenter showing in `toastContext`, the regeneration source); the caller adds the state functions, the
// session generation and the task gateway.
ScriptCopyController::Dependencies scriptCopyControllerServices(Scope& scope, QObject* toastContext);

} // namespace mz
