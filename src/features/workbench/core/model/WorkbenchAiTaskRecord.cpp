/*
 * Names the task enums and builds the text key that tells what a task works on. The bare names
 * feed both the printed forms and the key, so changing a name changes the keys too.
 */
#include "WorkbenchAiTaskRecord.h"

#include "RecordText.h"

namespace mz {

using namespace recordtext;

// Indexed by the enum's number: a value added or moved in the enum needs the same change here.
QString workbenchAiTaskTypeName(WorkbenchAiTaskType type) {
    static const char* const names[] = {
        "assetExtraction",       "assetGridRegeneration", "assetImageGeneration",   "assetRegeneration",
        "customStyleGeneration", "storyboardGeneration",  "storyboardRegeneration", "videoExport"};
    return QLatin1String(names[static_cast<int>(type)]);
}

QString toString(WorkbenchAiTaskType type) {
    return QStringLiteral("WorkbenchAiTaskType.") + workbenchAiTaskTypeName(type);
}

QString workbenchAiTaskTargetTypeName(WorkbenchAiTaskTargetType type) {
    static const char* const names[] = {"asset", "assetGrid", "episode", "export", "project", "storyboard"};
    return QLatin1String(names[static_cast<int>(type)]);
}

QString toString(WorkbenchAiTaskTargetType type) {
    return QStringLiteral("WorkbenchAiTaskTargetType.") + workbenchAiTaskTargetTypeName(type);
}

QString toString(WorkbenchAiTaskStatus status) {
    static const char* const names[] = {"queued", "running", "completed", "failed", "cancelled"};
    return QStringLiteral("WorkbenchAiTaskStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

// Project 7, copy 12, an assetGridRegeneration of assetGrid "a1" with grid 2 gives
// "7:copy:12:assetGridRegeneration:assetGrid:a1:grid:2". Status and id stay out, so two tasks for
// the same work share a key whatever their progress. The optional parts carry a tag, which keeps a
// missing copy or grid from shifting the meaning of the others.
QString WorkbenchAiTaskRecord::identityKey() const {
    QString key = QString::number(projectId);
    if (scriptCopyId)
        key += QStringLiteral(":copy:") + QString::number(*scriptCopyId);
    key += QLatin1Char(':') + workbenchAiTaskTypeName(taskType) + QLatin1Char(':') +
           workbenchAiTaskTargetTypeName(targetType) + QLatin1Char(':') + targetId;
    if (grid)
        key += QStringLiteral(":grid:") + QString::number(*grid);
    return key;
}

QString WorkbenchAiTaskRecord::toString() const {
    return record("WorkbenchAiTaskRecord",
                  {field("id", id), field("projectId", value(projectId)), field("scriptCopyId", value(scriptCopyId)),
                   field("taskType", mz::toString(taskType)), field("targetType", mz::toString(targetType)),
                   field("targetId", targetId), field("grid", value(grid)), field("status", mz::toString(status))});
}

} // namespace mz
