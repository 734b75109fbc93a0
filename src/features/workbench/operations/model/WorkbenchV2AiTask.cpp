/*
 * Translates task statuses, credit statuses, recoverable task types and scope kinds to and from
 * text, and turns a remote task record into the supervised form. Each reader from text loops over
 * the enum's values and compares with the matching writer, so a spelling lives in one place and
 * both directions stay in step. Remote task type names are handled apart, by two functions whose
 * name lists must agree.
 */
#include "WorkbenchV2AiTask.h"

#include "core/async/UtcTime.h"

#include <QStringList>

#include <array>

namespace mz {

namespace {

// workbenchTaskStatusFromWire finds only what is listed here. A status added to wireText but not
// to this table could be written and never read back.
constexpr std::array<WorkbenchTaskStatus, 5> allStatuses = {WorkbenchTaskStatus::queued, WorkbenchTaskStatus::running,
                                                            WorkbenchTaskStatus::success, WorkbenchTaskStatus::failed,
                                                            WorkbenchTaskStatus::cancelled};
// Searched by workbenchTaskCreditStatusFromWire, under the same rule as the table above.
constexpr std::array<WorkbenchTaskCreditStatus, 3> allCreditStatuses = {
    WorkbenchTaskCreditStatus::frozen, WorkbenchTaskCreditStatus::charged, WorkbenchTaskCreditStatus::released};
// Searched by recoverableTaskTypeFromName; a type left out would have a name that cannot be
// resolved.
constexpr std::array<WorkbenchRecoverableTaskType, 8> allRecoverable = {
    WorkbenchRecoverableTaskType::scriptGeneration,         WorkbenchRecoverableTaskType::scriptPolishing,
    WorkbenchRecoverableTaskType::assetGeneration,          WorkbenchRecoverableTaskType::assetRegeneration,
    WorkbenchRecoverableTaskType::assetImageGeneration,     WorkbenchRecoverableTaskType::storyboardGeneration,
    WorkbenchRecoverableTaskType::styleReferenceGeneration, WorkbenchRecoverableTaskType::export_};

// Keeps an absent id apart from a zero one in printed records: "null" against "0".
QString optionalNumber(const std::optional<qint64>& v) {
    return v ? QString::number(*v) : QStringLiteral("null");
}

} // namespace

// The switch has no default, which lets a compiler warn about an unhandled status. The empty text
// at the end is reached only by a number outside the enum.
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
    return {};
}

QString toString(WorkbenchTaskStatus status) {
    return QStringLiteral("WorkbenchTaskStatus.") + wireText(status);
}

// The match is exact and case-sensitive: "failed" gives the status, while "Failed" or an empty
// text gives nullopt, leaving the caller to decide what an unknown status means.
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

// Credit statuses follow the same exact match, so "charged" is found and "Charged" gives nullopt.
std::optional<WorkbenchTaskCreditStatus> workbenchTaskCreditStatusFromWire(const QString& text) {
    for (auto status : allCreditStatuses) {
        if (wireText(status) == text)
            return status;
    }
    return std::nullopt;
}

QString WorkbenchV2AiTask::toString() const {
    // The nine strings go in with one arg call, which fills %1 to %9; %10 remains for the second
    // call. The mz:: prefix is needed because inside this member the name toString finds the
    // member and hides the free functions.
    return QStringLiteral("WorkbenchV2AiTask(taskId: %1, taskType: %2, taskStatus: %3, stage: %4, progress: %5, "
                          "projectId: %6, scriptCopyId: %7, resultScriptCopyId: %8, creditStatus: %9, createdAt: %10)")
        .arg(QString::number(taskId), taskType, mz::toString(taskStatus), stage, QString::number(progress),
             QString::number(projectId), optionalNumber(scriptCopyId), optionalNumber(resultScriptCopyId),
             mz::toString(creditStatus))
        .arg(formatUtcIso8601(createdAt));
}

QString toString(SupervisedTaskStatus status) {
    // Indexed by the enumerator's number, so the names must stand in the enum's declaration order,
    // and a new enumerator needs its entry here to keep the index within the table.
    static const char* names[] = {"pending", "running", "success", "failure", "cancelled", "unknown"};
    return QStringLiteral("SupervisedTaskStatus.") + QLatin1String(names[int(status)]);
}

// Lists the finished states, so any other status, pending and running included, counts as not
// finished.
bool isTerminal(SupervisedTaskStatus status) {
    return status == SupervisedTaskStatus::success || status == SupervisedTaskStatus::failure ||
           status == SupervisedTaskStatus::cancelled;
}

// All eight values fit in a single arg call. A missing message prints as null, which looks the
// same as a message with that very text.
QString SupervisedTask::toString() const {
    return QStringLiteral("SupervisedTask(taskId: %1, status: %2, progress: %3, stage: %4, projectId: %5, "
                          "scriptCopyId: %6, resultScriptCopyId: %7, message: %8)")
        .arg(QString::number(taskId), mz::toString(status), QString::number(progress), stage, optionalNumber(projectId),
             optionalNumber(scriptCopyId), optionalNumber(resultScriptCopyId),
             message.value_or(QStringLiteral("null")));
}

// Gives every remote status a supervised counterpart, renaming two: queued becomes pending and
// failed becomes failure. The task type, credit status and creation time are not carried over.
SupervisedTask SupervisedTask::fromRemote(const WorkbenchV2AiTask& task) {
    SupervisedTask out;
    out.taskId = task.taskId;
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
    // Converted without scaling: 40 becomes 40.0.
    out.progress = double(task.progress);
    out.stage = task.stage;
    // Optional in the supervised form but a plain number in the remote one, so it is always set on
    // this path.
    out.projectId = task.projectId;
    out.scriptCopyId = task.scriptCopyId;
    out.resultScriptCopyId = task.resultScriptCopyId;
    // The error text becomes the message whatever the status is, not just for failed tasks.
    out.message = task.errorMessage;
    return out;
}

// These names are also what recoverableTaskTypeFromName accepts, so changing one changes which
// stored or passed names can be resolved.
QString recoverableTaskTypeName(WorkbenchRecoverableTaskType type) {
    switch (type) {
    case WorkbenchRecoverableTaskType::scriptGeneration:
        return QStringLiteral("scriptGeneration");
    case WorkbenchRecoverableTaskType::scriptPolishing:
        return QStringLiteral("scriptPolishing");
    case WorkbenchRecoverableTaskType::assetGeneration:
        return QStringLiteral("assetGeneration");
    case WorkbenchRecoverableTaskType::assetRegeneration:
        return QStringLiteral("assetRegeneration");
    case WorkbenchRecoverableTaskType::assetImageGeneration:
        return QStringLiteral("assetImageGeneration");
    case WorkbenchRecoverableTaskType::storyboardGeneration:
        return QStringLiteral("storyboardGeneration");
    case WorkbenchRecoverableTaskType::styleReferenceGeneration:
        return QStringLiteral("styleReferenceGeneration");
    // The enumerator carries an underscore because export is a C++ keyword; the name itself has
    // none.
    case WorkbenchRecoverableTaskType::export_:
        return QStringLiteral("export");
    }
    return {};
}

QString toString(WorkbenchRecoverableTaskType type) {
    return QStringLiteral("WorkbenchRecoverableTaskType.") + recoverableTaskTypeName(type);
}

std::optional<WorkbenchRecoverableTaskType> recoverableTaskTypeFromName(const QString& name) {
    for (auto type : allRecoverable) {
        if (recoverableTaskTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

// The eleven names are two for scripts plus the three asset and six storyboard names of
// recoverableTaskTypeOfRemote. A name added here alone would pass this test and then be classed as
// script generation.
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

// Folds many remote names into three of the eight recoverable types; "shot_video_gen", for
// instance, becomes storyboardGeneration.
WorkbenchRecoverableTaskType recoverableTaskTypeOfRemote(const QString& taskType) {
    static const QStringList assets = {QStringLiteral("asset_image_generation"),
                                       QStringLiteral("asset_main_image_generation"),
                                       QStringLiteral("batch_main_image_generation")};
    static const QStringList storyboards = {
        QStringLiteral("storyboard_generation"), QStringLiteral("storyboard_gen"),
        QStringLiteral("storyboard_video"),      QStringLiteral("shot_video_gen"),
        QStringLiteral("shot_regenerate"),       QStringLiteral("shot_dub_regenerate")};
    if (assets.contains(taskType))
        return WorkbenchRecoverableTaskType::assetImageGeneration;
    if (storyboards.contains(taskType))
        return WorkbenchRecoverableTaskType::storyboardGeneration;
    // Covers the two script names, but also any text not recognised, so the answer is meaningful
    // only for names that isRecoverableRemoteTaskType accepts.
    return WorkbenchRecoverableTaskType::scriptGeneration;
}

QString taskScopeKindName(WorkbenchTaskScopeKind kind) {
    switch (kind) {
    case WorkbenchTaskScopeKind::user:
        return QStringLiteral("user");
    case WorkbenchTaskScopeKind::project:
        return QStringLiteral("project");
    case WorkbenchTaskScopeKind::copy:
        return QStringLiteral("copy");
    }
    return {};
}

// The prefixed form is not accepted by taskScopeKindFromName, which expects the bare name: "copy",
// not "WorkbenchTaskScopeKind.copy".
QString toString(WorkbenchTaskScopeKind kind) {
    return QStringLiteral("WorkbenchTaskScopeKind.") + taskScopeKindName(kind);
}

std::optional<WorkbenchTaskScopeKind> taskScopeKindFromName(const QString& name) {
    // The kinds are listed in the loop itself, so a new kind must be added here as well as in
    // taskScopeKindName before its name can be read.
    for (auto kind : {WorkbenchTaskScopeKind::user, WorkbenchTaskScopeKind::project, WorkbenchTaskScopeKind::copy}) {
        if (taskScopeKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

} // namespace mz
