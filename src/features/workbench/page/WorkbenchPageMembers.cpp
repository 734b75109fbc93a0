/*
 * Builds the step members that a workbench controller asks its factory for, and the services and
 * overrides that connect them to the page. Small adapters turn the script, file, copy and style
 * controllers into the member interfaces, converting arguments and reducing outcomes to command
 * results. Several of them keep their controller alive until a running command ends. The workbench
 * controller itself is held through guarded pointers where a member may outlive it, while scopes
 * are held as plain pointers and must outlive whatever uses them. The overrides at the end put
 * this factory in place.
 */
#include "WorkbenchPageMembers.h"

#include "AssetWorkspaceAdapter.h"

#include "core/logging/LogEvent.h"

#include "WorkbenchPage.h"
#include "WorkbenchPageRecovery.h"
#include "WorkbenchPageStepPorts.h"
#include "WorkbenchPageStoryboard.h"

#include "core/async/Clock.h"
#include "design/AppToastQueue.h"
#include "features/workbench/assets/styles/WorkbenchStyleController.h"
#include "features/workbench/core/api/PendingProjectUpload.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/core/controller/WorkbenchControllerDependencies.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteRunner.h"
#include "features/workbench/preview/controller/WorkbenchExportController.h"
#include "features/workbench/preview/controller/WorkbenchPreviewCommands.h"
#include "features/workbench/preview/controller/WorkbenchPreviewController.h"
#include "features/workbench/preview/data/ExportQuoteProviders.h"
#include "features/workbench/script/controller/ScriptCopyController.h"
#include "features/workbench/script/controller/ScriptFileController.h"
#include "features/workbench/script/controller/ScriptStepComposition.h"
#include "features/workbench/storyboard/controller/StoryboardController.h"
#include "features/workbench/storyboard/controller/StoryboardDeletion.h"
#include "features/workbench/storyboard/controller/StoryboardGeneration.h"
#include "features/workbench/storyboard/controller/StoryboardProjectionUpdater.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"

namespace mz {

namespace {

using CommandResult = WorkbenchCommandResult<>;

// The shared answer for a step whose services cannot be reached: a blocked validation result
// rather than an exception.
CommandResult unavailable() {
    return CommandResult::blocked(WorkbenchCommandReason::validation, workbenchStepUnavailableMessage);
}

// The same answer as a task, for functions that return a task without being coroutines themselves.
QCoro::Task<CommandResult> unavailableLater() {
    co_return unavailable();
}

// Forwards script commands to the step controller and keeps the whole set of script members, so
// the controller and the save state live as long as the adapter.
class ScriptStepAdapter final : public WorkbenchScriptStepMember {
public:
    explicit ScriptStepAdapter(ScriptStepMembers members) : m_members(std::move(members)) {}

    QCoro::Task<CommandResult> generate(QString ideaText, std::shared_ptr<const PricingOperationSession> quote,
                                        QList<QVariantMap> referencedAssets) override {
        // The step controller takes an optional session by value, while callers hold a shared
        // constant one. The session is copied, and a null quote becomes an empty optional.
        std::optional<PricingOperationSession> held;
        if (quote)
            held = *quote;
        return m_members.stepController->generate(std::move(ideaText), std::move(held), std::move(referencedAssets));
    }
    CommandResult guard(const QString& scriptText) override { return m_members.stepController->guard(scriptText); }
    QCoro::Task<WorkbenchCommandResult<bool>> saveScript(QString text) override {
        return m_members.stepController->saveScript(std::move(text));
    }
    // Goes to the save state, not the step controller, so it records what counts as saved without
    // starting a save.
    void setLastSavedScriptText(const QString& text) override { m_members.saveState->setLastSavedText(text); }

private:
    ScriptStepMembers m_members;
};

// Offers the script copy controller as the regeneration member; stopping it closes that
// controller.
class RegenerationAdapter final : public WorkbenchScriptRegenerationMember {
public:
    explicit RegenerationAdapter(std::shared_ptr<ScriptCopyController> copies) : m_copies(std::move(copies)) {}

    QCoro::Task<CommandResult> regenerate(QString prompt, WorkbenchPriceConfirmation confirm) override {
        return m_copies->regenerate(std::move(prompt), std::move(confirm));
    }
    QCoro::Task<CommandResult> selectScriptCopy(qint64 id) override { return m_copies->selectScriptCopy(id); }
    QCoro::Task<CommandResult> replicateScriptCopy(qint64 id) override { return m_copies->replicateScriptCopy(id); }
    void stop() override { m_copies->close(); }

private:
    std::shared_ptr<ScriptCopyController> m_copies;
};

class ScriptFileAdapter final : public WorkbenchScriptFileMember {
public:
    explicit ScriptFileAdapter(std::shared_ptr<ScriptFileController> files) : m_files(std::move(files)) {}

    QCoro::Task<CommandResult> upload(QByteArray bytes, QString fileName) override {
        // The controller is passed along with its own command so that it survives until the
        // command ends, even if this adapter is released first.
        return answered(m_files, m_files->upload(std::move(bytes), std::move(fileName)));
    }
    QCoro::Task<CommandResult> remove() override { return answered(m_files, m_files->remove()); }

private:
    // A command that throws (its storage or client missing) answers failed instead of escaping into the caller.
    static QCoro::Task<CommandResult> answered(std::shared_ptr<ScriptFileController> keep,
                                               QCoro::Task<CommandResult> command) {
        try {
            const CommandResult result = co_await std::move(command);
            co_return result;
        } catch (const std::exception& error) {
            // The text of the exception goes to the log only. The user gets the controller's fixed
            // failure message from the result below.
            logEvent(QStringLiteral("script_file.command.escaped"),
                     {{QStringLiteral("error"), QString::fromUtf8(error.what())}});
        }
        // This only silences the unused warning. The parameter does its work by sitting in the
        // coroutine frame, which keeps the controller alive until the end.
        Q_UNUSED(keep);
        co_return CommandResult::failed(WorkbenchCommandReason::unknown, ScriptFileController::failureMessage);
    }

    std::shared_ptr<ScriptFileController> m_files;
};

// The controller's storyboard services, from its storyboard member; null when another factory made that member.
std::shared_ptr<StoryboardController> pageStoryboardsOf(WorkbenchController& controller) {
    const auto member = pageStoryboardMember(controller);
    return member ? member->controller() : nullptr;
}

// The style controller behind the style member, joined here with the storyboard generation it hosts (the assets
// library cannot reach the storyboard gateway).
class StyleAdapter final : public WorkbenchStyleMember {
public:
    StyleAdapter(WorkbenchController& controller, std::shared_ptr<WorkbenchStyleController> styles)
        : m_controller(&controller), m_styles(std::move(styles)) {}

    // The next target always reloads while generating; the primary one unless asked from the assets step.
    QCoro::Task<CommandResult> submitStoryboardGenerationTask(bool primaryTarget, bool outsideAssetsStep) override {
        // The controller is watched by a QPointer and its disposed flag is tested too, so a late
        // call is answered as unavailable instead of reaching into a finished controller.
        const std::shared_ptr<StoryboardController> storyboards =
            m_controller && !m_controller->isDisposed() ? pageStoryboardsOf(*m_controller) : nullptr;
        if (!storyboards)
            return unavailableLater();
        // Built on first use, because the storyboard services are looked up through the controller
        // at call time. Later calls reuse the same generation object, along with the dependencies
        // taken from the first lookup.
        if (!m_generation)
            m_generation = std::make_shared<StoryboardGeneration>(storyboards->dependencies());
        // The last argument is the reload flag. Primary from the assets step gives false, primary
        // from elsewhere gives true, and next gives true in both cases.
        return generated(m_generation, storyboards,
                         primaryTarget ? StoryboardGenerationIntent::primary : StoryboardGenerationIntent::next,
                         !primaryTarget || outsideAssetsStep);
    }
    // The controller's notice tells the outcome; a refusal answers cancelled so that no second toast shows.
    QCoro::Task<CommandResult> deleteStyle(QString styleId) override {
        // The id arrives as text and is trimmed and parsed: " 42 " gives 42. Text that is not a
        // number is passed on as 0, leaving the refusal to the style controller.
        bool ok = false;
        const qint64 id = styleId.trimmed().toLongLong(&ok);
        return answered(m_styles, m_styles->deleteStyle(ok ? id : 0));
    }
    QCoro::Task<CommandResult> createCustomStyle(QString name, QString prompt, bool generateReferenceImage,
                                                 std::optional<qint64> imageModelId,
                                                 std::optional<QString> referenceImageUrl) override {
        return answered(m_styles,
                        m_styles->createCustomStyle(std::move(name), std::move(prompt), generateReferenceImage,
                                                    imageModelId, std::move(referenceImageUrl)));
    }

private:
    // Reduces the controller's yes or no to applied or cancelled, and holds the controller until
    // the command has finished.
    static QCoro::Task<CommandResult> answered(std::shared_ptr<WorkbenchStyleController> keep,
                                               QCoro::Task<bool> command) {
        const bool done = co_await std::move(command);
        Q_UNUSED(keep);
        co_return done ? CommandResult::applied() : CommandResult::cancelled();
    }
    // Keeps the generation and the storyboard services alive for the run.
    static QCoro::Task<CommandResult> generated(std::shared_ptr<StoryboardGeneration> generation,
                                                std::shared_ptr<StoryboardController> keep,
                                                StoryboardGenerationIntent intent, bool reloadWhileGenerating) {
        auto running = generation->submitStoryboardGenerationTask(intent, reloadWhileGenerating);
        const CommandResult result = co_await std::move(running);
        Q_UNUSED(keep);
        co_return result;
    }

    // Becomes null by itself when the controller is destroyed, so this adapter does not own the
    // controller that asked for it.
    QPointer<WorkbenchController> m_controller;
    std::shared_ptr<WorkbenchStyleController> m_styles;
    // Null until the first generation request.
    std::shared_ptr<StoryboardGeneration> m_generation;
};

} // namespace

std::shared_ptr<WorkbenchQuoteRunner> PageStepMemberFactory::makeQuoteRunner(WorkbenchController& controller,
                                                                             Scope& scope) {
    return std::make_shared<WorkbenchQuoteRunner>(&controller, scope, controller.dependencies().clock());
}

std::shared_ptr<WorkbenchScriptStepMember> PageStepMemberFactory::makeScriptStep(WorkbenchController& controller,
                                                                                 Scope& scope) {
    return std::make_shared<ScriptStepAdapter>(makeScriptStepMembers(&controller, scope, controller.projectCommands()));
}

std::shared_ptr<WorkbenchScriptRegenerationMember>
PageStepMemberFactory::makeRegeneration(WorkbenchController& controller, Scope& scope) {
    // Takes the ready-made services from the scope, then replaces the state, session and gateway
    // hooks with ones tied to this controller.
    ScriptCopyController::Dependencies deps = scriptCopyControllerServices(scope, nullptr);
    // The hooks are stored in the copy controller and can be called after the workbench controller
    // is gone, so each captures a guarded pointer.
    const QPointer<WorkbenchController> held(&controller);
    Scope* scopePointer = &scope;
    // Without a controller the hook still has to return a state, so it gives the initial one.
    deps.readState = [held] { return held ? held->state() : WorkbenchState::initial(); };
    // A late result must not be published into a controller that is gone or disposed, so it is
    // dropped here.
    deps.publishState = [held](const WorkbenchState& next) {
        if (held && !held->isDisposed())
            held->publish(next);
    };
    // Answers -1 once the controller is destroyed.
    deps.sessionGeneration = [held] { return held ? held->sessionGeneration() : -1; };
    // The gateway is made anew at each call, with whatever the guarded pointer holds then,
    // possibly null. The scope is a plain pointer and must still exist.
    deps.taskGateway = [held, scopePointer] { return makeScriptTaskGateway(held.data(), *scopePointer); };
    return std::make_shared<RegenerationAdapter>(std::make_shared<ScriptCopyController>(std::move(deps)));
}

std::shared_ptr<WorkbenchScriptFileMember> PageStepMemberFactory::makeScriptFile(WorkbenchController& controller,
                                                                                 Scope& scope) {
    return std::make_shared<ScriptFileAdapter>(
        makeScriptFileController(&controller, scope, controller.projectCommands()));
}

std::shared_ptr<WorkbenchExportMember> PageStepMemberFactory::makeExport(WorkbenchController& controller,
                                                                         Scope& scope) {
    return std::make_shared<WorkbenchExportController>(controller, scope);
}

std::shared_ptr<WorkbenchStoryboardMember> PageStepMemberFactory::makeStoryboard(WorkbenchController& controller,
                                                                                 Scope& scope) {
    return std::make_shared<PageStoryboardMember>(controller, scope);
}

std::shared_ptr<WorkbenchPreviewCommandsMember>
PageStepMemberFactory::makePreviewCommands(WorkbenchController& controller, Scope& scope) {
    Scope* held = &scope;
    // Passes a way to create the preview controller rather than a finished one, so it is made from
    // the scope when the commands ask for it.
    return std::make_shared<WorkbenchPreviewCommands>(controller,
                                                      [held] { return WorkbenchPreviewController::create(*held); });
}

std::shared_ptr<WorkbenchStoryboardProjectionMember>
PageStepMemberFactory::makeStoryboardProjection(WorkbenchController& controller, Scope&) {
    return std::make_shared<PageStoryboardProjection>(controller);
}

std::shared_ptr<WorkbenchAssetWorkspaceMember>
PageStepMemberFactory::makeAssetWorkspace(WorkbenchController& controller, Scope& scope) {
    return makeAssetWorkspaceAdapter(controller, scope);
}

std::shared_ptr<WorkbenchStyleMember> PageStepMemberFactory::makeStyle(WorkbenchController& controller, Scope& scope) {
    // The style controller is handed to an adapter that also receives the workbench controller,
    // because storyboard generation is found through the latter.
    return std::make_shared<StyleAdapter>(controller, makeWorkbenchStyleController(&controller, scope));
}

std::shared_ptr<WorkbenchStepPorts> PageStepMemberFactory::makeStepPorts(WorkbenchController& controller,
                                                                         Scope& scope) {
    return std::make_shared<PageStepPorts>(&controller, scope);
}

// Fills the page's service hooks. The upload lookups capture the scope's address, so the returned
// services must not be called after the scope is destroyed.
WorkbenchPageServices workbenchPageServices(Scope& scope) {
    Scope* held = &scope;
    WorkbenchPageServices services;
    // A coroutine lambda keeps its captures in the closure object, not in the frame. This one
    // captures nothing and takes its arguments by value, so a running save does not depend on the
    // services object.
    services.saveScript = [](std::shared_ptr<WorkbenchController> controller,
                             QString text) -> QCoro::Task<WorkbenchCommandResult<bool>> {
        const std::shared_ptr<WorkbenchScriptStepMember> step = controller ? controller->scriptStep() : nullptr;
        // No controller or no script step answers cancelled, not failed.
        if (!step)
            co_return WorkbenchCommandResult<bool>::cancelled();
        auto saving = step->saveScript(std::move(text));
        co_return co_await std::move(saving);
    };
    // Only asks whether an upload is waiting for the project; getting hold of it is left to
    // takePendingUpload.
    services.hasPendingUpload = [held](qint64 projectId) {
        return held->read(pendingProjectUploadsProvider)->uploadOf(projectId).has_value();
    };
    services.takePendingUpload = [held](qint64 projectId) -> std::optional<WorkbenchPagePendingUpload> {
        // Goes through the provider's take, unlike the check above, and converts the upload to the
        // page's own type. Nullopt means nothing was waiting.
        const std::optional<PendingProjectUpload> upload = held->read(pendingProjectUploadsProvider)->take(projectId);
        if (!upload)
            return std::nullopt;
        return WorkbenchPagePendingUpload{upload->fileName, upload->bytes};
    };
    // Also free of captures for the sake of the coroutine. It returns no result, so the outcome
    // can only be shown as a toast from here.
    services.uploadScriptFile = [](std::shared_ptr<WorkbenchController> controller,
                                   WorkbenchPagePendingUpload file) -> QCoro::Task<> {
        const std::shared_ptr<WorkbenchScriptFileMember> files =
            controller ? controller->scriptFileController() : nullptr;
        if (!files)
            co_return;
        auto uploading = files->upload(std::move(file.bytes), std::move(file.fileName));
        const CommandResult result = co_await std::move(uploading);
        // This kind of file failure has a notice of its own, so a toast would tell the user twice.
        if (PageCommandPresenter::isNoticedFileFailure(result))
            co_return;
        // Not every result has a toast; those without one end quietly.
        if (const std::optional<AppToastMessage> toast = PageCommandPresenter::toastFor(result))
            showAppToast(nullptr, *toast);
    };
    return services;
}

std::vector<Override> workbenchPageOverrides() {
    // One factory object is shared by all users of the override. That works because its methods
    // receive the controller and scope with each call.
    return {workbenchStepMemberFactoryProvider.overrideWithValue(
                std::shared_ptr<WorkbenchStepMemberFactory>(std::make_shared<PageStepMemberFactory>())),
            pageTaskRecoveryTargetOverride(), pageStoryboardDataOverride(), pageQuoteSourcesOverride()};
}

} // namespace mz
