/*
 * Builds the bundles of callbacks through which the workbench's script, assets, storyboard,
 * preview and export views act on the project. The callbacks capture the page's shared inner state
 * or a copy of the actions object, and none captures a controller, so a controller replaced by a
 * rebuild is picked up by the next click. Work goes from a callback to a coroutine or a controller
 * member and comes back as a CommandResult, which is shown as a toast, dropped quietly or returned
 * to the caller. Where the user types, the draft registry stands in front of the controller's
 * state. The bundles build on each other: assets takes functions from script, storyboard from
 * assets, and the storyboard dialog from storyboard.
 */
#include "WorkbenchPageActionsSupport.h"

#include "WorkbenchAssetDetail.h"
#include "WorkbenchFileNames.h"
#include "WorkbenchPageDialogs.h"
#include "WorkbenchPageProviders.h"

#include "features/workbench/assets/controller/AssetImageFiles.h"

#include "core/async/Clock.h"
#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/logging/LogEvent.h"
#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "core/result/TokenRedaction.h"
#include "core/scope/PlatformProviders.h"
#include "core/scope/Scope.h"
#include "features/workbench/assets/api/WorkbenchStyleHooks.h"
#include "features/workbench/core/api/PendingProjectUpload.h"
#include "features/workbench/core/api/WorkbenchStepMembers.h"
#include "features/workbench/core/api/WorkbenchStoryboardData.h"
#include "features/workbench/core/controller/WorkbenchCommandExecutor.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerProviders.h"
#include "features/workbench/core/controller/WorkbenchDraftAutosave.h"
#include "features/workbench/core/controller/WorkbenchDraftRegistry.h"
#include "features/workbench/core/project/ModelOptionLoader.h"
#include "features/workbench/core/project/ProjectContextEditor.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteProviders.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/preview/model/EpisodeDownloads.h"
#include "features/workbench/preview/model/ExportFileName.h"
#include "features/workbench/script/controller/ScriptFileController.h"
#include "features/workbench/script/data/ScriptFilesApi.h"

#include <QSaveFile>

namespace mz {

namespace pageActions {
namespace {

// Sends the idea as the user sees it, with the draft first and the state's text and references as
// the fallback. The controller, the state copy and the step are locals of the coroutine, so they
// stay alive until the generation has answered.
QCoro::Task<CommandResult> generateScriptOf(InnerPtr inner, WorkbenchPageActions actions) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    // One copy of the state serves both the fallback for the idea and the quote lookup, so a state
    // change in between cannot make the two disagree.
    const WorkbenchState state = controller->state();
    const std::shared_ptr<WorkbenchDraftRegistry> drafts = draftsOf(*inner, *controller);
    const WorkbenchDraftValue idea =
        draftValueOr(*drafts, WorkbenchDraftKey::of(runtimeOf(*controller), WorkbenchDraftKind::scriptIdea),
                     {state.ideaText, state.referencedAssets});
    // The quote is looked up for exactly the text, the parts and the state of this request. The
    // same text and parts go to generate below; changing them after this line would send a price
    // session that was read for other input.
    const std::optional<PricingOperationSession> quote =
        actions.readScriptGenerationQuote(idea.text, idea.parts, state);
    // No quote becomes a null pointer and does not stop the command: generate is still called and
    // has to deal with the null itself.
    const std::shared_ptr<const PricingOperationSession> held =
        quote ? std::make_shared<const PricingOperationSession>(*quote) : nullptr;
    const std::shared_ptr<WorkbenchScriptStepMember> step = controller->scriptStep();
    auto generating = step->generate(idea.text, held, idea.parts);
    co_return co_await std::move(generating);
}

// Nothing is awaited here: the answer is what the script step's guard gives for the current script
// text. The text comes from the draft, with the state's script as the fallback, so edits the state
// does not have yet count as well.
QCoro::Task<CommandResult> polishScriptOf(InnerPtr inner) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchState state = controller->state();
    const std::shared_ptr<WorkbenchDraftRegistry> drafts = draftsOf(*inner, *controller);
    const WorkbenchDraftValue script = draftValueOr(
        *drafts, WorkbenchDraftKey::of(runtimeOf(*controller), WorkbenchDraftKind::scriptText), {state.scriptText, {}});
    co_return controller->scriptStep()->guard(script.text);
}

// The prompt handed in is only the fallback. If it is "A" and the draft for the regeneration
// prompt was seeded and now holds "B", then "B" is sent; with no draft key, or a key not seeded
// yet, "A" is sent.
QCoro::Task<CommandResult> regenerateScriptOf(InnerPtr inner, QString given, WorkbenchPriceConfirmation confirm) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchState state = controller->state();
    QString prompt = given;
    const std::optional<WorkbenchDraftKey> key = regenerationPromptKey(runtimeOf(*controller), state);
    if (key) {
        const std::shared_ptr<WorkbenchDraftRegistry> drafts = draftsOf(*inner, *controller);
        // The test is whether the draft exists, not whether it has text. A prompt the user has
        // emptied therefore stays empty instead of turning back into the one handed in.
        if (drafts->isSeeded(*key))
            prompt = drafts->valueOf(*key).text;
    }
    const std::shared_ptr<WorkbenchScriptRegenerationMember> regeneration = controller->regenerationController();
    auto regenerating = regeneration->regenerate(prompt, std::move(confirm));
    co_return co_await std::move(regenerating);
}

// A shot command of the shot script section, which shows a failure in the user's words itself: an AppFailure
// answers failed with its user-facing text. The controller is let go before the wait.
template <class Call> QCoro::Task<CommandResult> shotCommandOf(InnerPtr inner, Call call) {
    // The task is kept outside the block that makes it, so the controller's shared pointer can end
    // with that block while the task is still awaited further down. Left empty, it means that
    // there was no controller.
    std::optional<QCoro::Task<CommandResult>> running;
    try {
        // A QCoro task starts at once and runs up to its first suspension, so the command is
        // already under way when this line ends. What is thrown while looking up or calling lands
        // in the handler below, whereas an exception from inside a coroutine is kept in its task
        // until the co_await.
        if (const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner))
            running.emplace(call(*controller->assetWorkspace()));
    } catch (const Exception& error) {
        // The message may quote a request, so it goes through token redaction before it reaches
        // the log. The caller gets only the reason unknown, without this text.
        qWarning().noquote() << "workbench.page.shot-command.error" << redactTokensInText(error.message());
        co_return CommandResult::failed(WorkbenchCommandReason::unknown);
    }
    if (!running)
        co_return CommandResult::cancelled();
    // Filled only by an AppFailure, whose kind and user message become the answer at the end.
    // Another Exception is logged and answered as unknown, so its technical text does not reach
    // the user.
    std::optional<AppFailure> failure;
    try {
        co_return co_await std::move(*running);
    } catch (const AppFailure& thrown) {
        failure = thrown;
    } catch (const Exception& error) {
        qWarning().noquote() << "workbench.page.shot-command.error" << redactTokensInText(error.message());
        co_return CommandResult::failed(WorkbenchCommandReason::unknown);
    }
    // Reached only after an AppFailure was caught, as the other paths have returned by then; that
    // is why the optional can be read without a test.
    co_return CommandResult::failed(commandReasonForFailure(failure->kind()), failure->userMessage());
}

} // namespace
} // namespace pageActions

// The returned functions outlive this call and may outlive the object it was made on, so they
// capture the shared inner pointer or a copy of the object by value and not this.
ScriptStepActions WorkbenchPageActions::scriptActions() const {
    using namespace pageActions;
    const InnerPtr inner = m_inner;
    const WorkbenchPageActions self = *this;
    ScriptStepActions actions;
    // Typing goes to the draft autosave and not straight into the controller's state. Without an
    // autosave the call does nothing.
    actions.editIdeaText = [inner](const QString& text) {
        if (inner->inputs.draftAutosave)
            inner->inputs.draftAutosave->onIdeaEdited(text);
    };
    // Changes the references of the idea draft and keeps its text. With the state's idea "X" and
    // references [a] in a draft just seeded, setting [b] leaves "X" with [b].
    actions.setIdeaReferences = [inner](const QList<QVariantMap>& references) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (!controller)
            return;
        const WorkbenchState state = controller->state();
        const std::shared_ptr<WorkbenchDraftRegistry> drafts = draftsOf(*inner, *controller);
        const WorkbenchDraftKey key = WorkbenchDraftKey::of(runtimeOf(*controller), WorkbenchDraftKind::scriptIdea);
        // The seed has to come before valueOf on the next line, so that there is a text to read
        // back even if the idea was not edited yet.
        drafts->seed(key, {state.ideaText, state.referencedAssets});
        drafts->replaceValue(key, {drafts->valueOf(key).text, references});
    };
    actions.editScriptText = [inner](const QString& text) {
        if (inner->inputs.draftAutosave)
            inner->inputs.draftAutosave->onScriptEdited(text);
    };
    // The command is passed as a function that makes the coroutine, not as a running task, so the
    // coroutine begins only when the toast runner calls it. Draft, state and quote are thus read
    // at that moment.
    actions.generateScript = [inner, self] {
        startWithToast(
            inner, [inner, self] { return guardedCommand([inner, self] { return generateScriptOf(inner, self); }); });
    };
    actions.polishScript = [inner] {
        startWithToast(inner, [inner] { return guardedCommand([inner] { return polishScriptOf(inner); }); });
    };
    actions.continueToAssets = [inner] {
        if (inner->inputs.goToStep)
            runDetached(QStringLiteral("workbench.page.continue"), inner->inputs.goToStep(WorkbenchStep::assets));
    };
    // The name and the bytes are copied into the command, because the references passed in may be
    // gone before the upload is over.
    actions.createProjectFromUpload = [inner](const QString& fileName, const QByteArray& bytes) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        const std::optional<qint64> projectId = controller ? controller->state().projectId : std::nullopt;
        // A project counts as saved only with a positive id: 42 does, while 0, a negative id, no
        // id or no controller do not. It is read before the command starts, so an id set during
        // the upload does not change how the result is treated.
        const bool saved = projectId && *projectId > 0;
        startWithToast(inner, [inner, fileName, bytes, saved] {
            auto command =
                guardedCommand([inner, fileName, bytes] { return createProjectFromUploadOf(inner, fileName, bytes); });
            // Only a saved project has its result filtered by withoutNoticedFileFailure. For an
            // unsaved one the result reaches the toast as it is.
            return saved ? withoutNoticedFileFailure(std::move(command)) : std::move(command);
        });
    };
    actions.removeScriptFile = [inner] {
        // memberCommand gives a function, and the trailing call starts it here: startQuietly takes
        // a task already made, whereas startWithToast takes the function itself. Mixing the two
        // forms up does not compile.
        startQuietly(QStringLiteral("workbench.page.remove-script-file"),
                     memberCommand(inner, &WorkbenchController::scriptFileController,
                                   [](WorkbenchScriptFileMember& files) { return files.remove(); })());
    };
    actions.selectTextModel = [inner](const QString& modelId) {
        // An id that does not parse ends the callback, so the project context keeps the model it
        // had. The image and video selections below follow the same rule.
        const std::optional<qint64> id = parseModelId(modelId);
        if (!id)
            return;
        startQuietly(QStringLiteral("workbench.page.text-model"),
                     setContextFieldOf(inner, [id](WorkbenchProjectContext& c) { c.textModelId = *id; }));
    };
    actions.selectImageModel = [inner](const QString& modelId) {
        const std::optional<qint64> id = parseModelId(modelId);
        if (!id)
            return;
        startQuietly(QStringLiteral("workbench.page.image-model"),
                     setContextFieldOf(inner, [id](WorkbenchProjectContext& c) { c.imageModelId = *id; }));
    };
    // The model id decides for the whole group: if it does not parse, the ratio, resolution and
    // duration chosen with it are dropped too.
    actions.selectVideoSettings = [inner](const ScriptVideoSettings& settings) {
        const std::optional<qint64> id = parseModelId(settings.videoModelId);
        if (!id)
            return;
        // The four fields are set in one context edit, so no edit of this callback carries the new
        // model with the ratio, resolution or duration of the old one.
        startQuietly(QStringLiteral("workbench.page.video-settings"),
                     setContextFieldOf(inner, [id, settings](WorkbenchProjectContext& c) {
                         c.videoModelId = *id;
                         c.videoRatio = settings.ratio;
                         c.videoResolution = settings.resolution;
                         c.videoDuration = settings.duration;
                     }));
    };
    // Nothing is fetched here. The provider's value is only marked stale, and the scope is checked
    // first because the callback can still be called when the scope is no longer usable.
    actions.reloadModelOptions = [inner] {
        if (scopeUsable(*inner))
            inner->inputs.scope->invalidate(workbenchModelOptionsProvider);
    };
    actions.openStylePicker = [self](QObject* dialogContext) { self.openStylePicker(dialogContext); };
    return actions;
}

// Asset commands come in two forms: most are started here and report by toast, while the shot
// commands and the two functions ending in Command return their task, so the caller can wait for
// the result.
AssetsStepActions WorkbenchPageActions::assetsActions() const {
    using namespace pageActions;
    const InnerPtr inner = m_inner;
    const WorkbenchPageActions self = *this;
    // Built only to take over its upload, image model and video settings functions, so that those
    // choices behave the same on both steps.
    const ScriptStepActions script = scriptActions();
    using Ws = WorkbenchAssetWorkspaceMember;
    // Wraps a call on the asset workspace into a command that can be started later. The calls
    // passed in must capture their arguments by value, since the command can run on after the
    // callback has returned.
    const auto workspace = [inner](auto call) {
        return memberCommand(inner, &WorkbenchController::assetWorkspace, std::move(call));
    };
    AssetsStepActions actions;
    actions.regenerateKind = [inner, workspace](WorkbenchAssetKind kind) {
        startWithToast(inner, workspace([kind](Ws& w) { return w.regenerateKind(kind); }));
    };
    // A plain call with no result to wait for or to show; without a controller it does nothing.
    actions.cancelQueuedImageGeneration = [inner](const WorkbenchV2Asset& asset) {
        if (const auto controller = controllerOf(*inner))
            controller->assetWorkspace()->cancelQueuedImageGeneration(asset);
    };
    // A refused deletion is told in the service's words; the success shows as the step's notice.
    actions.deleteAsset = [inner, workspace](const WorkbenchV2Asset& asset) {
        startWithToast(inner, workspace([asset](Ws& w) { return w.deleteAsset(asset); }));
    };
    // Returns the task without a toast, because the shot section shows the failure itself. A toast
    // here would tell the user the same thing twice.
    actions.deleteShot = [inner](const QString& shotId) {
        return shotCommandOf(inner, [shotId](Ws& w) { return w.deleteShot(shotId); });
    };
    actions.batchDeleteShots = [inner](const QStringList& shotIds) {
        return shotCommandOf(inner, [shotIds](Ws& w) { return w.batchDeleteShots(shotIds); });
    };
    // The first argument of reorderShots is a key made of the kind of change and the shot: id "7"
    // gives "reorder-shots-7". The prefix keeps it apart from the keys for adding and updating the
    // same shot.
    actions.reorderShots = [inner](const QString& id, const QStringList& ordered) {
        return shotCommandOf(
            inner, [id, ordered](Ws& w) { return w.reorderShots(QStringLiteral("reorder-shots-") + id, id, ordered); });
    };
    actions.addShot = [inner](const QString& firstId, const QString& secondId) {
        return shotCommandOf(inner, [firstId, secondId](Ws& w) {
            // The key is built from the second id alone: "3" and "9" give "add-shot-9", and two
            // calls that differ only in the first id share one key. updateShot below does the same
            // with its own prefix.
            return w.addShot(QStringLiteral("add-shot-") + secondId, firstId, secondId);
        });
    };
    actions.updateShot = [inner](const QVariantMap& changes, const QString& firstId, const QString& secondId) {
        return shotCommandOf(inner, [changes, firstId, secondId](Ws& w) {
            return w.updateShot(QStringLiteral("update-shot-") + secondId, changes, firstId, secondId);
        });
    };
    // Writes the draft that regenerateScriptOf reads back by the same key, so the text typed here
    // wins over the prompt passed with the click. The key depends on the state; when the state
    // gives none, the edit is dropped.
    actions.editRegenerationPrompt = [inner](const QString& text, const QList<QVariantMap>& references) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (!controller)
            return;
        const WorkbenchState state = controller->state();
        const std::optional<WorkbenchDraftKey> key = regenerationPromptKey(runtimeOf(*controller), state);
        if (!key)
            return;
        const std::shared_ptr<WorkbenchDraftRegistry> drafts = draftsOf(*inner, *controller);
        // Seeds from the idea, then replaces both the text and the references at once. Unlike
        // setIdeaReferences, nothing of the seeded value is kept.
        drafts->seed(*key, {state.ideaText, state.referencedAssets});
        drafts->replaceValue(*key, {text, references});
    };
    actions.regenerateScript = [inner](const QString& promptText, WorkbenchPriceConfirmation confirm) {
        startWithToast(inner, [inner, promptText, confirm] {
            // The captures are copied and not moved at this level, since the functions around them
            // are const when called. The one move of the confirmation takes place in
            // regenerateScriptOf, on its own parameter.
            return guardedCommand(
                [inner, promptText, confirm] { return regenerateScriptOf(inner, promptText, confirm); });
        });
    };
    actions.selectScriptCopy = [inner](qint64 copyId) {
        // Started quietly, so switching the copy brings up no toast from here. The copy id is
        // captured by value and stays valid however long the switch takes.
        startQuietly(
            QStringLiteral("workbench.page.select-copy"),
            memberCommand(inner, &WorkbenchController::regenerationController,
                          [copyId](WorkbenchScriptRegenerationMember& r) { return r.selectScriptCopy(copyId); })());
    };
    actions.replicateScriptCopy = [inner](qint64 copyId) {
        startQuietly(
            QStringLiteral("workbench.page.replicate-copy"),
            memberCommand(inner, &WorkbenchController::regenerationController,
                          [copyId](WorkbenchScriptRegenerationMember& r) { return r.replicateScriptCopy(copyId); })());
    };
    actions.openStylePicker = [self](QObject* dialogContext) { self.openStylePicker(dialogContext); };
    actions.createProjectFromUpload = script.createProjectFromUpload;
    actions.selectImageModel = script.selectImageModel;
    actions.selectVideoSettings = script.selectVideoSettings;
    actions.generateStoryboards = [inner] {
        // The storyboard step uses this same function, so the step has to be looked up to tell
        // where the click came from: false on the assets step or without a controller, true on
        // another step. It is read before the command starts, so a later change of step does not
        // alter it.
        const bool outsideAssets =
            controllerOf(*inner) && controllerOf(*inner)->state().currentStep != WorkbenchStep::assets;
        startWithToast(inner, memberCommand(inner, &WorkbenchController::styleController,
                                            [outsideAssets](WorkbenchStyleMember& style) {
                                                return style.submitStoryboardGenerationTask(true, outsideAssets);
                                            }));
    };
    // The same work as regenerateKind, but the presenter's task is returned, so the caller learns
    // when it ended and how.
    actions.regenerateKindCommand = [inner, workspace](WorkbenchAssetKind kind) {
        return presenterOf(*inner).runWithResultToast(workspace([kind](Ws& w) { return w.regenerateKind(kind); }));
    };
    actions.generateStoryboardsCommand = [inner] {
        return presenterOf(*inner).runWithResultToast(
            memberCommand(inner, &WorkbenchController::styleController, [](WorkbenchStyleMember& style) {
                // The second argument is fixed to false here, where generateStoryboards works it
                // out from the current step. This form is therefore meant for callers on the
                // assets step.
                return style.submitStoryboardGenerationTask(true, false);
            }));
    };
    return actions;
}

// The order of the assignments matters in one place: forward copies generateMainImage when it is
// created, so that one has to be filled in before it.
AssetReferenceCallbacks WorkbenchPageActions::referenceCallbacks() const {
    using namespace pageActions;
    const InnerPtr inner = m_inner;
    const WorkbenchPageActions self = *this;
    using Ws = WorkbenchAssetWorkspaceMember;
    const auto workspace = [inner](auto call) {
        return memberCommand(inner, &WorkbenchController::assetWorkspace, std::move(call));
    };
    AssetReferenceCallbacks callbacks;
    callbacks.runAction = [inner](std::function<void()> action) { presenterOf(*inner).run(action); };
    callbacks.generateMainImage = [inner, workspace](const WorkbenchV2Asset& asset) {
        startWithToast(inner, workspace([asset](Ws& w) { return w.generateMainImage(asset); }));
    };
    callbacks.setVideoReferenceImage = [inner, workspace](const WorkbenchV2Asset& asset, int index) {
        startWithToast(inner, workspace([asset, index](Ws& w) { return w.setVideoReferenceImage(asset, index); }));
    };
    callbacks.regenerateAsset = [inner, workspace](const WorkbenchV2Asset& asset, int grid) {
        startWithToast(inner, workspace([asset, grid](Ws& w) { return w.regenerateAsset(asset, grid); }));
    };
    // Cancels for one asset and one grid, directly and without a toast, unlike the regeneration
    // that it calls off.
    callbacks.cancelQueuedGridRegeneration = [inner](const WorkbenchV2Asset& asset, int grid) {
        if (const auto controller = controllerOf(*inner))
            controller->assetWorkspace()->cancelQueuedGridRegeneration(asset, grid);
    };
    callbacks.restoreImageVersion = [inner, workspace](const WorkbenchV2Asset& asset, int version) {
        startWithToast(inner, workspace([asset, version](Ws& w) { return w.restoreImageVersion(asset, version); }));
    };
    // The arguments come by value and are moved on into the coroutine, which then owns them for as
    // long as the upload takes.
    callbacks.uploadReferenceImage = [inner](QString fileName, QByteArray bytes, QString bucket) {
        return uploadReferenceImageOf(inner, std::move(fileName), std::move(bytes), std::move(bucket));
    };
    callbacks.uploadAssetImage = [inner, workspace](const WorkbenchV2Asset& asset, int slot, const QString& name,
                                                    const QByteArray& bytes) {
        startWithToast(inner, workspace([asset, slot, name, bytes](Ws& w) {
                           return w.uploadAssetImage(asset, slot, name, bytes);
                       }));
    };
    // Called outside a dialog, so no dialog context is passed. The detail dialog opened by forward
    // uses its own function, which hands its context over.
    callbacks.downloadAssetImage = [self](WorkbenchV2Asset asset, int slot) {
        return self.downloadAssetImage(std::move(asset), slot, nullptr);
    };
    callbacks.openImageModelPicker = [self](QObject* dialogContext) {
        runDetached(QStringLiteral("workbench.page.image-model-picker"), self.openImageModelPicker(dialogContext));
    };
    // The init capture copies the function as it is now. Moved above the assignment of
    // generateMainImage, it would copy an empty std::function, and calling that throws
    // std::bad_function_call.
    callbacks.forward = [inner, self, generate = callbacks.generateMainImage](QObject* context,
                                                                              const WorkbenchV2Asset& asset) {
        WorkbenchAssetDetailSources sources;
        // The dialog gets a null scope when the page's scope can no longer be used, and has to
        // allow for that.
        sources.scope = scopeUsable(*inner) ? inner->inputs.scope : nullptr;
        // A lookup and not a controller, so a dialog that stays open finds the controller of the
        // moment and does not keep an old one alive.
        sources.controller = [inner] { return controllerOf(*inner); };
        sources.generateMainImage = generate;
        sources.downloadAssetImage = [self](WorkbenchV2Asset target, int grid, QObject* dialogContext) {
            return self.downloadAssetImage(std::move(target), grid, dialogContext);
        };
        // Left unset when uploading is not offered, so the dialog can tell from the empty function
        // that there is no upload.
        if (referenceUploadOffered(*inner))
            sources.uploadReferenceImage = [inner](QString fileName, QByteArray bytes, QString purpose) {
                return uploadReferenceImageOf(inner, std::move(fileName), std::move(bytes), std::move(purpose));
            };
        sources.openImageModelPicker = [self](QObject* dialogContext) {
            runDetached(QStringLiteral("workbench.page.image-model-picker"), self.openImageModelPicker(dialogContext));
        };
        // The dialog runs detached and can outlast the object it was opened from. The QPointer
        // becomes null when that object is destroyed, where a raw pointer would dangle.
        runDetached(QStringLiteral("workbench.page.asset-detail"),
                    openWorkbenchAssetDetail(std::move(sources), QPointer<QObject>(contextOr(*inner, context)), asset));
    };
    // Creating and generating are one command with one result, so the user sees a single toast for
    // both. The optional prompt is copied as it is, and no prompt stays distinct from an empty
    // one.
    callbacks.createAssetAndGenerate = [inner, workspace](WorkbenchAssetKind kind, const QString& name,
                                                          const QString& description,
                                                          const std::optional<QString>& prompt) {
        startWithToast(inner, workspace([kind, name, description, prompt](Ws& w) {
                           return w.createAssetAndGenerate(kind, name, description, prompt);
                       }));
    };
    return callbacks;
}

StoryboardStepActions WorkbenchPageActions::storyboardActions() const {
    using namespace pageActions;
    const InnerPtr inner = m_inner;
    // Needed only for generateStoryboards, which is shared so that both steps submit the task in
    // the same way.
    const AssetsStepActions assets = assetsActions();
    using Sb = WorkbenchStoryboardMember;
    const auto storyboard = [inner](auto call) {
        return memberCommand(inner, &WorkbenchController::storyboardController, std::move(call));
    };
    StoryboardStepActions actions;
    // The ratio is written into the projection directly, together with an operation begun at this
    // click. The style selection below works the same way.
    actions.setAspectRatio = [inner](const QString& ratio) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (controller)
            controller->storyboardProjection()->selectAspectRatio(controller->beginOperation(), ratio);
    };
    actions.applySelectedStyle = [inner](const SelectedStyle& style) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (controller)
            controller->storyboardProjection()->applySelectedStyle(controller->beginOperation(), style);
    };
    actions.reloadStoryboardData = [inner] {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        const std::optional<qint64> projectId = controller ? controller->state().projectId : std::nullopt;
        // The storyboard data is held per project id, so only the entry of this project is
        // invalidated. An id of 0 or below, or none, has no saved project behind it and is
        // ignored.
        if (projectId && *projectId > 0)
            inner->inputs.scope->invalidate(projectStoryboardDataProvider(*projectId));
    };
    actions.generateStoryboards = assets.generateStoryboards;
    actions.cancelQueuedRegeneration = [inner](const QString& key) {
        if (const auto controller = controllerOf(*inner))
            controller->storyboardController()->cancelQueuedRegeneration(key);
    };
    actions.deleteStoryboard = [storyboard](const WorkbenchV2Storyboard& item) {
        startQuietly(QStringLiteral("workbench.page.delete-storyboard"),
                     storyboard([item](Sb& s) { return s.deleteStoryboard(item); })());
    };
    return actions;
}

// Gives the dialog the step's own style function, so choosing a style there goes through the same
// projection update as on the step.
StoryboardActions WorkbenchPageActions::storyboardDialogActions() const {
    using namespace pageActions;
    const InnerPtr inner = m_inner;
    const StoryboardStepActions step = storyboardActions();
    StoryboardActions actions;
    // The dialog hands over a command and gets nothing back; the outcome reaches the user only
    // through the toast.
    actions.runWithResultToast = [inner](std::function<QCoro::Task<CommandResult>()> command) {
        startWithToast(inner, std::move(command));
    };
    actions.run = [inner](std::function<void()> action) { presenterOf(*inner).run(action); };
    actions.applySelectedStyle = step.applySelectedStyle;
    actions.deleteStyle = [inner](const QString& styleId) {
        startWithToast(inner,
                       memberCommand(inner, &WorkbenchController::styleController,
                                     [styleId](WorkbenchStyleMember& style) { return style.deleteStyle(styleId); }));
    };
    return actions;
}

PreviewStepActions WorkbenchPageActions::previewActions() const {
    using namespace pageActions;
    const InnerPtr inner = m_inner;
    PreviewStepActions actions;
    // The storyboards are copied into the command, so the reload works with the list as it was at
    // the click, even if the view changes its own meanwhile.
    actions.reloadPreview = [inner](const QList<WorkbenchV2Storyboard>& storyboards) {
        startQuietly(QStringLiteral("workbench.page.reload-preview"),
                     memberCommand(inner, &WorkbenchController::previewCommands,
                                   [storyboards](WorkbenchPreviewCommandsMember& preview) {
                                       return preview.reloadCurrentEpisode(storyboards);
                                   })());
    };
    actions.selectPreviewEpisode = [inner](qint64 episodeId) {
        startQuietly(QStringLiteral("workbench.page.select-episode"),
                     guardedCommand([inner, episodeId]() -> QCoro::Task<CommandResult> {
                         const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
                         // This lambda is no coroutine: it passes on the task of loadPreview.
                         // Without a controller, a small coroutine lambda supplies a cancelled
                         // result; it captures nothing, so it does not matter that the lambda
                         // object is gone right after the call.
                         if (!controller)
                             return []() -> QCoro::Task<CommandResult> { co_return CommandResult::cancelled(); }();
                         return controller->loadPreview(episodeId);
                     }));
    };
    return actions;
}

PreviewExportActions WorkbenchPageActions::exportActions() const {
    using namespace pageActions;
    const InnerPtr inner = m_inner;
    const WorkbenchPageActions self = *this;
    // Sends a change through the controller's command executor instead of setting the state
    // directly. A change is a function from the old state to the new one, and without a controller
    // it is dropped.
    const auto runChange = [inner](WorkbenchMutation change) {
        if (const auto controller = controllerOf(*inner))
            controller->commandExecutor()->run(change);
    };
    PreviewExportActions actions;
    actions.selectExportOption = [runChange](const WorkbenchExportOption& option) {
        // Works on a copy of the state it is given, not on one captured at the click, so other
        // changes made before it runs are kept.
        runChange([option](const WorkbenchState& state) {
            WorkbenchState next = state;
            next.selectedExport = option;
            // The notice is the fixed text followed by the option's name: a name of "MP4" gives
            // "已选择MP4".
            next.notice = QStringLiteral("已选择") + option.name;
            return next;
        });
    };
    // The two selection commands of the project's export controller.
    const auto withExporter = [inner](const std::function<void(WorkbenchExportMember&)>& call) {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (!controller)
            return;
        // The selection calls return no CommandResult that could carry an error, so an Exception
        // ends here as a log line and does not escape into the view that called.
        try {
            call(*controller->exportController());
        } catch (const Exception& error) {
            qWarning().noquote() << "workbench.page.export-selection.error" << error.message();
        }
    };
    actions.selectAllExportEpisodes = [withExporter](bool selected) {
        withExporter([selected](WorkbenchExportMember& exporter) { exporter.setAllEpisodesSelected(selected); });
    };
    actions.selectExportEpisode = [withExporter](int episodeNo, bool selected) {
        withExporter([episodeNo, selected](WorkbenchExportMember& exporter) {
            exporter.setEpisodeSelected(episodeNo, selected);
        });
    };
    actions.exportEpisodes = [inner] {
        // The state's options, with the selection in their flags: the export keeps them as the state's options.
        startWithToast(
            inner, memberCommand(inner, &WorkbenchController::exportController, [](WorkbenchExportMember& exporter) {
                return exporter.exportEpisodes(std::nullopt);
            }));
    };
    // Unlike exportEpisodes, this passes the options of the submission explicitly and returns the
    // task, so the caller can wait for the result as well as have the toast.
    actions.submitExport = [inner](ExportSubmission submission) {
        return presenterOf(*inner).runWithResultToast(
            memberCommand(inner, &WorkbenchController::exportController, [submission](WorkbenchExportMember& exporter) {
                return exporter.exportEpisodes(submission);
            }));
    };
    actions.episodeDownloadList = [inner] { return episodeDownloadListOf(inner); };
    // The progress callback and the cancel token are moved through to the save routine unchanged;
    // the returned task belongs to the caller, who holds the other end of the token.
    actions.saveEpisodeDownloads = [self](QList<EpisodeDownloadEntry> entries, QObject* dialogContext,
                                          std::function<void(EpisodeDownloadProgress)> onProgress,
                                          CancelToken cancellation) {
        return self.saveEpisodeDownloads(std::move(entries), dialogContext, std::move(onProgress),
                                         std::move(cancellation));
    };
    return actions;
}

} // namespace mz
