#pragma once

#include "features/workbench/core/model/ScriptGenerationRequest.h"
#include "features/workbench/core/model/ScriptTaskRecords.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObservation.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class ScriptCopiesApi;
class WorkbenchV2QuoteApi;

// How the script step reaches the service for its AI tasks: the quote client, the submission of a generation and
// the observation of its task. One per dependency scope.
struct ScriptTaskPort {
    std::shared_ptr<WorkbenchV2QuoteApi> quoteApi;
    // A business code of the reply becomes a ScriptTaskBusinessError; StateError "Unsupported initial V2 task
    // status <text>" for a status other than queued or running.
    std::function<QCoro::Task<ScriptGenerationTicket>(ScriptGenerationRequest request)> submit;
    // Follows the project-owned task of type scriptGeneration until it ends or the observation stops (the observer's
    // failures for a time-out, another owner or no supervisor are thrown).
    // A successful task keeps its reference until `release` (after the new copy was opened).
    std::function<QCoro::Task<TaskObservationOutcome>(qint64 taskId, qint64 projectId)> observe;
    // Removes the task's reference from the stored session; nothing without a supervisor.
    std::function<void(qint64 taskId, qint64 projectId)> release;
    // Hands a task the client lost sight of to recovery, which follows it on for the page of its project; false
    // when nobody can follow it now.
    std::function<bool(qint64 taskId, qint64 projectId)> handToRecovery;
};

// The submission over the copies API.
std::function<QCoro::Task<ScriptGenerationTicket>(ScriptGenerationRequest)>
scriptTaskSubmitter(std::shared_ptr<ScriptCopiesApi> api);
// The observation by a task observer over the supervisor `supervisor()` gives at the moment of the call (the
// observer refuses without one), waiting between polls on `timers`.
std::function<QCoro::Task<TaskObservationOutcome>(qint64, qint64)>
scriptTaskObserver(std::function<std::shared_ptr<WorkbenchTaskSupervisor>()> supervisor, TimerSource* timers);

// Built from the scope's copies API, quote API, task supervisor and timers.
extern const Provider<std::shared_ptr<const ScriptTaskPort>> scriptTaskPortProvider;

} // namespace mz
