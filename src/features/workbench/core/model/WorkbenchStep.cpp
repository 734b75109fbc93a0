/*
 * Converts the step, busy and blocking-task enums to text, and steps to and from their 1-based
 * numbers. The qualified names build on plain ones: a step's goes through workbenchStepName, and a
 * set's joins the step names. Number and name lookups rest on the enumerators counting up from
 * zero, so enum order, step array and name tables have to change together.
 */
#include "WorkbenchStep.h"

#include <QStringList>

namespace mz {

QString toString(WorkbenchStep step) {
    return QStringLiteral("WorkbenchStep.") + workbenchStepName(step);
}

QString workbenchStepName(WorkbenchStep step) {
    switch (step) {
    case WorkbenchStep::script:
        return QStringLiteral("script");
    case WorkbenchStep::assets:
        return QStringLiteral("assets");
    case WorkbenchStep::storyboard:
        return QStringLiteral("storyboard");
    case WorkbenchStep::preview:
        return QStringLiteral("preview");
    }
    return {};
}

int workbenchStepNumber(WorkbenchStep step) {
    return static_cast<int>(step) + 1;
}

std::optional<WorkbenchStep> workbenchStepFromNumber(int number) {
    // The check comes before the subtraction and cast because 0 would otherwise become a huge
    // index. With four steps, 4 gives index 3, preview, while 0 and 5 give nullopt.
    if (number < 1 || number > static_cast<int>(allWorkbenchSteps.size()))
        return std::nullopt;
    return allWorkbenchSteps[static_cast<size_t>(number - 1)];
}

QString workbenchStepMobileLabel(WorkbenchStep step) {
    switch (step) {
    case WorkbenchStep::script:
        return QStringLiteral("剧本编辑");
    case WorkbenchStep::assets:
        return QStringLiteral("场景生成");
    case WorkbenchStep::storyboard:
        return QStringLiteral("分镜设置");
    case WorkbenchStep::preview:
        return QStringLiteral("视频预览");
    }
    return {};
}

QString workbenchStepDesktopLabel(WorkbenchStep step) {
    // One name per step on every width.
    return workbenchStepMobileLabel(step);
}

QString toString(const WorkbenchStepSet& steps) {
    QStringList names;
    // The set iterates in enum order, not insertion order; an empty set prints "{}".
    for (WorkbenchStep step : steps)
        names << toString(step);
    return QStringLiteral("{") + names.join(QStringLiteral(", ")) + QStringLiteral("}");
}

QString toString(WorkbenchBusy busy) {
    // Indexed by enumerator value, so a new enumerator needs its name at the same position.
    static const char* const names[] = {"none", "script", "assets", "image", "storyboard", "export"};
    return QStringLiteral("WorkbenchBusy.") + QLatin1String(names[static_cast<int>(busy)]);
}

QString toString(WorkbenchBlockingTask task) {
    static const char* const names[] = {
        "scriptGeneration",     "scriptPolishing", "scriptImportParsing", "assetExtraction", "assetRegeneration",
        "storyboardGeneration", "export"};
    return QStringLiteral("WorkbenchBlockingTask.") + QLatin1String(names[static_cast<int>(task)]);
}

} // namespace mz
