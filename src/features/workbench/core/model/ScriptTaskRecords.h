#pragma once

#include "core/result/Exceptions.h"
#include "core/result/JsonFwd.h"
#include "features/workbench/core/model/ScriptStepRecords.h"
#include "features/workbench/core/model/WorkbenchStep.h"
#include "features/workbench/core/model/WorkbenchV2AiTask.h"
#include "features/workbench/core/project/WorkbenchInput.h"
#include "features/workbench/core/project/WorkbenchV2Project.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace mz {

// The generation reply as the service sends it, checked by the API.
struct ScriptGenerationRawTicket {
    qint64 taskId = 0;
    qint64 projectId = 0;
    QString status;
    std::optional<qint64> pendingCopyId;

    bool operator==(const ScriptGenerationRawTicket&) const = default;
};

// A submitted generation task.
struct ScriptGenerationTicket {
    qint64 taskId = 0;
    qint64 projectId = 0;
    // queued or running.
    WorkbenchTaskStatus status = WorkbenchTaskStatus::queued;
    std::optional<qint64> pendingCopyId;

    bool operator==(const ScriptGenerationTicket&) const = default;
};

// A business code the service answered a generation request with, and the reply's data object.
class ScriptTaskBusinessError : public Exception {
public:
    ScriptTaskBusinessError(QString code, QString message, Json data);
    const QString& code() const { return m_code; }
    const Json& data() const { return *m_data; }
    QString toString() const override;

private:
    QString m_code;
    std::shared_ptr<const Json> m_data;
};

// A finished successful task.
struct ScriptTaskOutcome {
    qint64 taskId = 0;
    qint64 projectId = 0;
    qint64 resultScriptCopyId = 0;
    bool projectStillOpen = false;
    // False when the task succeeded but its new copy could not be loaded into the workbench: the copy exists on
    // the service all the same.
    bool resultLoaded = true;

    bool operator==(const ScriptTaskOutcome&) const = default;
};

// The task ended as failed; carries the observed task.
class ScriptTaskFailed : public Exception {
public:
    explicit ScriptTaskFailed(SupervisedTask task);
    const SupervisedTask& task() const { return m_task; }
    std::optional<QString> errorMessage() const { return m_task.message; }
    QString toString() const override;

private:
    SupervisedTask m_task;
};

// The service accepted the task but the client could not see it end: its polls ran out, a reply could not be read
// or named another task, or the request failed. The service may still run it (and charge for it), so it is
// neither failed nor to be started again: its reference stays and recovery follows it on.
class ScriptTaskStillRunning : public Exception {
public:
    ScriptTaskStillRunning(qint64 taskId, qint64 projectId, QString reason, bool followed);
    qint64 taskId() const { return m_taskId; }
    qint64 projectId() const { return m_projectId; }
    // Recovery follows the task on (the project stays busy with it until its end is known).
    bool followed() const { return m_followed; }
    QString toString() const override;

private:
    qint64 m_taskId;
    qint64 m_projectId;
    bool m_followed;
};

// The task ended as cancelled; carries the observed task.
class ScriptTaskCancelled : public Exception {
public:
    explicit ScriptTaskCancelled(SupervisedTask task);
    const SupervisedTask& task() const { return m_task; }
    std::optional<QString> errorMessage() const { return m_task.message; }
    QString toString() const override;

private:
    SupervisedTask m_task;
};

// The regeneration quote cannot be submitted.
class ScriptQuoteNotSubmittable : public Exception {
public:
    ScriptQuoteNotSubmittable();
};

// An episode count was asked for; the service does not take one.
class ScriptEpisodeCountUnsupported : public Exception {
public:
    ScriptEpisodeCountUnsupported();
};

// What a generation or regeneration is built from.
struct ScriptGenerationSource {
    WorkbenchV2Project project;
    WorkbenchInput input;

    bool operator==(const ScriptGenerationSource&) const = default;
};

// The task id of a started generation, with its status as the state holds it.
struct ScriptTaskStart {
    qint64 taskId = 0;
    ScriptGenerationTaskStatus status = ScriptGenerationTaskStatus::pending;

    // Running when the ticket said running, else pending.
    static ScriptTaskStart of(qint64 taskId, WorkbenchTaskStatus ticketStatus);
    bool operator==(const ScriptTaskStart&) const = default;
};

// The texts of one run of a script task.
struct ScriptTaskPresentation {
    WorkbenchBlockingTask blockingTask = WorkbenchBlockingTask::scriptGeneration;
    QString runningText;
    QString successText;
    QString failureText;
    QString ideaText;

    // The first generation's texts.
    static ScriptTaskPresentation generation(QString ideaText);
};

} // namespace mz
