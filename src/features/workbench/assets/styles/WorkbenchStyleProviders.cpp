/*
 * Wires the style API into the scope and runs the paid creation of a style with its reference
 * image. That path gets an authorization, submits the creation once under it, records the
 * reference task and waits for the task's end. The record stays when the wait stops early, and the
 * recovery function follows such tasks again. The gallery sections are derived from the shared
 * catalog load, while creation and deletion are provided as plain functions over the API.
 * Creations with a reference image also have the balance read again afterwards.
 */
#include "WorkbenchStyleProviders.h"

#include "core/async/Detached.h"
#include "core/async/IdSource.h"
#include "core/network/ApiEnvelope.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/KeyValueStore.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/assets/api/WorkbenchStyleHooks.h"
#include "features/workbench/operations/pricing/BalanceNotifier.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/UserTaskKeeper.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObserver.h"

#include <QCryptographicHash>

namespace mz {

namespace {

QCoro::Task<WorkbenchStyleCatalog> styleProvidersLoad(std::shared_ptr<const WorkbenchStyleApi> api) {
    auto loading = api->loadStyles();
    co_return co_await std::move(loading);
}

QCoro::Task<QList<StyleCategory>> styleProvidersSections(SharedFuture<WorkbenchStyleCatalog> catalog) {
    // Waits for the shared catalog load instead of starting another; if that load fails, the
    // sections fail with the same exception.
    const WorkbenchStyleCatalog loaded = co_await catalog;
    co_return buildStyleGallerySections(loaded);
}

// The service's confirmation is dropped: a normal return means the request succeeded, and failures
// arrive as exceptions.
QCoro::Task<> styleProvidersDelete(std::shared_ptr<const WorkbenchStyleApi> api, qint64 styleId) {
    auto deleting = api->deleteStyle(styleId);
    co_await std::move(deleting);
}

QCoro::Task<WorkbenchStyleCreation> styleProvidersUnavailable() {
    throw UnavailableFailure(taskObserverMessages::unavailable);
    // Never reached, but a co_ keyword is what makes this function a coroutine. Without it the
    // exception would fly out of the call instead of being stored in the returned task.
    co_return WorkbenchStyleCreation();
}

// One creation is one paid target: the same form content pressed again asks under the same key.
PaidTarget styleProvidersTarget(const WorkbenchStyleCreateArgs& args) {
    // The separator keeps neighbouring fields apart: without it, name "ab" with prompt "c" and
    // name "a" with prompt "bc" would give the same text and so the same key. An absent model id
    // or url counts as empty.
    const QString separator(QChar(0x1f));
    const QString content = args.name + separator + args.prompt + separator +
                            (args.imageModelId ? QString::number(*args.imageModelId) : QString()) + separator +
                            args.referenceImageUrl.value_or(QString());
    PaidTarget target;
    // Hashing gives a key of fixed length whatever the prompt's size: the 16 characters of the
    // prefix plus 64 hex digits make 80.
    target.key = QStringLiteral("style-reference:") +
                 QString::fromLatin1(QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256).toHex());
    target.type = WorkbenchRecoverableTaskType::styleReferenceGeneration;
    return target;
}

// The style the service created under the key, with its reference task's id.
QCoro::Task<qint64> styleProvidersCreate(std::shared_ptr<const WorkbenchStyleApi> api, WorkbenchStyleCreateInput input,
                                         PricingOperationAuthorization authorization,
                                         std::shared_ptr<std::optional<WorkbenchStyleCreation>> created) {
    // Token and mutation id come from the same authorization, so an attempt repeated under a held
    // authorization sends the same pair again.
    input.pointQuoteToken = authorization.pointQuoteToken;
    input.clientMutationId = authorization.idempotencyKey;
    auto creating = api->createStyle(input);
    const WorkbenchStyleCreation creation = co_await std::move(creating);
    *created = creation;
    // With a reference task the number is the task's id, otherwise the style's. The caller must
    // look at the stored record's referenceTask before treating it as a task id.
    co_return creation.referenceTask ? creation.referenceTask->taskId : creation.style.styleId;
}

// The creation, then the balance read again in the background however it ended: a reference picture is paid.
QCoro::Task<WorkbenchStyleCreation> styleProvidersThenBalance(QCoro::Task<WorkbenchStyleCreation> creating,
                                                              std::function<void()> refreshBalance) {
    // The exception is put aside instead of leaving at once, so that the balance refresh below
    // runs after a failure as well; it is then rethrown unchanged.
    std::optional<WorkbenchStyleCreation> created;
    std::exception_ptr failed;
    try {
        created = co_await std::move(creating);
    } catch (...) {
        failed = std::current_exception();
    }
    refreshBalance();
    if (failed)
        std::rethrow_exception(failed);
    co_return *created;
}

// Reads the balance of `ref`'s scope again, in the background.
std::function<void()> styleProvidersBalanceRefresher(Ref& ref) {
    // The returned function runs long after the provider's body has ended, so it owns a copy of
    // the Ref rather than the reference it was given.
    Ref reader = ref;
    return [reader]() mutable {
        try {
            runDetached(QStringLiteral("WorkbenchStyles.balance"), reader.read(balanceProvider)->refresh());
        } catch (...) {
            // The scope is going away: nobody shows the balance any more.
        }
    };
}

// The bare name of a task status ("failure").
QString styleProvidersStatusName(SupervisedTaskStatus status) {
    // Section 1 onward is the text after the first dot, so "Status.failure" becomes "failure".
    return toString(status).section(QLatin1Char('.'), 1);
}

} // namespace

// Creates a style and, when a reference image is wanted, pays for it and waits for it. The paid
// path runs in a fixed order: authorization, submission, record in the keeper, observation,
// release. Failures before the style is known leave as they are; once it is known, a task that
// stops or ends badly is reported by a StyleReferenceUnfinishedFailure that carries the style.
// Both `ids` and `keeper` may be null. A creation with a reference image needs `paid` and
// `observer`.
QCoro::Task<WorkbenchStyleCreation> createStyleWithReference(std::shared_ptr<const WorkbenchStyleApi> api,
                                                             std::shared_ptr<const WorkbenchTaskObserver> observer,
                                                             IdSource* ids, WorkbenchStyleCreateArgs args,
                                                             std::shared_ptr<PaidSubmission> paid,
                                                             std::shared_ptr<UserTaskKeeper> keeper) {
    WorkbenchStyleCreateInput input;
    input.name = args.name;
    input.prompt = args.prompt;
    input.referenceImageUrl = args.referenceImageUrl;
    input.generateReferenceImage = args.generateReferenceImage;
    // Without a reference image nothing is charged: no quote, no authorization and no task, and
    // the model id is not passed on.
    if (!args.generateReferenceImage) {
        auto creating = api->createStyle(input);
        co_return co_await std::move(creating);
    }
    const PaidTarget target = styleProvidersTarget(args);
    // An authorization held for the same form content is used again and the quote is skipped. The
    // service then sees the mutation id of the earlier attempt instead of a second, separate
    // purchase.
    QCoro::Task<std::optional<PricingOperationAuthorization>> asking = PaidSubmission::heldFor(paid, target.key);
    std::optional<PricingOperationAuthorization> authorization = co_await std::move(asking);
    if (!authorization) {
        // One id serves twice: the quote is asked under it, and it becomes the mutation id of the
        // creation that spends the quote's token.
        const QString mutationId = ids ? ids->nextId() : generateUuidV4();
        auto quoting = api->quoteStyleReference(mutationId);
        const StyleReferenceQuote quote = co_await std::move(quoting);
        // Submitting needs both the permission and a token. When either is missing, `enough` picks
        // the reason: true means the balance would do but no usable quote came, false means too
        // few credits.
        if (!quote.canSubmit || !quote.pointQuoteToken) {
            if (quote.enough)
                throw WorkbenchBusinessFailure(QStringLiteral("formal_quote_required"),
                                               styleCreationMessages::referenceUnavailable);
            throw WorkbenchBusinessFailure(QStringLiteral("insufficient_credits"),
                                           styleCreationMessages::insufficientCredits);
        }
        authorization.emplace();
        authorization->idempotencyKey = mutationId;
        authorization->pointQuoteToken = *quote.pointQuoteToken;
    }
    input.imageModelId = args.imageModelId;
    // The submission hands back just a number, so the attempt leaves the full creation record in
    // this shared box.
    auto created = std::make_shared<std::optional<WorkbenchStyleCreation>>();
    PaidSubmission::Attempt attempt = [api, input, created](PricingOperationAuthorization used) {
        return styleProvidersCreate(api, input, std::move(used), created);
    };
    QCoro::Task<qint64> submitting = PaidSubmission::submit(paid, target, *authorization, std::move(attempt));
    const qint64 taskId = co_await std::move(submitting);
    // A number without a record gives no style to return, so the outcome is reported as unsettled.
    if (!*created)
        throw UnavailableFailure(paidSubmissionMessages::unsettled);
    const WorkbenchStyleCreation creation = **created;
    // No reference task means there is nothing to wait for; taskId is then the style's id and must
    // not be observed.
    if (!creation.referenceTask)
        co_return creation;
    // Kept before anything else waits, so that a quit from here on still leaves it for the next start.
    if (keeper)
        keeper->record(creation.style.styleId, taskId);
    // This wait has no cancellation of its own; it ends with the task, or when the observer stops
    // or fails.
    const TaskCancellationToken never = TaskCancellationToken::never();
    auto observing = observer->observeTask(never, WorkbenchTaskOwner::user(), taskId,
                                           WorkbenchRecoverableTaskType::styleReferenceGeneration);
    // The observer can stop early in two ways, by throwing or by returning an outcome without a
    // task. Both lead to the same kind of failure below.
    std::optional<TaskObservationOutcome> observed;
    std::optional<WorkbenchTaskObservationStopReason> thrownStop;
    try {
        observed = co_await std::move(observing);
    } catch (const AppFailure& failure) {
        // A time-out (or another stop the observer throws): the task may still be running.
        thrownStop = observationStopOf(failure);
        // A failure that is not a stop goes on unchanged. The keeper's record is not released on
        // this way out.
        if (!thrownStop)
            throw;
    }
    // The true says that the task may still be running. The keeper's record stays, so a later
    // recovery can follow the task.
    if (thrownStop)
        throw StyleReferenceUnfinishedFailure(styleCreationMessages::stoppedPrefix + stopReasonName(*thrownStop),
                                              creation, true);
    const TaskObservationOutcome outcome = *observed;
    // A task in the outcome has reached its end, good or bad, so its record is released before the
    // status is looked at; a failed task would otherwise be followed again at the next start.
    if (const SupervisedTask* task = outcome.task()) {
        if (keeper)
            keeper->release(creation.style.styleId, taskId);
        // The style itself exists even though its image failed, so the failure carries the
        // creation. The false marks the task as no longer running, and its message goes along for
        // the notice.
        if (task->status != SupervisedTaskStatus::success)
            throw StyleReferenceUnfinishedFailure(styleCreationMessages::unfinishedPrefix +
                                                      styleProvidersStatusName(task->status),
                                                  creation, false, task->message);
    } else {
        // The observation stopped without an end. A missing reason is named as detached, and the
        // record is kept as for a thrown stop.
        const auto reason = outcome.stopReason().value_or(WorkbenchTaskObservationStopReason::detached);
        throw StyleReferenceUnfinishedFailure(styleCreationMessages::stoppedPrefix + stopReasonName(reason), creation,
                                              true);
    }
    co_return creation;
}

// The provided value is the shared future itself, so the sections and other readers wait on one
// load.
const Provider<SharedFuture<WorkbenchStyleCatalog>> workbenchStylesProvider{
    "workbenchStylesProvider", [](Ref& ref) {
        return SharedFuture<WorkbenchStyleCatalog>::fromTask(styleProvidersLoad(ref.watch(workbenchStyleApiProvider)));
    }};

const Provider<SharedFuture<QList<StyleCategory>>> styleGallerySectionsProvider{
    "styleGallerySectionsProvider", [](Ref& ref) {
        return SharedFuture<QList<StyleCategory>>::fromTask(styleProvidersSections(ref.watch(workbenchStylesProvider)));
    }};

const Provider<std::shared_ptr<const WorkbenchTaskObserver>> styleTaskObserverProvider{
    "styleTaskObserverProvider", [](Ref& ref) -> std::shared_ptr<const WorkbenchTaskObserver> {
        std::shared_ptr<WorkbenchTaskSupervisor> supervisor = ref.watch(workbenchTaskSupervisorProvider);
        // Without a supervisor there is no observer: creation then answers as unavailable, and
        // recovery does not start.
        if (!supervisor)
            return nullptr;
        return std::make_shared<const WorkbenchTaskObserver>(std::move(supervisor), ref.read(timerSourceProvider));
    }};

const Provider<CreateWorkbenchStyleFunction> createWorkbenchStyleProvider{
    "createWorkbenchStyleProvider", [](Ref& ref) -> CreateWorkbenchStyleFunction {
        std::shared_ptr<const WorkbenchStyleApi> api = ref.watch(workbenchStyleApiProvider);
        std::shared_ptr<const WorkbenchTaskObserver> observer = ref.watch(styleTaskObserverProvider);
        IdSource* ids = ref.read(idSourceProvider);
        std::shared_ptr<PaidSubmission> paid = ref.watch(paidSubmissionProvider);
        std::shared_ptr<UserTaskKeeper> keeper = ref.watch(styleReferenceTaskKeeperProvider);
        std::function<void()> refreshBalance = styleProvidersBalanceRefresher(ref);
        // The function owns all it uses, so it stays callable after the provider's body has
        // returned.
        return [api, observer, ids, paid, keeper, refreshBalance](WorkbenchStyleCreateArgs args) {
            // Checked before the kind of creation is looked at, so a style without a reference
            // image is refused as well.
            if (!observer)
                return styleProvidersUnavailable();
            // Read before `args` is moved into the call below; afterwards its contents could no
            // longer be relied on.
            const bool charged = args.generateReferenceImage;
            QCoro::Task<WorkbenchStyleCreation> creating =
                createStyleWithReference(api, observer, ids, std::move(args), paid, keeper);
            // A free creation leaves the balance as it was, so its task is returned without the
            // refresh.
            if (!charged)
                return creating;
            return styleProvidersThenBalance(std::move(creating), refreshBalance);
        };
    }};

const Provider<DeleteWorkbenchStyleFunction> deleteWorkbenchStyleProvider{
    "deleteWorkbenchStyleProvider", [](Ref& ref) -> DeleteWorkbenchStyleFunction {
        std::shared_ptr<const WorkbenchStyleApi> api = ref.watch(workbenchStyleApiProvider);
        return [api](qint64 styleId) { return styleProvidersDelete(api, styleId); };
    }};

namespace {

// Follows one kept task to its end. It answers true once the task has ended, whether well or
// badly, and false when the observation stopped before that; an exception from the observer passes
// to the keeper's recovery.
QCoro::Task<bool> styleProvidersFollow(std::shared_ptr<const WorkbenchTaskObserver> observer,
                                       std::weak_ptr<WorkbenchStyleHooks> hooks, UserTaskKeeper::Kept task) {
    const TaskCancellationToken never = TaskCancellationToken::never();
    QCoro::Task<TaskObservationOutcome> observing = observer->observeTask(
        never, WorkbenchTaskOwner::user(), task.taskId, WorkbenchRecoverableTaskType::styleReferenceGeneration);
    const TaskObservationOutcome outcome = co_await std::move(observing);
    if (!outcome.task())
        co_return false;
    // The catalog reads the reference's end from the service.
    if (const std::shared_ptr<WorkbenchStyleHooks> alive = hooks.lock())
        alive->invalidateStyles();
    co_return true;
}

} // namespace

// The user id is part of the storage key, so tasks kept for one account are not followed under
// another: user "42" gets "style_reference_tasks_v1_42".
QString styleReferenceTaskKeeperKey(const QString& userId) {
    return QStringLiteral("style_reference_tasks_v1_") + userId;
}

const Provider<std::shared_ptr<UserTaskKeeper>> styleReferenceTaskKeeperProvider{
    "styleReferenceTaskKeeperProvider", [](Ref& ref) {
        const QString userId = ref.watch(currentUserIdProvider).value_or(QString()).trimmed();
        // Without a user the keeper gets no store and no key. Callers still receive an object, so
        // they need no branch for the signed-out case.
        if (userId.isEmpty())
            return std::make_shared<UserTaskKeeper>(nullptr, QString());
        return std::make_shared<UserTaskKeeper>(ref.read(keyValueStoreProvider), styleReferenceTaskKeeperKey(userId));
    }};

void recoverStyleReferenceTasks(Scope& scope) {
    // Nothing is followed without a signed-in user, because the kept tasks belong to an account.
    if (scope.isDisposed() || !scope.read(currentUserIdProvider))
        return;
    std::shared_ptr<const WorkbenchTaskObserver> observer = scope.read(styleTaskObserverProvider);
    if (!observer)
        return;
    std::weak_ptr<WorkbenchStyleHooks> hooks = scope.read(workbenchStyleHooksProvider);
    // The callback owns the observer, so following can go on after this function has returned.
    UserTaskKeeper::Follow follow = [observer, hooks](UserTaskKeeper::Kept task) {
        return styleProvidersFollow(observer, hooks, task);
    };
    // Detached, so the caller does not wait for tasks that may take long to end.
    runDetached(QStringLiteral("WorkbenchStyles.recoverReferenceTasks"),
                UserTaskKeeper::recover(scope.read(styleReferenceTaskKeeperProvider), std::move(follow)));
}

void invalidateWorkbenchStyles(Scope& scope) {
    if (scope.isDisposed())
        return;
    // The sections first: with nothing left depending on the catalog, neither loads again before its next read.
    scope.invalidate(styleGallerySectionsProvider);
    scope.invalidate(workbenchStylesProvider);
}

} // namespace mz
