/*
 * Decides from a state alone whether a step may be entered, and picks the notice text for a
 * refused step or a failed load. Nothing here changes the state; callers publish the text.
 */
#include "WorkbenchStepGuards.h"

#include "core/network/ApiEnvelope.h"
#include "core/result/AppFailure.h"

namespace mz {

bool canEnterStep(const WorkbenchState& state, WorkbenchStep target) {
    // Has to come before the order test, which would let a closed script step through when it lies
    // behind the current step.
    if (target == WorkbenchStep::script && state.scriptStepClosed())
        return false;
    if (target <= state.currentStep)
        return true;
    switch (target) {
    case WorkbenchStep::assets:
        // A committed script of nothing but whitespace counts as none.
        return state.progressStep > WorkbenchStep::script || !state.committedScriptText.trimmed().isEmpty();
    case WorkbenchStep::storyboard:
        return state.storyboardGenerated;
    case WorkbenchStep::preview:
        return !state.storyboards.isEmpty();
    case WorkbenchStep::script:
        break;
    }
    return true;
}

QString stepRefusalNotice(WorkbenchStep step) {
    switch (step) {
    case WorkbenchStep::script:
        return QStringLiteral("剧本已生成，无法返回第一步");
    case WorkbenchStep::assets:
        return QStringLiteral("请先生成或上传剧本");
    case WorkbenchStep::storyboard:
        return QStringLiteral("尚未生成分镜，请先在第二步点击生成分镜");
    case WorkbenchStep::preview:
        break;
    }
    // Preview breaks out of the switch and gets this text.
    return QStringLiteral("请先生成分镜");
}

QString stepLoadFailureNotice(WorkbenchStep step) {
    switch (step) {
    case WorkbenchStep::script:
        return QStringLiteral("剧本加载失败，请稍后重试");
    case WorkbenchStep::assets:
        return QStringLiteral("素材加载失败，请稍后重试");
    case WorkbenchStep::storyboard:
        return QStringLiteral("分镜加载失败，请稍后重试");
    case WorkbenchStep::preview:
        break;
    }
    return QStringLiteral("视频预览加载失败，请稍后重试");
}

QString stepLoadFailureNotice(WorkbenchStep step, std::exception_ptr error) {
    const QString notGenerated = QStringLiteral("storyboard_not_generated");
    QString message;
    try {
        // std::rethrow_exception must not be given a null pointer; without an error the message
        // stays empty.
        if (error)
            std::rethrow_exception(error);
    } catch (const WorkbenchBusinessFailure& failure) {
        if (failure.code() == notGenerated)
            message = failure.message().trimmed();
    } catch (const AppFailure& failure) {
        if (failure.is<BusinessFailure>() && failure.code() == notGenerated)
            message = failure.message().trimmed();
    } catch (...) {
    }
    // Other exceptions, other codes and a blank message such as "  " all end here with an empty
    // message and get the step's general text.
    return message.isEmpty() ? stepLoadFailureNotice(step) : message;
}

} // namespace mz
