/*
 * Carries the storyboard calls of the workbench to the repository and follows the tasks they
 * start. Reads and deletion pass straight through, while the two generations are wrapped as a
 * `PaidSubmission` attempt that sends the request and yields a task id. That id can then be handed
 * to `observeStoryboardTask`, which waits for the task's end through the supervisor. The
 * asynchronous work sits in free coroutines that take their shared pointers by value, so a running
 * call does not depend on the gateway object staying alive.
 */
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardGateway.h"

#include "features/workbench/operations/pricing/PricingAuthorization.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObserver.h"

#include "core/result/AppFailure.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

// Keeps what follows the last dot, so "Status.failed" becomes "failed"; a text without a dot is
// returned whole.
QString storyboardGatewayValueName(const QString& printed) {
    const qsizetype dot = printed.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? printed : printed.mid(dot + 1);
}

// A known storyboard saves the detail request, but the histories are fetched in either case. The
// requests run one after the other, and a failure of either one fails the whole call, so no detail
// without its history is returned.
QCoro::Task<StoryboardDetailWithHistory>
storyboardGatewayDetailWithHistory(std::shared_ptr<WorkbenchV2StoryboardRepository> repository, qint64 projectId,
                                   qint64 scriptCopyId, qint64 storyboardId,
                                   std::optional<WorkbenchV2Storyboard> known) {
    StoryboardDetailWithHistory detail;
    if (known) {
        detail.storyboard = std::move(*known);
    } else {
        QCoro::Task<WorkbenchV2Storyboard> loading =
            repository->fetchStoryboardDetail(projectId, scriptCopyId, storyboardId);
        detail.storyboard = co_await std::move(loading);
    }
    QCoro::Task<QList<Json>> histories = repository->fetchStoryboardHistories(projectId, scriptCopyId, storyboardId);
    const QList<Json> items = co_await std::move(histories);
    detail.historyCoverUrls = storyboardHistoryCoverUrls(items);
    co_return detail;
}

QCoro::Task<qint64> storyboardGatewaySendVideo(std::shared_ptr<WorkbenchV2StoryboardRepository> repository,
                                               StoryboardVideoGenerationArgs args) {
    QCoro::Task<StoryboardTaskReply> sending = repository->generateStoryboardVideo(std::move(args));
    const StoryboardTaskReply reply = co_await std::move(sending);
    // Task ids start at 1, so a reply with 0 or less counts as a failed attempt instead of handing
    // on an id that nothing can be observed by.
    if (reply.taskId < 1)
        throw InvalidResponseFailure(QStringLiteral("V2 storyboard video task is missing"));
    co_return reply.taskId;
}

QCoro::Task<StoryboardTaskSubmission>
storyboardGatewayShotVideo(std::shared_ptr<WorkbenchV2StoryboardRepository> repository,
                           std::shared_ptr<PaidSubmission> paid, StoryboardVideoGenerationArgs args,
                           PricingOperationAuthorization authorization) {
    PaidTarget target;
    // The key names one shot: project 7, copy 12 and storyboard 5 give "shot-video:7:12:5".
    // Versions and draft are not part of it, so an edited shot keeps the same key.
    target.key =
        QStringLiteral("shot-video:%1:%2:%3").arg(args.projectId).arg(args.scriptCopyId).arg(args.storyboardId);
    target.projectId = args.projectId;
    target.scriptCopyId = args.scriptCopyId;
    target.type = WorkbenchRecoverableTaskType::shotVideoGeneration;
    // The attempt holds its own copies and copies `args` again on each call, so it can run more
    // than once. The idempotency key and quote token come from the authorization it is given,
    // replacing those already in `args`; the rest of the request stays the same. The lambda is no
    // coroutine itself: it passes everything by value to one, so the returned task does not refer
    // to the captures.
    PaidSubmission::Attempt attempt = [repository, args](PricingOperationAuthorization used) {
        StoryboardVideoGenerationArgs sent = args;
        sent.clientMutationId = used.idempotencyKey;
        sent.pointQuoteToken = used.pointQuoteToken;
        return storyboardGatewaySendVideo(repository, std::move(sent));
    };
    QCoro::Task<qint64> submitting = PaidSubmission::submit(std::move(paid), target, authorization, std::move(attempt));
    const qint64 taskId = co_await std::move(submitting);
    co_return StoryboardTaskSubmission{taskId, 1};
}

QCoro::Task<qint64> storyboardGatewaySendGeneration(std::shared_ptr<WorkbenchV2StoryboardRepository> repository,
                                                    StoryboardGenerationArgs args) {
    QCoro::Task<StoryboardTaskReply> sending = repository->generateStoryboards(std::move(args));
    const StoryboardTaskReply reply = co_await std::move(sending);
    // A reply without a task could never be observed: it is asked for again.
    if (reply.taskId < 1)
        throw InvalidResponseFailure(QStringLiteral("V2 storyboard generation task is missing"));
    co_return reply.taskId;
}

QCoro::Task<StoryboardTaskReply>
storyboardGatewayGeneration(std::shared_ptr<WorkbenchV2StoryboardRepository> repository,
                            std::shared_ptr<PaidSubmission> paid, StoryboardGenerationArgs args) {
    PaidTarget target;
    // The task mode is part of the key, so "create" and "retry" for the same copy have different
    // keys, such as "storyboard-generation:7:12:create" and "storyboard-generation:7:12:retry".
    target.key =
        QStringLiteral("storyboard-generation:%1:%2:%3").arg(args.projectId).arg(args.scriptCopyId).arg(args.taskMode);
    target.projectId = args.projectId;
    target.scriptCopyId = args.scriptCopyId;
    target.type = WorkbenchRecoverableTaskType::storyboardGeneration;
    // This path receives no separate authorization, so one is put together from the key, token and
    // trace that the caller placed in `args`.
    PricingOperationAuthorization authorization;
    authorization.task = PricingTask::storyboardGeneration;
    authorization.idempotencyKey = args.clientMutationId;
    authorization.pointQuoteToken = args.pointQuoteToken;
    authorization.trace = args.submissionTrace;
    // As for the shot video, each attempt starts from the unchanged `args` and takes its key and
    // token from the authorization passed in.
    PaidSubmission::Attempt attempt = [repository, args](PricingOperationAuthorization used) {
        StoryboardGenerationArgs sent = args;
        sent.clientMutationId = used.idempotencyKey;
        sent.pointQuoteToken = used.pointQuoteToken;
        return storyboardGatewaySendGeneration(repository, std::move(sent));
    };
    QCoro::Task<qint64> submitting = PaidSubmission::submit(std::move(paid), target, authorization, std::move(attempt));
    // The submission yields only the task id, so the other fields of the reply keep their
    // defaults.
    StoryboardTaskReply reply;
    reply.taskId = co_await std::move(submitting);
    co_return reply;
}

QCoro::Task<> storyboardGatewayObserve(std::shared_ptr<WorkbenchTaskSupervisor> supervisor, TimerSource* timers,
                                       TaskCancellationToken stop, qint64 projectId, qint64 scriptCopyId, qint64 taskId,
                                       WorkbenchRecoverableTaskType type, TaskProgressCallback onUpdate) {
    // To the caller this return looks the same as a task that succeeded.
    if (!supervisor)
        co_return;
    // The timer source is a plain pointer that is not owned here, so it has to outlive the
    // observation.
    const WorkbenchTaskObserver observer(std::move(supervisor), timers);
    const WorkbenchTaskOwner owner = WorkbenchTaskOwner::copy(projectId, scriptCopyId);
    QCoro::Task<TaskObservationOutcome> observing =
        observer.observeTask(std::move(stop), owner, taskId, type, std::move(onUpdate));
    const TaskObservationOutcome outcome = co_await std::move(observing);
    // The pointer comes from `outcome`, which is therefore kept as a local until the task has been
    // read. Success is the only status that returns normally; an end with any other status is
    // logged by name and thrown with the task's message and a general text.
    if (const SupervisedTask* task = outcome.task()) {
        if (task->status == SupervisedTaskStatus::success)
            co_return;
        diagnostics::debugLine(QStringLiteral("Mobile workbench storyboard task did not finish successfully: ") +
                               storyboardGatewayValueName(toString(task->status)));
        throw PaidSubmission::taskFailed(task->message, QStringLiteral("AI 任务执行失败，请稍后重试"));
    }
    // An end that could not be read: the task runs on as far as anyone knows, and its reference stays.
    throw PaidSubmission::stillRunning();
}

} // namespace

StoryboardGateway::~StoryboardGateway() = default;

// Items that are no object, lack the member or hold something other than a text are skipped
// without a gap. Three items with "a", null and "c" give two covers, so a position in the result
// is no index into the histories.
QStringList storyboardHistoryCoverUrls(const QList<Json>& histories) {
    QStringList covers;
    for (const Json& item : histories) {
        const auto found = item.find("coverUrl");
        if (found != item.end() && found->is_string())
            covers.append(QString::fromStdString(found->get<std::string>()));
    }
    return covers;
}

// The repository must not be null, because the methods use it without a test. The supervisor may
// be null, which ends an observation at once.
WorkbenchV2StoryboardGateway::WorkbenchV2StoryboardGateway(std::shared_ptr<WorkbenchV2StoryboardRepository> repository,
                                                           std::shared_ptr<WorkbenchTaskSupervisor> supervisor,
                                                           TimerSource* timers, std::shared_ptr<PaidSubmission> paid)
    : m_repository(std::move(repository)), m_supervisor(std::move(supervisor)), m_timers(timers),
      m_paid(std::move(paid)) {}

QCoro::Task<WorkbenchV2StoryboardList> WorkbenchV2StoryboardGateway::listStoryboards(qint64 projectId,
                                                                                     qint64 scriptCopyId) {
    return m_repository->fetchStoryboards(projectId, scriptCopyId);
}

QCoro::Task<WorkbenchV2Storyboard> WorkbenchV2StoryboardGateway::loadDetail(qint64 projectId, qint64 scriptCopyId,
                                                                            qint64 storyboardId) {
    return m_repository->fetchStoryboardDetail(projectId, scriptCopyId, storyboardId);
}

QCoro::Task<StoryboardDetailWithHistory>
WorkbenchV2StoryboardGateway::loadDetailWithHistory(qint64 projectId, qint64 scriptCopyId, qint64 storyboardId,
                                                    std::optional<WorkbenchV2Storyboard> known) {
    return storyboardGatewayDetailWithHistory(m_repository, projectId, scriptCopyId, storyboardId, std::move(known));
}

// Not a coroutine: the authorization is checked and the arguments are built during the call,
// before a task exists to await. The shot video is checked against the storyboard generation's
// pricing task; the two kinds are told apart later by the recoverable type in their `PaidTarget`.
QCoro::Task<StoryboardTaskSubmission>
WorkbenchV2StoryboardGateway::generateShotVideo(StoryboardVideoGenerationRequest request,
                                                PricingOperationAuthorization authorization, qint64 projectId,
                                                qint64 storyboardId) {
    expectPricingAuthorization(authorization, PricingTask::storyboardGeneration);
    StoryboardVideoGenerationArgs args = storyboardVideoGenerationArgs(request, authorization, projectId, storyboardId);
    return storyboardGatewayShotVideo(m_repository, m_paid, std::move(args), std::move(authorization));
}

// The copy id comes from the request, while the project and storyboard ids are the caller's. The
// draft hash is computed from the very draft being sent and stays unset without one, so the two
// cannot disagree. The key and token set here are the first authorization's; on submission each
// attempt writes its own over them.
StoryboardVideoGenerationArgs storyboardVideoGenerationArgs(const StoryboardVideoGenerationRequest& request,
                                                            const PricingOperationAuthorization& authorization,
                                                            qint64 projectId, qint64 storyboardId) {
    StoryboardVideoGenerationArgs args;
    args.projectId = projectId;
    args.scriptCopyId = request.scriptCopyId;
    args.storyboardId = storyboardId;
    args.contentVersion = request.contentVersion;
    args.promptVersion = request.promptVersion;
    args.resolvedReferenceImagesHash = request.resolvedReferenceImagesHash;
    args.draft = request.draft;
    if (request.draft)
        args.draftHash = storyboardDraftHash(*request.draft);
    args.storyboardVideoConfigVersion = request.storyboardVideoConfigVersion;
    args.videoConfigTouched = request.videoConfigTouched;
    args.clientMutationId = authorization.idempotencyKey;
    args.pointQuoteToken = authorization.pointQuoteToken;
    return args;
}

QCoro::Task<> WorkbenchV2StoryboardGateway::deleteStoryboard(qint64 projectId, qint64 scriptCopyId,
                                                             qint64 storyboardId) {
    return m_repository->deleteStoryboard(projectId, scriptCopyId, storyboardId);
}

QCoro::Task<StoryboardTaskReply> WorkbenchV2StoryboardGateway::generateStoryboards(StoryboardGenerationArgs args) {
    return storyboardGatewayGeneration(m_repository, m_paid, std::move(args));
}

// Hands over a copy of the supervisor pointer, which keeps the supervisor alive while the task is
// being observed.
QCoro::Task<> WorkbenchV2StoryboardGateway::observeStoryboardTask(TaskCancellationToken stop, qint64 projectId,
                                                                  qint64 scriptCopyId, qint64 taskId,
                                                                  WorkbenchRecoverableTaskType type,
                                                                  TaskProgressCallback onUpdate) {
    return storyboardGatewayObserve(m_supervisor, m_timers, std::move(stop), projectId, scriptCopyId, taskId, type,
                                    std::move(onUpdate));
}

const Provider<std::shared_ptr<StoryboardGateway>> storyboardGatewayProvider{
    "storyboardGatewayProvider", [](Ref& ref) -> std::shared_ptr<StoryboardGateway> {
        // Tested here because the gateway relies on having a repository. Users of the provider
        // must in turn expect a null gateway.
        std::shared_ptr<WorkbenchV2StoryboardRepository> repository = ref.watch(storyboardRepositoryProvider);
        if (!repository)
            return nullptr;
        return std::make_shared<WorkbenchV2StoryboardGateway>(
            std::move(repository), ref.watch(workbenchTaskSupervisorProvider), ref.read(timerSourceProvider),
            ref.watch(paidSubmissionProvider));
    }};

} // namespace mz
