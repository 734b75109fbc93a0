#pragma once

#include "ScriptSaveCommand.h"
#include "WorkbenchScriptTaskGateway.h"

#include "features/workbench/core/commit/WorkbenchCommandResult.h"
#include "features/workbench/core/commit/WorkbenchOperation.h"
#include "features/workbench/core/commit/WorkbenchStateTicket.h"
#include "features/workbench/operations/model/PricingOperationRequest.h"
#include "features/workbench/operations/model/PricingOperationSession.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The script step's commands of one workbench controller: generating the first script (creating the project on
// first need), saving the edited script text, and the polish guard. Built once per controller from the
// controller's functions; work in flight keeps only what it needs.
class WorkbenchScriptStepController {
public:
    struct Functions {
        std::function<WorkbenchState()> readState;
        std::function<WorkbenchOperation()> beginOperation;
        std::function<WorkbenchStateTicket()> issueTicket;
        // Whether a ticket is still current (applied), lost its race (stale) or the controller went (disposed).
        std::function<WorkbenchCommitStatus(const WorkbenchStateTicket& ticket)> ticketStatus;
        // Creates the project once (creation source home) and begins an operation on it with the follow-up; none
        // when the ticket lost its race or the creation failed.
        std::function<QCoro::Task<std::optional<WorkbenchOperation>>(WorkbenchStateTicket ticket,
                                                                     WorkbenchFollowUp followUp)>
            createProject;
        // Saves the draft's model and style settings to the new project.
        std::function<QCoro::Task<WorkbenchCommandResult<>>(qint64 projectId, WorkbenchOperation operation)>
            saveGenerationContext;
        std::function<QCoro::Task<WorkbenchInput>(qint64 projectId)> loadProjectInput;
        std::function<WorkbenchScriptTaskGateway()> taskGateway;
        // Confirms the price of the request under the operation (the quote runner): the held session while it is
        // fresh, else a fresh one; not enough points, a quote that changed or a failed fetch answer without an
        // authorization and with the message in the state's notice.
        std::function<QCoro::Task<WorkbenchCommandResult<PricingOperationAuthorization>>(
            PricingOperationRequest request, std::optional<PricingOperationSession> held, WorkbenchOperation operation)>
            confirmPricing;
        std::function<QCoro::Task<>()> refreshBalance;
        std::function<void(const ScriptTaskStart& start)> recordStartedTask;
        std::function<QCoro::Task<>(qint64 projectId, WorkbenchStep step)> switchCurrentStep;
        std::function<QCoro::Task<>(qint64 projectId, QString title, WorkbenchStep step)> syncActiveSession;
        // The autosave of step 1: the step's draft save queued with the coalescing key "script-autosave".
        std::function<QCoro::Task<>()> autosaveStep;
    };

    WorkbenchScriptStepController(Functions functions, std::shared_ptr<ScriptSaveCommand> saveCommand);

    const std::shared_ptr<ScriptSaveCommand>& saveCommand() const { return m_shared->saveCommand; }

    QCoro::Task<WorkbenchCommandResult<>> generate(QString ideaText, std::optional<PricingOperationSession> heldQuote,
                                                   QList<QVariantMap> referencedAssets);
    QCoro::Task<WorkbenchCommandResult<bool>> saveScript(QString text);
    // The polish action: not offered by the service; no request is sent.
    WorkbenchCommandResult<> guard(const QString& scriptText);

    // What a press without an idea and without a script file answers, and the generate button says meanwhile.
    static QString ideaMissingHint();
    // The notice of a generation that succeeded but whose new copy could not be loaded.
    static QString resultLoadFailedNotice();

    // The script creation quote's request.
    static PricingOperationRequest scriptCreationPricingRequest(const QString& ideaText, qint64 contextVersion,
                                                                qint64 projectId,
                                                                const QList<QVariantMap>& referencedAssets,
                                                                std::optional<qint64> uploadFileId);
    // What a first generation is built from; none unless the state has a project, its context and versions.
    static std::optional<ScriptGenerationSource> generationSource(const WorkbenchState& state, const QString& ideaText,
                                                                  const QList<QVariantMap>& referencedAssets);

    struct Shared {
        Functions functions;
        std::shared_ptr<ScriptSaveCommand> saveCommand;
        // A generation of this controller is between its press and its end (creating the project, pricing,
        // running): a second press is refused.
        bool generating = false;
    };

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace mz
