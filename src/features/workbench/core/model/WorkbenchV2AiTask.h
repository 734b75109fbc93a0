#pragma once

#include "core/async/Clock.h"
#include "features/workbench/core/api/WorkbenchTaskKinds.h"

#include <QString>

#include <optional>

namespace mz {

// The remote status of an AI task; wire texts compared exactly.
enum class WorkbenchTaskStatus { queued, running, success, failed, cancelled };
QString toString(WorkbenchTaskStatus status);
QString wireText(WorkbenchTaskStatus status);
std::optional<WorkbenchTaskStatus> workbenchTaskStatusFromWire(const QString& text);

// What happened to a task's points.
enum class WorkbenchTaskCreditStatus { frozen, charged, released };
QString toString(WorkbenchTaskCreditStatus status);
QString wireText(WorkbenchTaskCreditStatus status);
std::optional<WorkbenchTaskCreditStatus> workbenchTaskCreditStatusFromWire(const QString& text);

// One AI task as the service reports it.
struct WorkbenchV2AiTask {
    qint64 taskId = 0;
    QString taskType;
    WorkbenchTaskStatus taskStatus = WorkbenchTaskStatus::queued;
    QString stage;
    int progress = 0;
    qint64 projectId = 0;
    std::optional<qint64> scriptCopyId;
    std::optional<qint64> pendingCopyId;
    std::optional<qint64> resultScriptCopyId;
    std::optional<QString> errorCode;
    std::optional<QString> errorMessage;
    qint64 quotedCredits = 0;
    qint64 chargedCredits = 0;
    WorkbenchTaskCreditStatus creditStatus = WorkbenchTaskCreditStatus::frozen;
    TimePoint createdAt{};
    std::optional<TimePoint> finishedAt;

    bool operator==(const WorkbenchV2AiTask&) const = default;
    QString toString() const;
};

// The status of a task as the client supervises it; success, failure and cancelled are terminal.
enum class SupervisedTaskStatus { pending, running, success, failure, cancelled, unknown };
QString toString(SupervisedTaskStatus status);
bool isTerminal(SupervisedTaskStatus status);

// The snapshot the supervisor publishes.
struct SupervisedTask {
    qint64 taskId = 0;
    SupervisedTaskStatus status = SupervisedTaskStatus::unknown;
    double progress = 0;
    QString stage;
    std::optional<qint64> projectId;
    std::optional<qint64> scriptCopyId;
    std::optional<qint64> resultScriptCopyId;
    std::optional<QString> message;

    bool operator==(const SupervisedTask&) const = default;
    QString toString() const;

    static SupervisedTask fromRemote(const WorkbenchV2AiTask& task);
};

// WorkbenchRecoverableTaskType and WorkbenchTaskScopeKind live with the task references in core/api.

// True for the eleven remote taskType texts the client recognises (exact, no trimming).
bool isRecoverableRemoteTaskType(const QString& taskType);
// The recoverable type of a remote taskType ("storyboard_video" and "shot_video_gen" are shot videos); texts
// outside the asset, shot video and storyboard rows give scriptGeneration.
WorkbenchRecoverableTaskType recoverableTaskTypeOfRemote(const QString& taskType);

} // namespace mz
