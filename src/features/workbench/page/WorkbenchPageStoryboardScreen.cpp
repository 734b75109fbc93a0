#include "features/workbench/page/WorkbenchPageStoryboardScreen.h"

#include "core/async/Detached.h"
#include "design/AppToastQueue.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/model/PreviewStepRecords.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/page/WorkbenchPageActions.h"
#include "features/workbench/page/WorkbenchPageProviders.h"
#include "features/workbench/page/WorkbenchPageStoryboard.h"
#include "features/workbench/storyboard/controller/StoryboardDeletion.h"
#include "features/workbench/storyboard/controller/StoryboardGeneration.h"

#include <QPointer>

namespace mz {

namespace {

QCoro::Task<WorkbenchCommandResult<>> pageStoryboardScreenCancelled() {
    co_return WorkbenchCommandResult<>::cancelled();
}

QCoro::Task<> pageStoryboardScreenGo(std::function<QCoro::Task<WorkbenchStepSwitch>(WorkbenchStep)> goToStep,
                                     WorkbenchStep step) {
    co_await goToStep(step);
}

} // namespace

StoryboardStepPort pageStoryboardEditorPort(const WorkbenchPageActions& actions, QObject* dialogContext) {
    StoryboardStepPort port;
    port.scope = actions.inputs().scope;
    // The drafts live in the state of the controller the page shows: the draft's, for a project made from one.
    port.controllerKey =
        workbenchControllerKeyOf(actions.inputs().projectId ? actions.inputs().projectId() : std::nullopt);
    const QPointer<QObject> context(dialogContext);
    const std::shared_ptr<WorkbenchController> controller = actions.controller();
    const QPointer<WorkbenchController> held(controller.get());
    const std::shared_ptr<PageStoryboardMember> member = controller ? pageStoryboardMember(*controller) : nullptr;

    StoryboardStepTargets targets;
    targets.storyboards = member ? member->controller() : nullptr;
    targets.generate = [held](StoryboardGenerationIntent intent, bool reloadWhileGenerating) {
        const std::shared_ptr<WorkbenchStyleMember> style = held ? held->styleController() : nullptr;
        if (!style)
            return pageStoryboardScreenCancelled();
        return style->submitStoryboardGenerationTask(intent == StoryboardGenerationIntent::primary,
                                                     reloadWhileGenerating);
    };
    targets.state = [held] { return held ? held->state() : WorkbenchState::initial(); };
    // The signed-in identity's hub knows the client's own runs (the controller's task port may be unset).
    Scope* records = actions.inputs().scope;
    targets.tasksOf = [records](qint64 projectId) {
        return records && !records->isDisposed() ? records->read(workbenchProjectTaskRecordsProvider(projectId))
                                                 : QList<WorkbenchAiTaskRecord>{};
    };
    targets.showInfo = [context](QString message) {
        showAppToast(context, AppToastMessage{AppFeedbackTone::info, message});
    };
    port.state = targets.state;
    if (targets.storyboards) {
        port.forwarders = makeStoryboardStepForwarders(std::move(targets));
    } else {
        // Another member factory: only the generation and the guard.
        StoryboardStepForwarders forwarders = makeStoryboardStepForwarders(std::move(targets));
        StoryboardStepForwarders bare;
        bare.generateStoryboards = forwarders.generateStoryboards;
        bare.refuseWhileRegenerating = forwarders.refuseWhileRegenerating;
        port.forwarders = std::move(bare);
    }

    const auto goToStep = actions.inputs().goToStep;
    port.goToAssets = [goToStep] {
        if (goToStep)
            runDetached(QStringLiteral("storyboard.page.go-assets"),
                        pageStoryboardScreenGo(goToStep, WorkbenchStep::assets));
    };
    port.goToPreview = [goToStep] {
        if (goToStep)
            runDetached(QStringLiteral("storyboard.page.go-preview"),
                        pageStoryboardScreenGo(goToStep, WorkbenchStep::preview));
    };
    const WorkbenchPageActions page = actions;
    port.showStyleGallery = [page, context] { page.openStylePicker(context); };
    Scope* scope = actions.inputs().scope;
    port.warmQuote = [scope](const ShotVideoQuoteKey& key) {
        if (scope)
            scope->read(storyboardVideoQuoteProvider(key));
    };
    port.toast = [context](AppFeedbackTone tone, QString message) {
        showAppToast(context, AppToastMessage{tone, message});
    };
    return port;
}

StoryboardStepPort pageStoryboardStepPort(const WorkbenchPageActions& actions, const StoryboardStepBundle& bundle,
                                          QObject* dialogContext) {
    StoryboardStepPort port = pageStoryboardEditorPort(actions, dialogContext);
    port.selectAspectRatio = bundle.actions.setAspectRatio;
    port.retrySettings = bundle.actions.reloadStoryboardData;
    port.runWithResultToast = bundle.storyboardActions.runWithResultToast;
    return port;
}

AppFeedbackTone workbenchNoticeTone(const QString& notice) {
    if (notice == storyboardDeletionMessages::deleteFailed || notice == storyboardGenerationMessages::noNextEpisode)
        return AppFeedbackTone::error;
    if (notice == storyboardDeletionMessages::cancelUnavailable ||
        notice == storyboardDeletionMessages::restoreUnavailable || notice == storyboardMessages::dialogueUnavailable ||
        notice.startsWith(exportMessages::partial))
        return AppFeedbackTone::warning;
    return AppFeedbackTone::info;
}

} // namespace mz
