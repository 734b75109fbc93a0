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

const QString modelConfigNotLoaded = QStringLiteral("模型配置尚未加载完成");

bool scopeUsable(const WorkbenchPageActions::Inner& inner) {
    return inner.inputs.scope && !inner.inputs.scope->isDisposed();
}

std::optional<qint64> routeProjectId(const WorkbenchPageActions::Inner& inner) {
    return inner.inputs.projectId ? inner.inputs.projectId() : std::nullopt;
}

std::shared_ptr<WorkbenchController> controllerOf(const WorkbenchPageActions::Inner& inner) {
    if (!scopeUsable(inner))
        return nullptr;
    return readWorkbenchController(*inner.inputs.scope, routeProjectId(inner));
}

const PageCommandPresenter& presenterOf(const WorkbenchPageActions::Inner& inner) {
    static const PageCommandPresenter offScreen([] { return false; }, nullptr, {});
    return inner.inputs.presenter ? *inner.inputs.presenter : offScreen;
}

QObject* contextOr(const WorkbenchPageActions::Inner& inner, QObject* given) {
    return given ? given : inner.inputs.dialogContext.data();
}

WorkbenchRuntimeScope runtimeOf(WorkbenchController& controller) {
    return WorkbenchRuntimeScope::fromProjection(*controller.currentProjection());
}

std::shared_ptr<WorkbenchDraftRegistry> draftsOf(const WorkbenchPageActions::Inner& inner,
                                                 WorkbenchController& controller) {
    return inner.inputs.scope->read(workbenchDraftRegistryProvider(runtimeOf(controller)));
}

// A draft's current value, or `fallback` when the registry has none for the key.
WorkbenchDraftValue draftValueOr(WorkbenchDraftRegistry& drafts, const WorkbenchDraftKey& key,
                                 WorkbenchDraftValue fallback) {
    return drafts.isSeeded(key) ? drafts.valueOf(key) : fallback;
}

std::optional<WorkbenchDraftKey> regenerationPromptKey(const WorkbenchRuntimeScope& runtime,
                                                       const WorkbenchState& state) {
    if (!state.currentScriptCopyId || *state.currentScriptCopyId <= 0)
        return std::nullopt;
    return WorkbenchDraftKey{runtime, *state.currentScriptCopyId, WorkbenchDraftKind::regenerationPrompt};
}

void startWithToast(const InnerPtr& inner, PageCommandPresenter::Command command) {
    presenterOf(*inner).startWithResultToast(std::move(command));
}

void startQuietly(const QString& label, QCoro::Task<CommandResult> task) {
    runDetached(label, std::move(task));
}

// The file controller shows its own failures as the step notice; the result toast is kept for the rest.
QCoro::Task<CommandResult> withoutNoticedFileFailure(QCoro::Task<CommandResult> command) {
    const CommandResult result = co_await std::move(command);
    if (PageCommandPresenter::isNoticedFileFailure(result))
        co_return CommandResult::cancelled();
    co_return result;
}

std::optional<qint64> parseModelId(const QString& text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QCoro::Task<CommandResult> setContextFieldOf(InnerPtr inner, std::function<void(WorkbenchProjectContext&)> change) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchOperation operation = controller->beginOperation();
    const WorkbenchState state = controller->state();
    if (!state.projectContext)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, modelConfigNotLoaded);
    WorkbenchProjectContext next = *state.projectContext;
    change(next);
    const std::shared_ptr<WorkbenchProjectContextEditor> editor = controller->contextEditor();
    auto submitting = editor->submit(operation, next);
    co_return co_await std::move(submitting);
}

QCoro::Task<CommandResult> selectStyleOf(InnerPtr inner, SelectedStyle style) {
    bool ok = false;
    const qint64 styleId = style.styleId.trimmed().toLongLong(&ok);
    if (!ok || styleId < 1)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, QStringLiteral("画面风格无效"));
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchOperation operation = controller->beginOperation();
    const WorkbenchState state = controller->state();
    if (!state.projectContext)
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, modelConfigNotLoaded);
    WorkbenchProjectContext next = *state.projectContext;
    next.styleId = styleId;
    const std::shared_ptr<WorkbenchProjectContextEditor> editor = controller->contextEditor();
    auto submitting = editor->submit(operation, next);
    const CommandResult submitted = co_await std::move(submitting);
    if (!submitted.isApplied())
        co_return submitted;
    const std::shared_ptr<WorkbenchController> still = controllerOf(*inner);
    if (!still)
        co_return CommandResult::cancelled();
    co_return still->storyboardProjection()->applySelectedStyle(operation, style);
}

QCoro::Task<> openImageModelPickerOf(InnerPtr inner, QPointer<QObject> dialogContext) {
    if (!scopeUsable(*inner))
        co_return;
    const AsyncValue<WorkbenchModelOptions> options = inner->inputs.scope->read(workbenchModelOptionsProvider);
    const QList<WorkbenchModelOption> models =
        options.hasData() && options.value ? options.value->imageModels : QList<WorkbenchModelOption>{};
    if (models.isEmpty()) {
        presenterOf(*inner).showWarning(QStringLiteral("暂无可用图片模型"));
        co_return;
    }
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return;
    const WorkbenchState state = controller->state();
    const std::optional<qint64> current =
        state.projectContext ? std::optional<qint64>(state.projectContext->imageModelId) : std::nullopt;
    QList<WorkbenchImageModelRow> rows;
    for (const WorkbenchModelOption& model : models)
        rows.append({QStringLiteral("workbench-asset-image-model-%1").arg(model.modelId), model.modelId, model.name,
                     current == model.modelId});
    const std::shared_ptr<WorkbenchPageDialogs> dialogs = inner->inputs.scope->read(workbenchPageDialogsProvider);
    auto picking =
        dialogs->pickImageModel(contextOr(*inner, dialogContext.data()), QStringLiteral("选择图片模型"), rows);
    const std::optional<qint64> picked = co_await std::move(picking);
    if (!picked || !scopeUsable(*inner))
        co_return;
    const qint64 modelId = *picked;
    auto selecting =
        setContextFieldOf(inner, [modelId](WorkbenchProjectContext& context) { context.imageModelId = modelId; });
    co_await std::move(selecting);
}

// Through the optional image upload hook: nothing without one (this configuration has none).
// The service's reference-image uploader is configured (the image upload hook).
bool referenceUploadOffered(const WorkbenchPageActions::Inner& inner) {
    if (!scopeUsable(inner))
        return false;
    const std::optional<WorkbenchImageUploadHook> hook = inner.inputs.scope->read(imageUploadHookProvider);
    return hook && *hook;
}

QCoro::Task<std::optional<QString>> uploadReferenceImageOf(InnerPtr inner, QString fileName, QByteArray bytes,
                                                           QString bucket) {
    if (!scopeUsable(*inner))
        co_return std::nullopt;
    const std::optional<WorkbenchImageUploadHook> hook = inner->inputs.scope->read(imageUploadHookProvider);
    if (!hook || !*hook)
        co_return std::nullopt;
    auto uploading = (*hook)(std::move(bytes), std::move(fileName), std::move(bucket));
    co_return co_await std::move(uploading);
}

// Completes when the project's first projection is published, or after `wait`, whichever comes first.
QCoro::Task<> awaitProjection(Scope* scope, qint64 projectId, std::chrono::milliseconds wait) {
    if (scope->read(workbenchProjectionProvider(projectId)))
        co_return;
    UiDispatcher* dispatcher = scope->read(uiDispatcherProvider);
    SharedPromise<bool> arrived(*dispatcher);
    Subscription subscription = scope->listen(
        workbenchProjectionProvider(projectId),
        std::function<void(const WorkbenchProjectionPtr&, const WorkbenchProjectionPtr&)>(
            [arrived, dispatcher](const WorkbenchProjectionPtr&, const WorkbenchProjectionPtr& next) mutable {
                if (next)
                    arrived.completeLater(*dispatcher, true);
            }));
    TimerSource* timers = scope->read(timerSourceProvider);
    const TimerSource::TimerId timer =
        timers->schedule(wait, [arrived, dispatcher]() mutable { arrived.completeLater(*dispatcher, false); });
    const SharedFuture<bool> done = arrived.future();
    co_await done;
    timers->cancel(timer);
    // Closed after the frame that delivered the projection, never inside its notification.
    auto held = std::make_shared<Subscription>(std::move(subscription));
    timers->schedule(std::chrono::milliseconds(0), [held]() mutable { held.reset(); });
}

QCoro::Task<> openNewProject(InnerPtr inner, qint64 projectId) {
    Scope* scope = inner->inputs.scope;
    const std::optional<QString> userId = scope->read(workbenchUserIdProvider);
    if (!userId || userId->trimmed().isEmpty())
        co_return;
    try {
        const std::shared_ptr<WorkbenchSessionController> sessions = scope->read(workbenchSessionControllerProvider);
        auto opening = sessions->takeOver(userId->trimmed(), projectId);
        const WorkbenchOpenOutcome outcome = co_await std::move(opening);
        if (!outcome.isOpened() || !scopeUsable(*inner))
            co_return;
        auto waiting = awaitProjection(scope, projectId, inner->options.openWait);
        co_await std::move(waiting);
    } catch (...) {
        // The page shows the project's own opening state once it lands there.
    }
}

QCoro::Task<CommandResult> createProjectFromUploadOf(InnerPtr inner, QString fileName, QByteArray bytes) {
    const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
    if (!controller)
        co_return CommandResult::cancelled();
    const WorkbenchState state = controller->state();
    if (state.projectId && *state.projectId > 0) {
        const std::shared_ptr<WorkbenchScriptFileMember> files = controller->scriptFileController();
        auto uploading = files->upload(std::move(bytes), std::move(fileName));
        co_return co_await std::move(uploading);
    }
    // A file that could never be uploaded creates no empty project.
    try {
        ScriptFilesApi::checkScriptFile(fileName, bytes);
    } catch (const ArgumentError&) {
        co_return CommandResult::failed(WorkbenchCommandReason::validation, ScriptFileController::invalidFileMessage);
    }
    auto creating = WorkbenchController::createProjectWithTitle(
        QPointer<WorkbenchController>(controller.get()), WorkbenchProjectCreateSource::upload, state.projectTitle);
    const std::optional<qint64> created = co_await std::move(creating);
    if (!created || !scopeUsable(*inner))
        co_return CommandResult::failed(WorkbenchCommandReason::unknown, QStringLiteral("项目创建失败，请稍后重试"));
    const qint64 projectId = *created;
    inner->inputs.scope->read(pendingProjectUploadsProvider)->put(projectId, PendingProjectUpload{fileName, bytes});
    auto opening = openNewProject(inner, projectId);
    co_await std::move(opening);
    if (!(inner->inputs.isMounted && inner->inputs.isMounted()))
        co_return CommandResult::cancelled();
    if (inner->inputs.navigate)
        inner->inputs.navigate(QStringLiteral("/mv-maker?project-id=") + QString::number(projectId));
    co_return CommandResult::applied();
}

// True when the command was applied.
QCoro::Task<bool> commandApplied(PageCommandPresenter::Command command) {
    auto running = command();
    const CommandResult result = co_await std::move(running);
    co_return result.isApplied();
}

} // namespace pageActions

WorkbenchPageActions::WorkbenchPageActions(WorkbenchPageInputs inputs, Options options)
    : m_inner(std::make_shared<Inner>(Inner{std::move(inputs), options})) {}

const WorkbenchPageInputs& WorkbenchPageActions::inputs() const {
    return m_inner->inputs;
}

std::shared_ptr<WorkbenchController> WorkbenchPageActions::controller() const {
    using namespace pageActions;
    return controllerOf(*m_inner);
}

WorkbenchState WorkbenchPageActions::state() const {
    using namespace pageActions;
    const std::shared_ptr<WorkbenchController> current = controller();
    return current ? current->state() : WorkbenchState::initial();
}

WorkbenchRuntimeScope WorkbenchPageActions::runtimeScope() const {
    using namespace pageActions;
    return runtimeOf(*controller());
}

std::shared_ptr<WorkbenchDraftRegistry> WorkbenchPageActions::drafts() const {
    using namespace pageActions;
    return draftsOf(*m_inner, *controller());
}

QCoro::Task<WorkbenchCommandResult<>>
WorkbenchPageActions::setContextField(std::function<void(WorkbenchProjectContext&)> change) const {
    using namespace pageActions;
    return setContextFieldOf(m_inner, std::move(change));
}

QCoro::Task<WorkbenchCommandResult<>> WorkbenchPageActions::selectStyle(SelectedStyle style) const {
    using namespace pageActions;
    return selectStyleOf(m_inner, std::move(style));
}

void WorkbenchPageActions::openStylePicker(QObject* dialogContext) const {
    using namespace pageActions;
    if (!scopeUsable(*m_inner))
        return;
    Scope& scope = *m_inner->inputs.scope;
    const std::shared_ptr<WorkbenchController> current = controller();
    if (!current)
        return;
    // The gallery reloads each time the picker opens.
    if (const auto styles = scope.read(workbenchStyleHooksProvider))
        styles->invalidateStyles();
    const WorkbenchState state = current->state();
    WorkbenchStylePickerRequest request;
    request.state = state;
    request.selectedStyleId = state.projectContext ? state.projectContext->styleId : std::nullopt;
    const InnerPtr inner = m_inner;
    // A refused pick says why ("画面风格无效", "模型配置尚未加载完成"): the gallery has closed by then.
    request.selectStyle = [inner](const SelectedStyle& style) {
        startWithToast(inner, [inner, style] { return selectStyleOf(inner, style); });
    };
    // The style controller's notice tells each outcome; the dialogs wait for the answer.
    request.deleteStyle = [inner](QString styleId) {
        return commandApplied(
            memberCommand(inner, &WorkbenchController::styleController,
                          [styleId](WorkbenchStyleMember& style) { return style.deleteStyle(styleId); }));
    };
    request.createCustomStyle = [inner](QString name, QString prompt, std::optional<QString> reference, bool generate,
                                        std::optional<qint64> modelId) {
        return commandApplied(memberCommand(inner, &WorkbenchController::styleController,
                                            [name, prompt, reference, generate, modelId](WorkbenchStyleMember& s) {
                                                return s.createCustomStyle(name, prompt, generate, modelId, reference);
                                            }));
    };
    // Without an uploader the form offers no pick at all (and says so) instead of a picker that leads nowhere.
    if (referenceUploadOffered(*inner))
        request.uploadReference = [inner](QString fileName, QByteArray bytes) {
            return uploadReferenceImageOf(inner, std::move(fileName), std::move(bytes),
                                          QStringLiteral("custom_styles"));
        };
    request.scope = &scope;
    scope.read(workbenchPageDialogsProvider)->openStylePicker(contextOr(*m_inner, dialogContext), std::move(request));
}

QCoro::Task<> WorkbenchPageActions::openImageModelPicker(QObject* dialogContext) const {
    using namespace pageActions;
    return openImageModelPickerOf(m_inner, QPointer<QObject>(dialogContext));
}

std::optional<PricingOperationSession>
WorkbenchPageActions::readScriptGenerationQuote(const QString& ideaText, const QList<QVariantMap>& ideaReferences,
                                                const WorkbenchState& state) const {
    using namespace pageActions;
    const std::optional<qint64> uploadFileId =
        state.inputFile ? std::optional<qint64>(state.inputFile->id) : std::nullopt;
    if (!canQuoteScriptGeneration(ideaText, state.inputVersion, state.contextVersion, state.projectId,
                                  state.scriptFileBusy, uploadFileId))
        return std::nullopt;
    if (!scopeUsable(*m_inner))
        return std::nullopt;
    ScriptGenerationQuoteKey key;
    key.projectId = *state.projectId;
    key.contextVersion = *state.contextVersion;
    key.inputVersion = *state.inputVersion;
    key.ideaText = ideaText;
    key.uploadFileId = uploadFileId;
    key.referencedAssets = referencedAssetsJson(ideaReferences);
    const AsyncValue<PricingOperationSession> quote = m_inner->inputs.scope->read(scriptGenerationQuoteProvider(key));
    if (!quote.hasData())
        return std::nullopt;
    return quote.value;
}

QCoro::Task<WorkbenchCommandResult<>> WorkbenchPageActions::createProjectFromUpload(QString fileName,
                                                                                    QByteArray bytes) const {
    using namespace pageActions;
    return createProjectFromUploadOf(m_inner, std::move(fileName), std::move(bytes));
}

QCoro::Task<WorkbenchCommandResult<>>
WorkbenchPageActions::generateAssetsAfterStepSwitch(WorkbenchOperationContext switchContext) const {
    using namespace pageActions;
    const InnerPtr inner = m_inner;
    return guardedCommand([inner, switchContext]() -> QCoro::Task<CommandResult> {
        const std::shared_ptr<WorkbenchController> controller = controllerOf(*inner);
        if (!controller)
            return []() -> QCoro::Task<CommandResult> { co_return CommandResult::cancelled(); }();
        WorkbenchOperation operation = controller->beginOperation();
        if (!(operation.context() == switchContext))
            return []() -> QCoro::Task<CommandResult> { co_return CommandResult::cancelled(); }();
        return controller->assetWorkspace()->generateAssetsFromScript(std::move(operation));
    });
}

void WorkbenchPageActions::startAssetsGenerationAfterStepSwitch(WorkbenchOperationContext switchContext) const {
    using namespace pageActions;
    const WorkbenchPageActions self = *this;
    startWithToast(m_inner, [self, switchContext] { return self.generateAssetsAfterStepSwitch(switchContext); });
}

} // namespace mz
