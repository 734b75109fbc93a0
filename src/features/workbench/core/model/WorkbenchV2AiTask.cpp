/*
 * Translates task and credit statuses to and from their wire texts, renders task records as text,
 * and reduces a task reported by the service to the snapshot the client supervises. The wireText
 * switches hold the only spelling of each status: the FromWire functions run through a table of
 * values and compare against wireText, so writing and parsing cannot drift apart. Remote task type
 * texts stay plain strings and are matched against fixed lists, first to see whether they are
 * recognised and then to pick their recoverable type.
 */
#include "WorkbenchV2AiTask.h"

#include "core/async/UtcTime.h"

#include <QStringList>

#include <array>

namespace mz {

namespace {

// The parser finds only the values listed here. A new enumerator needs an entry and a larger array
// size as well as its case in wireText, or its own wire text would parse to nullopt.
constexpr std::array<WorkbenchTaskStatus, 5> allStatuses = {WorkbenchTaskStatus::queued, WorkbenchTaskStatus::running,
                                                            WorkbenchTaskStatus::success, WorkbenchTaskStatus::failed,
                                                            WorkbenchTaskStatus::cancelled};
constexpr std::array<WorkbenchTaskCreditStatus, 3> allCreditStatuses = {
    WorkbenchTaskCreditStatus::frozen, WorkbenchTaskCreditStatus::charged, WorkbenchTaskCreditStatus::released};
// Writes an absent id as null, which keeps it apart from an id of 0 in the rendered records.
QString optionalNumber(const std::optional<qint64>& v) {
    return v ? QString::number(*v) : QStringLiteral("null");
}

} // namespace

QString wireText(WorkbenchTaskStatus status) {
    switch (status) {
    case WorkbenchTaskStatus::queued:
        return QStringLiteral("queued");
    case WorkbenchTaskStatus::running:
        return QStringLiteral("running");
    case WorkbenchTaskStatus::success:
        return QStringLiteral("success");
    case WorkbenchTaskStatus::failed:
        return QStringLiteral("failed");
    case WorkbenchTaskStatus::cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only by a value outside the enumerators, such as one cast from a stray integer.
    return {};
}

QString toString(WorkbenchTaskStatus status) {
    return QStringLiteral("WorkbenchTaskStatus.") + wireText(status);
}

// The comparison is case-sensitive: "success" gives success, while "Success" or " success" gives
// nullopt. The caller has to decide what an unknown text means, since no default status is
// substituted.
std::optional<WorkbenchTaskStatus> workbenchTaskStatusFromWire(const QString& text) {
    for (auto status : allStatuses) {
        if (wireText(status) == text)
            return status;
    }
    return std::nullopt;
}

QString wireText(WorkbenchTaskCreditStatus status) {
    switch (status) {
    case WorkbenchTaskCreditStatus::frozen:
        return QStringLiteral("frozen");
    case WorkbenchTaskCreditStatus::charged:
        return QStringLiteral("charged");
    case WorkbenchTaskCreditStatus::released:
        return QStringLiteral("released");
    }
    return {};
}

QString toString(WorkbenchTaskCreditStatus status) {
    return QStringLiteral("WorkbenchTaskCreditStatus.") + wireText(status);
}

std::optional<WorkbenchTaskCreditStatus> workbenchTaskCreditStatusFromWire(const QString& text) {
    // Works like the task status parser, so a new credit status must also be added to
    // allCreditStatuses to be found here.
    for (auto status : allCreditStatuses) {
        if (wireText(status) == text)
            return status;
    }
    return std::nullopt;
}

QString WorkbenchV2AiTask::toString() const {
    return QStringLiteral("WorkbenchV2AiTask(taskId: %1, taskType: %2, taskStatus: %3, stage: %4, progress: %5, "
                          "projectId: %6, scriptCopyId: %7, resultScriptCopyId: %8, creditStatus: %9, createdAt: %10)")
        .arg(QString::number(taskId), taskType, mz::toString(taskStatus), stage, QString::number(progress),
             QString::number(projectId), optionalNumber(scriptCopyId), optionalNumber(resultScriptCopyId),
             mz::toString(creditStatus))
        .arg(formatUtcIso8601(createdAt));
}

QString toString(SupervisedTaskStatus status) {
    // Indexed by the enumerator's integer value, so the order must match SupervisedTaskStatus:
    // failure is 3 and reads "failure". An enumerator inserted in the middle without its name here
    // would shift the later names, and one appended at the end would index past the array.
    static const char* names[] = {"pending", "running", "success", "failure", "cancelled", "unknown"};
    return QStringLiteral("SupervisedTaskStatus.") + QLatin1String(names[int(status)]);
}

// An unknown status gives false just like pending and running, so it counts as not finished.
bool isTerminal(SupervisedTaskStatus status) {
    return status == SupervisedTaskStatus::success || status == SupervisedTaskStatus::failure ||
           status == SupervisedTaskStatus::cancelled;
}

QString SupervisedTask::toString() const {
    // The progress is a double printed in Qt's default short form, so 42.0 appears as 42.
    return QStringLiteral("SupervisedTask(taskId: %1, status: %2, progress: %3, stage: %4, projectId: %5, "
                          "scriptCopyId: %6, resultScriptCopyId: %7, message: %8)")
        .arg(QString::number(taskId), mz::toString(status), QString::number(progress), stage, optionalNumber(projectId),
             optionalNumber(scriptCopyId), optionalNumber(resultScriptCopyId),
             message.value_or(QStringLiteral("null")));
}

SupervisedTask SupervisedTask::fromRemote(const WorkbenchV2AiTask& task) {
    SupervisedTask out;
    out.taskId = task.taskId;
    // Two names change on the way: queued becomes pending and failed becomes failure. The five
    // cases never yield unknown, which is only the value a fresh SupervisedTask starts with.
    switch (task.taskStatus) {
    case WorkbenchTaskStatus::queued:
        out.status = SupervisedTaskStatus::pending;
        break;
    case WorkbenchTaskStatus::running:
        out.status = SupervisedTaskStatus::running;
        break;
    case WorkbenchTaskStatus::success:
        out.status = SupervisedTaskStatus::success;
        break;
    case WorkbenchTaskStatus::failed:
        out.status = SupervisedTaskStatus::failure;
        break;
    case WorkbenchTaskStatus::cancelled:
        out.status = SupervisedTaskStatus::cancelled;
        break;
    }
    // Only the type changes, not the scale: a remote progress of 42 becomes 42.0, not 0.42.
    out.progress = double(task.progress);
    out.stage = task.stage;
    // The remote id is not optional, so the snapshot's projectId is set for each remote task, even
    // when the id is 0.
    out.projectId = task.projectId;
    out.scriptCopyId = task.scriptCopyId;
    out.resultScriptCopyId = task.resultScriptCopyId;
    // Only the message text is carried over; errorCode has no place in the snapshot.
    out.message = task.errorMessage;
    return out;
}

// Ask this before recoverableTaskTypeOfRemote, which cannot report an unrecognised text and
// answers scriptGeneration for it. The list is built once, on the first call.
bool isRecoverableRemoteTaskType(const QString& taskType) {
    static const QStringList recognised = {QStringLiteral("script_generation"),
                                           QStringLiteral("script_gen"),
                                           QStringLiteral("asset_image_generation"),
                                           QStringLiteral("asset_main_image_generation"),
                                           QStringLiteral("batch_main_image_generation"),
                                           QStringLiteral("storyboard_generation"),
                                           QStringLiteral("storyboard_gen"),
                                           QStringLiteral("storyboard_video"),
                                           QStringLiteral("shot_video_gen"),
                                           QStringLiteral("shot_regenerate"),
                                           QStringLiteral("shot_dub_regenerate")};
    return recognised.contains(taskType);
}

WorkbenchRecoverableTaskType recoverableTaskTypeOfRemote(const QString& taskType) {
    // The three lists below share no text, so the order of the tests does not affect the answer. A
    // text added to isRecoverableRemoteTaskType needs an entry in one of them too, unless it
    // stands for script generation.
    static const QStringList assets = {QStringLiteral("asset_image_generation"),
                                       QStringLiteral("asset_main_image_generation"),
                                       QStringLiteral("batch_main_image_generation")};
    static const QStringList storyboards = {QStringLiteral("storyboard_generation"), QStringLiteral("storyboard_gen"),
                                            QStringLiteral("shot_regenerate"), QStringLiteral("shot_dub_regenerate")};
    static const QStringList shotVideos = {QStringLiteral("storyboard_video"), QStringLiteral("shot_video_gen")};
    if (assets.contains(taskType))
        return WorkbenchRecoverableTaskType::assetImageGeneration;
    if (shotVideos.contains(taskType))
        return WorkbenchRecoverableTaskType::shotVideoGeneration;
    if (storyboards.contains(taskType))
        return WorkbenchRecoverableTaskType::storyboardGeneration;
    // "script_generation" and "script_gen" are in none of the lists and arrive here by falling
    // through.
    return WorkbenchRecoverableTaskType::scriptGeneration;
}

} // namespace mz
