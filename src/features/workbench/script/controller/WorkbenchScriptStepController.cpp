/*
 * Runs the first script generation and the saving of edited text as free coroutines that hold the
 * controller's Shared block by value, so work in flight does not read the controller object. A
 * generation checks the state, creates a project when there is none and stops there, or else
 * builds its source from the state, confirms the price and hands an action to the save command,
 * which runs the gateway through it. State is changed through operations, and a ticket shows
 * whether the controller has moved on while a project was being made. The generating flag in
 * Shared keeps one run from overlapping another.
 */
#include "WorkbenchScriptStepController.h"

#include "core/logging/LogEvent.h"
#include "core/result/Diagnostics.h"
#include "features/workbench/core/project/WorkbenchProjectCommands.h"
#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/operations/pricing/PricingAuthorization.h"
#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"

namespace mz {

namespace {

using CommandResult = WorkbenchCommandResult<>;
using Shared = WorkbenchScriptStepController::Shared;

const QString kEpisodeLimitUnsupported = QStringLiteral("当前后端接口暂不支持指定生成集数");
// Answered in two cases: a draft has just become a project, or the state still lacks something
// generationSource needs. Both leave the user to wait for the quote and press again.
const QString kQuoteUpdated = QStringLiteral("报价已更新，请等待当前报价完成后再生成");
const QString kQuoteFailed = QStringLiteral("报价获取失败，请重试");
const QString kCreateFailed = QStringLiteral("项目创建失败，请稍后重试");
const QString kInputMalformed = QStringLiteral("项目输入数据异常，请重试");
const QString kInitFailed = QStringLiteral("项目初始化失败，请稍后重试");
const QString kPolishUnsupported = QStringLiteral("新版接口暂不支持剧本润色");
const QString kScriptMissing = QStringLiteral("请先输入剧本内容");
const QString kTaskRunning = QStringLiteral("已有任务正在处理中");

// Begins an operation of its own, so a notice can be set before the caller has one. The commit's
// status is not looked at: a notice that can't be committed does not change the caller's answer.
void commitNotice(const Shared& shared, const QString& notice) {
    const WorkbenchOperation operation = shared.functions.beginOperation();
    operation.commit([notice](const WorkbenchState& state) {
        WorkbenchStateChanges changes;
        changes.notice = notice;
        return state.copyWith(changes);
    });
}

// An empty return means the ticket is still current and the caller goes on; a value is the result
// the caller must end with.
std::optional<CommandResult> ticketLost(const Shared& shared, const WorkbenchStateTicket& ticket) {
    return commitStatusToResult(shared.functions.ticketStatus(ticket));
}

// Turns a draft into a project: the idea goes into the state, the project is created, the
// generation context saved and the project's input loaded. One ticket, issued before the creation,
// is checked again after the later awaits. Expected refusals return their own result; an exception
// from any step ends as a network failure with the stage in the log.
QCoro::Task<CommandResult> materialize(std::shared_ptr<Shared> shared, QString ideaText,
                                       QList<QVariantMap> referencedAssets) {
    // Names the step in progress for the log event at the end. It is declared outside the try
    // block so that it can still be read there, and has to be set before the step's call starts.
    QString stage = QStringLiteral("project_context");
    try {
        // The project is made from the draft's state: carrying the idea there makes the new project's field show it
        // while the project is created and its script generates, instead of the empty idea of a blank project.
        shared->functions.beginOperation().commit([ideaText, referencedAssets](const WorkbenchState& state) {
            WorkbenchStateChanges changes;
            changes.ideaText = ideaText;
            changes.referencedAssets = referencedAssets;
            return state.copyWith(changes);
        });
        const WorkbenchStateTicket ticket = shared->functions.issueTicket();
        auto creating = shared->functions.createProject(ticket, WorkbenchOperation::noFollowUp());
        const std::optional<WorkbenchOperation> operation = co_await std::move(creating);
        // A missing operation has two meanings. The ticket is asked first, so a lost race is not
        // reported as a failed creation; only with a current ticket does it become kCreateFailed.
        if (!operation) {
            if (auto lost = ticketLost(*shared, ticket))
                co_return *lost;
            co_return CommandResult::failed(WorkbenchCommandReason::unknown, kCreateFailed);
        }
        const std::optional<qint64> projectId = operation->context().projectId;
        if (!projectId || *projectId < 1)
            co_return CommandResult::failed(WorkbenchCommandReason::unknown, kCreateFailed);

        stage = QStringLiteral("generation_context");
        auto saving = shared->functions.saveGenerationContext(*projectId, *operation);
        // The project already exists by now, so a save that was not applied returns its own result
        // instead of kCreateFailed.
        const CommandResult saved = co_await std::move(saving);
        if (!saved.isApplied())
            co_return saved;
        if (auto lost = ticketLost(*shared, ticket))
            co_return *lost;

        stage = QStringLiteral("input");
        auto loading = shared->functions.loadProjectInput(*projectId);
        const WorkbenchInput input = co_await std::move(loading);
        if (auto lost = ticketLost(*shared, ticket))
            co_return *lost;
        // The input of a new project must name that project and carry no script copy. Anything
        // else is refused before it reaches the state.
        if (input.projectId != *projectId || input.scriptCopyId)
            co_return CommandResult::failed(WorkbenchCommandReason::malformedResponse, kInputMalformed);
        // The idea and assets were committed before the project existed; they are committed again
        // here under the project's own operation. The commit's result is the function's answer, so
        // a commit that did not go through is not reported as a made project.
        co_return operation->commitResult([input, ideaText, referencedAssets](const WorkbenchState& state) {
            WorkbenchStateChanges changes;
            changes.ideaText = ideaText;
            changes.referencedAssets = referencedAssets;
            changes.inputVersion = input.inputVersion;
            // Having no file needs the explicit clear flag: leaving inputFile unset in the changes
            // would not tell "no file" from "no change".
            if (input.file)
                changes.inputFile = *input.file;
            else
                changes.clearInputFile = true;
            changes.canUploadNewFile = input.canUploadNewFile;
            // Context and version are set as a pair. generationSource needs both before a script
            // can be generated.
            if (input.context) {
                changes.projectContext = input.context->context;
                changes.contextVersion = input.context->contextVersion;
            }
            return state.copyWith(changes);
        });
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("WorkbenchScriptStepController.materialize failed: ") +
                               describeException(std::current_exception()));
    }
    // Reached only from the catch block, since every path through the try block returns.
    logEvent(QStringLiteral("script_generation.draft_materialization_failed"), {{QStringLiteral("stage"), stage}});
    co_return CommandResult::failed(WorkbenchCommandReason::network, kInitFailed);
}

// Best effort after a successful run: a failure is logged and swallowed, so it can't turn a paid
// result into an error. The state is read afresh here, after the run. The step is switched first,
// and if that throws, the session is not synced either.
QCoro::Task<> persistCurrentStep(std::shared_ptr<Shared> shared) {
    const WorkbenchState state = shared->functions.readState();
    if (!state.projectId || *state.projectId < 1)
        co_return;
    const qint64 projectId = *state.projectId;
    bool failed = false;
    try {
        auto switching = shared->functions.switchCurrentStep(projectId, WorkbenchStep::assets);
        co_await std::move(switching);
        auto syncing = shared->functions.syncActiveSession(projectId, state.projectTitle, WorkbenchStep::assets);
        co_await std::move(syncing);
    } catch (...) {
        failed = true;
    }
    if (failed)
        logEvent(QStringLiteral("script_generation.current_step_persist_failed"),
                 {{QStringLiteral("projectId"), projectId}, {QStringLiteral("step"), QStringLiteral("assets")}});
}

// Marks the controller's generation as running for as long as the coroutine that holds it.
class GenerationInFlight {
public:
    // The flag is a plain bool, not a count: with two guards alive, the first to end would clear
    // it for both. That is why generateTask tests the flag before it makes a guard, and why copies
    // are forbidden.
    explicit GenerationInFlight(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {
        m_shared->generating = true;
    }
    GenerationInFlight(const GenerationInFlight&) = delete;
    GenerationInFlight& operator=(const GenerationInFlight&) = delete;
    ~GenerationInFlight() { m_shared->generating = false; }

private:
    // An own reference, so the destructor can still write the flag when the controller is already
    // gone.
    std::shared_ptr<Shared> m_shared;
};

// Refusals come first, then one of two roads. Without a project the draft is materialized and the
// answer is still blocked, so nothing is spent on that press. With a project the price is
// confirmed, the task run and, once applied, the step and balance are brought up to date. The
// state is read once at the start, and the source, its versions and the file all come from that
// snapshot.
QCoro::Task<CommandResult> generateTask(std::shared_ptr<Shared> shared, QString ideaText,
                                        std::optional<PricingOperationSession> heldQuote,
                                        QList<QVariantMap> referencedAssets) {
    const WorkbenchState state = shared->functions.readState();
    // A task of the project still runs (here, or on the service under recovery): a second paid run is refused.
    if (state.busy != WorkbenchBusy::none || state.blockingTask) {
        commitNotice(*shared, kTaskRunning);
        co_return CommandResult::blocked(WorkbenchCommandReason::duplicate, kTaskRunning);
    }
    // One press, one submission: a generation of this controller that is still being prepared (creating the
    // project, pricing) keeps the next press out too.
    if (shared->generating)
        co_return CommandResult::blocked(WorkbenchCommandReason::duplicate);
    // The gateway throws for a set limit too; refusing here gives the user a notice before
    // anything is created or priced.
    if (state.episodeLimit.isSet()) {
        commitNotice(*shared, kEpisodeLimitUnsupported);
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, kEpisodeLimitUnsupported);
    }
    // Nothing to write a script from: refused before a project is created or a price is asked.
    if (ideaText.trimmed().isEmpty() && !state.inputFile) {
        // An idea of three spaces is refused without a file but passes with one. Only the test
        // trims: the idea itself is passed on as typed.
        commitNotice(*shared, WorkbenchScriptStepController::ideaMissingHint());
        co_return CommandResult::blocked(WorkbenchCommandReason::validation,
                                         WorkbenchScriptStepController::ideaMissingHint());
    }
    // Made after the refusals, so a refused second press does not clear the first one's flag on
    // its way out. Nothing suspends between the test of the flag and this line, so another press
    // on the same thread can't slip in between.
    const GenerationInFlight inFlight(shared);
    const WorkbenchScriptTaskGateway gateway = shared->functions.taskGateway();

    if (!state.projectId) {
        auto materializing = materialize(shared, ideaText, referencedAssets);
        const CommandResult made = co_await std::move(materializing);
        if (!made.isApplied())
            co_return made;
        // A draft had no price to show: the project made for it is priced now and its button shows the points, so
        // the press that spends them comes after the user has seen them, as on every other road.
        commitNotice(*shared, kQuoteUpdated);
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, kQuoteUpdated);
    }

    // Idea and assets come from this press, everything else from the snapshot. None means the
    // project is open but its context or versions are not all there.
    const std::optional<ScriptGenerationSource> source =
        WorkbenchScriptStepController::generationSource(state, ideaText, referencedAssets);
    if (!source) {
        commitNotice(*shared, kQuoteUpdated);
        co_return CommandResult::blocked(WorkbenchCommandReason::validation, kQuoteUpdated);
    }
    const std::optional<qint64> uploadFileId =
        source->input.file ? std::optional<qint64>(source->input.file->id) : std::nullopt;
    const PricingOperationRequest request = WorkbenchScriptStepController::scriptCreationPricingRequest(
        ideaText, source->project.context.contextVersion, source->project.projectId, referencedAssets, uploadFileId);

    // The held quote counts only when it priced exactly this request; fresh and affordable it is taken as it is,
    // stale it is fetched again and confirmed again, not enough points (held or fetched) sends nothing.
    std::optional<PricingOperationSession> held;
    // A quote made for context version 4 does not equal a request with version 5, so held stays
    // empty and confirmPricing starts without one.
    if (heldQuote && heldQuote->request() == request)
        held = heldQuote;
    const WorkbenchOperation quoting = shared->functions.beginOperation();
    auto confirming = shared->functions.confirmPricing(request, std::move(held), quoting);
    const WorkbenchCommandResult<PricingOperationAuthorization> confirmed = co_await std::move(confirming);
    if (!confirmed.isApplied())
        co_return CommandResult::withoutValue(confirmed);
    if (!confirmed.value)
        co_return CommandResult::failed(WorkbenchCommandReason::unknown, kQuoteFailed);

    const WorkbenchEpisodeLimit episodeLimit = state.episodeLimit;
    const PricingOperationAuthorization authorized = *confirmed.value;
    const ScriptGenerationSource generation = *source;
    // The action can return only a text, so a copy that failed to load is reported through this
    // flag, shared between the closure and this coroutine.
    auto loadFailed = std::make_shared<bool>(false);
    // The lambda is a coroutine, and its captures live in the closure object, not in the
    // coroutine's frame. It uses generation and loadFailed after its await, so the closure must be
    // kept until the returned task has finished.
    ScriptSaveCommand::TaskAction action = [gateway, authorized, generation, episodeLimit, loadFailed](
                                               int, ScriptSaveCommand::TaskStarted onStarted) -> QCoro::Task<QString> {
        // Holds as long as the source comes from generationSource, which fills both ids from one
        // state and sets no copy. A throw here comes before anything is sent.
        if (generation.input.projectId != generation.project.projectId || generation.input.scriptCopyId)
            throw ArgumentError(QStringLiteral("First-step input must belong to the project"));
        expectPricingAuthorization(authorized, PricingTask::scriptGeneration);
        // Adapts the gateway's callback to the save command's and drops the third value, the
        // pending copy id.
        WorkbenchScriptTaskGateway::OnStarted started = [onStarted](qint64 taskId, WorkbenchTaskStatus status,
                                                                    std::optional<qint64>) {
            onStarted(ScriptTaskStart::of(taskId, status));
        };
        // The confirmed authorization brings its idempotency key, which also serves as the
        // operation id. The true asks the gateway to switch to the new copy; a first script has no
        // source version.
        auto running = gateway.run(episodeLimit, true, generation.input, std::move(started), authorized.idempotencyKey,
                                   authorized, generation.project, std::nullopt, WorkbenchV2ScriptTaskMode::create);
        const ScriptTaskOutcome outcome = co_await std::move(running);
        *loadFailed = !outcome.resultLoaded;
        co_return generation.input.ideaText;
    };
    // The run itself makes the new copy current: its operation belongs to the project, not to the copy open now.
    const WorkbenchOperation begun = shared->functions.beginOperation();
    // With project 12 and copy 34 open, the context becomes project 12 with no copy.
    WorkbenchOperationContext projectContext = begun.context();
    projectContext.scriptCopyId.reset();
    const WorkbenchOperation operation = begun.withContext(projectContext);
    const ScriptTaskPresentation presentation = ScriptTaskPresentation::generation(ideaText);
    auto runningTask = shared->saveCommand->runScriptTask(operation, std::move(action),
                                                          shared->functions.recordStartedTask, presentation);
    const CommandResult result = co_await std::move(runningTask);
    if (result.isApplied()) {
        // The paid task succeeded: that stays the answer even when its copy could not be loaded; the copy is the
        // project's current one on the service and opens with the project.
        if (*loadFailed)
            commitNotice(*shared, WorkbenchScriptStepController::resultLoadFailedNotice());
        // Needs no try block here, as it handles its own exceptions.
        auto persisting = persistCurrentStep(shared);
        co_await std::move(persisting);
        // The result is already decided; a failed refresh only leaves a debug line.
        try {
            auto refreshing = shared->functions.refreshBalance();
            co_await std::move(refreshing);
        } catch (...) {
            diagnostics::debugLine(QStringLiteral("WorkbenchScriptStepController: balance refresh failed"));
        }
    }
    co_return result;
}

// Puts the text into the state first, so the edit stays there even when the save is refused or
// fails, and then decides whether anything has to be sent.
QCoro::Task<WorkbenchCommandResult<bool>> saveScriptTask(std::shared_ptr<Shared> shared, QString text) {
    using SaveResult = WorkbenchCommandResult<bool>;
    const WorkbenchOperation editing = shared->functions.beginOperation();
    WorkbenchProjectCommands::commitScriptText(editing, text);
    // Read after the commit, so the checks below compare the new text with the last saved one.
    const WorkbenchState state = shared->functions.readState();
    if (state.busy != WorkbenchBusy::none)
        co_return SaveResult::blocked(WorkbenchCommandReason::duplicate);
    const std::shared_ptr<ScriptSaveState> saveState = shared->saveCommand->saveState();
    // Unchanged and blank texts both answer applied without a request, so an emptied script is not
    // saved from here.
    if (!saveState->hasUnsavedChanges(state) || state.scriptText.trimmed().isEmpty())
        co_return SaveResult::applied(true);
    if (!state.projectId) {
        // The local draft keeps the text until the project exists.
        saveState->setLastSavedText(state.scriptText);
        co_return SaveResult::applied(true);
    }
    const WorkbenchStateTicket ticket = shared->functions.issueTicket();
    // The state has a project on this road, and createProject makes one only once, so the call
    // serves to begin an operation on it. Unlike materialize, it passes the autosave as follow-up.
    auto creating = shared->functions.createProject(ticket, shared->functions.autosaveStep);
    const std::optional<WorkbenchOperation> operation = co_await std::move(creating);
    if (!operation) {
        // The same two meanings as in materialize, mapped by hand because this result carries a
        // bool.
        const WorkbenchCommitStatus status = shared->functions.ticketStatus(ticket);
        if (status == WorkbenchCommitStatus::disposed)
            co_return SaveResult::cancelled();
        if (status == WorkbenchCommitStatus::stale)
            co_return SaveResult::stale();
        co_return SaveResult::failed(WorkbenchCommandReason::unknown);
    }
    const std::optional<qint64> projectId = operation->context().projectId;
    // The save command expects a coroutine that yields the project id. It is known already, so
    // this one finishes without waiting.
    ScriptSaveState::SaveFn saveFn = [projectId]() -> QCoro::Task<std::optional<qint64>> { co_return projectId; };
    auto running = shared->saveCommand->run(*operation, std::move(saveFn));
    co_return co_await std::move(running);
}

} // namespace

WorkbenchScriptStepController::WorkbenchScriptStepController(Functions functions,
                                                             std::shared_ptr<ScriptSaveCommand> saveCommand)
    : m_shared(std::make_shared<Shared>(Shared{std::move(functions), std::move(saveCommand)})) {}

// Not a coroutine itself: it copies m_shared into generateTask's frame, so the functions and the
// flag outlive the controller if it goes during the run.
QCoro::Task<CommandResult> WorkbenchScriptStepController::generate(QString ideaText,
                                                                   std::optional<PricingOperationSession> heldQuote,
                                                                   QList<QVariantMap> referencedAssets) {
    return generateTask(m_shared, std::move(ideaText), std::move(heldQuote), std::move(referencedAssets));
}

QCoro::Task<WorkbenchCommandResult<bool>> WorkbenchScriptStepController::saveScript(QString text) {
    return saveScriptTask(m_shared, std::move(text));
}

QString WorkbenchScriptStepController::ideaMissingHint() {
    return QStringLiteral("请先输入创意或上传剧本");
}

QString WorkbenchScriptStepController::resultLoadFailedNotice() {
    return QStringLiteral("剧本已生成，但加载失败，请重新打开项目查看");
}

// Blocked in both cases; the text only picks the message, which goes into the notice and the
// result alike.
CommandResult WorkbenchScriptStepController::guard(const QString& scriptText) {
    const QString message = scriptText.trimmed().isEmpty() ? kScriptMissing : kPolishUnsupported;
    commitNotice(*m_shared, message);
    return CommandResult::blocked(WorkbenchCommandReason::validation, message);
}

// A held quote is compared with a request built here, so the quote's owner has to build its
// request here too. The idea's text is not in the payload, only the source type worked out from
// it: two ideas of the same source type give equal requests when the rest matches. The gateway's
// paid target, in contrast, does include the text.
PricingOperationRequest WorkbenchScriptStepController::scriptCreationPricingRequest(
    const QString& ideaText, qint64 contextVersion, qint64 projectId, const QList<QVariantMap>& referencedAssets,
    std::optional<qint64> uploadFileId) {
    Json payload = Json::object();
    payload["type"] = "script_create";
    payload["projectContextVersion"] = contextVersion;
    payload["sourceType"] = scriptSourceType(ideaText, uploadFileId).toStdString();
    // The key is present without a file too, with an explicit null.
    payload["uploadFileId"] = uploadFileId ? Json(*uploadFileId) : Json(nullptr);
    payload["referencedAssets"] = referencedAssetsCreationForm(referencedAssetsJson(referencedAssets));
    PricingOperationRequest::Options options;
    options.type = QStringLiteral("script_gen");
    options.payload = std::move(payload);
    return PricingOperationRequest(PricingTask::scriptGeneration, projectId, options);
}

// Ids and versions below 1 count as missing: a context version of 0 gives none, just like an unset
// one.
std::optional<ScriptGenerationSource>
WorkbenchScriptStepController::generationSource(const WorkbenchState& state, const QString& ideaText,
                                                const QList<QVariantMap>& referencedAssets) {
    if (!state.projectId || *state.projectId < 1 || !state.contextVersion || *state.contextVersion < 1 ||
        !state.inputVersion || *state.inputVersion < 1 || !state.projectContext)
        return std::nullopt;
    ScriptGenerationSource source;
    source.project.projectId = *state.projectId;
    source.project.title = state.projectTitle;
    // Title source and project version are fixed values, not read from the state, so don't take
    // them for the project's real ones.
    source.project.titleSource = WorkbenchProjectTitleSource::user;
    source.project.projectVersion = 1;
    source.project.context = WorkbenchProjectContextRecord{*state.projectContext, *state.contextVersion};
    // The input's scriptCopyId stays unset on purpose of a first script; generateTask's action
    // refuses an input that has one.
    source.input.projectId = *state.projectId;
    source.input.inputVersion = *state.inputVersion;
    source.input.ideaText = ideaText;
    source.input.referencedAssets = referencedAssets;
    source.input.canUploadNewFile = state.canUploadNewFile;
    source.input.file = state.inputFile;
    return source;
}

} // namespace mz
