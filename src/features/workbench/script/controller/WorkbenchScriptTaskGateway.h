#pragma once

#include "features/workbench/core/model/ProjectRecords.h"
#include "features/workbench/core/model/ScriptGenerationRequest.h"
#include "features/workbench/core/model/ScriptTaskRecords.h"
#include "features/workbench/core/project/WorkbenchInput.h"
#include "features/workbench/core/project/WorkbenchV2Project.h"
#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/script/data/ScriptTaskPort.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

class TimerSource;

// Turns a generation source and a price authorization into a server-side script task and follows it to its end.
// Built fresh for each command; holds no state between calls.
class WorkbenchScriptTaskGateway {
public:
    // Called once the task id is known: (taskId, status, pendingCopyId).
    using OnStarted = std::function<void(qint64 taskId, WorkbenchTaskStatus status, std::optional<qint64> pendingCopy)>;

    struct Functions {
        std::shared_ptr<const ScriptTaskPort> port;
        // Loads the new copy and, while the project is still open, makes it current with the assets step.
        std::function<QCoro::Task<>(qint64 projectId, qint64 scriptCopyId)> switchToNewCopy;
        // The controller is not disposed and its open project is this one.
        std::function<bool(qint64 projectId)> isProjectStillOpen;
        // Drops the open project's script generation quote (and refreshes the balance); nothing without a project.
        std::function<QCoro::Task<>()> invalidateScriptGenerationQuote;
        // The waits before the new copy of a first generation is loaded again: the first delay, doubled for each
        // further try (none without timers).
        TimerSource* timers = nullptr;
        std::chrono::milliseconds copyLoadRetryDelay = std::chrono::seconds(1);
        // The shared paid road of the signed-in identity (null: one attempt, nothing held for a next press).
        std::shared_ptr<PaidSubmission> paid;
    };

    explicit WorkbenchScriptTaskGateway(Functions functions);

    QCoro::Task<ScriptTaskOutcome> run(WorkbenchEpisodeLimit episodeLimit, bool switchToNewCopy, WorkbenchInput input,
                                       OnStarted onStarted, QString operationId,
                                       std::optional<PricingOperationAuthorization> authorization,
                                       WorkbenchV2Project project, std::optional<qint64> sourceScriptVersion,
                                       WorkbenchV2ScriptTaskMode taskMode) const;
    // ArgumentError "Regeneration input must belong to the current copy" unless the input is of the project's
    // current copy and the version is above 0.
    // Without an authorization the run prices itself.
    QCoro::Task<ScriptTaskOutcome>
    regenerate(WorkbenchInput input, OnStarted onStarted, QString operationId, WorkbenchV2Project project,
               qint64 sourceScriptVersion,
               std::optional<PricingOperationAuthorization> authorization = std::nullopt) const;
    // The point quote token of a regeneration quote.
    QCoro::Task<QString> quoteRegeneration(WorkbenchInput input, QString operationId, WorkbenchV2Project project,
                                           std::optional<qint64> sourceScriptVersion) const;
    // A submittable regeneration quote: its token and the points it charges.
    struct RegenerationOffer {
        QString pointQuoteToken;
        QString payablePointsText;
    };
    QCoro::Task<RegenerationOffer> offerRegeneration(WorkbenchInput input, QString operationId,
                                                     WorkbenchV2Project project,
                                                     std::optional<qint64> sourceScriptVersion) const;

    // The idea's referenced assets as a request carries them: the copy form for a regeneration, else the creation
    // form.
    static Json referencedAssetsFor(const QList<QVariantMap>& assets, WorkbenchV2ScriptTaskMode mode);

private:
    struct Run {
        WorkbenchEpisodeLimit episodeLimit;
        bool switchToNewCopy = false;
        WorkbenchInput input;
        OnStarted onStarted;
        QString operationId;
        std::optional<PricingOperationAuthorization> authorization;
        WorkbenchV2Project project;
        std::optional<qint64> sourceScriptVersion;
        WorkbenchV2ScriptTaskMode taskMode = WorkbenchV2ScriptTaskMode::create;
        Run() {}
    };
    static QCoro::Task<ScriptTaskOutcome> runTask(std::shared_ptr<const Functions> functions, Run run);
    // The submission under `authorization` (its trace set) and the task's observation to its end.
    static QCoro::Task<ScriptTaskOutcome> submitAndFollow(std::shared_ptr<const Functions> functions, Run run,
                                                          PaidTarget target, Json referencedAssets,
                                                          PricingOperationAuthorization authorization);
    static QCoro::Task<QString> quoteTask(std::shared_ptr<const Functions> functions, WorkbenchInput input,
                                          QString operationId, WorkbenchV2Project project,
                                          std::optional<qint64> sourceScriptVersion);
    static QCoro::Task<RegenerationOffer> offerTask(std::shared_ptr<const Functions> functions, WorkbenchInput input,
                                                    QString operationId, WorkbenchV2Project project,
                                                    std::optional<qint64> sourceScriptVersion);
    // The paid target of a run: its project, mode, copy and content.
    static PaidTarget paidTargetOf(const Run& run, const Json& referencedAssets);
    // One submission of the run under `authorization`: the task id the service answered (a "task_running" answer
    // names the task it already runs), its ticket put into `into`.
    static QCoro::Task<qint64> sendTask(std::shared_ptr<const Functions> functions, Run run, Json referencedAssets,
                                        PricingOperationAuthorization authorization,
                                        std::shared_ptr<std::optional<ScriptGenerationTicket>> into);

    std::shared_ptr<const Functions> m_functions;
};

} // namespace mz
