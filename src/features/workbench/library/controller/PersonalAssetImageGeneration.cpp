/*
 * Drives one asset's image generation as coroutines over a single state record, which is replaced
 * through copyWith at each transition. Models are loaded, one is quoted, the quote is submitted
 * through PaidSubmission, and the resulting task is adopted and observed until the waiter returns.
 * The phase and the task's status together gate the next step, so both have to be kept in step.
 * The keeper holds a running task from its adoption until its end is seen, and a handed-over task
 * is picked up again by awaitFollowedOn.
 */
#include "PersonalAssetImageGeneration.h"

#include "core/async/Clock.h"
#include "core/async/Detached.h"
#include "core/result/Exceptions.h"
#include "features/workbench/library/controller/PersonalAssetTaskKeeper.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"
#include "features/workbench/operations/tasks/UserTaskKeeper.h"

namespace mz {

QString toString(PersonalAssetGenerationPhase phase) {
    switch (phase) {
    case PersonalAssetGenerationPhase::idle:
        return QStringLiteral("PersonalAssetGenerationPhase.idle");
    case PersonalAssetGenerationPhase::loadingModels:
        return QStringLiteral("PersonalAssetGenerationPhase.loadingModels");
    case PersonalAssetGenerationPhase::quoting:
        return QStringLiteral("PersonalAssetGenerationPhase.quoting");
    case PersonalAssetGenerationPhase::quoted:
        return QStringLiteral("PersonalAssetGenerationPhase.quoted");
    case PersonalAssetGenerationPhase::awaitingConfirmation:
        return QStringLiteral("PersonalAssetGenerationPhase.awaitingConfirmation");
    case PersonalAssetGenerationPhase::submitting:
        return QStringLiteral("PersonalAssetGenerationPhase.submitting");
    case PersonalAssetGenerationPhase::running:
        return QStringLiteral("PersonalAssetGenerationPhase.running");
    case PersonalAssetGenerationPhase::completed:
        return QStringLiteral("PersonalAssetGenerationPhase.completed");
    case PersonalAssetGenerationPhase::failed:
        return QStringLiteral("PersonalAssetGenerationPhase.failed");
    }
    // A value outside the enumerators gives a null string.
    return {};
}

PersonalAssetGenerationPhase personalAssetPhaseOf(PersonalAssetTaskStatus status) {
    switch (status) {
    case PersonalAssetTaskStatus::queued:
    case PersonalAssetTaskStatus::running:
        return PersonalAssetGenerationPhase::running;
    case PersonalAssetTaskStatus::success:
        return PersonalAssetGenerationPhase::completed;
    case PersonalAssetTaskStatus::failed:
    case PersonalAssetTaskStatus::cancelled:
        return PersonalAssetGenerationPhase::failed;
    case PersonalAssetTaskStatus::unknown:
        return PersonalAssetGenerationPhase::awaitingConfirmation;
    }
    // A value outside the enumerators is treated like unknown, so it is reported neither as
    // finished nor as failed.
    return PersonalAssetGenerationPhase::awaitingConfirmation;
}

// Failed blocks although it is an end, because such a task goes on through reloadTask. Cancelled
// and success do not block, so a new quote may follow them.
bool isBlockingPersonalAssetTask(PersonalAssetTaskStatus status) {
    return status == PersonalAssetTaskStatus::queued || status == PersonalAssetTaskStatus::running ||
           status == PersonalAssetTaskStatus::unknown || status == PersonalAssetTaskStatus::failed;
}

namespace {

// The count is in the unit of the clock's time point and is not converted here, so the ids are in
// microseconds just as long as Clock::now() is.
qint64 personalAssetGenerationMicros(const Clock& clock) {
    return clock.now().time_since_epoch().count();
}

const QString personalAssetNotReady = QStringLiteral("Personal asset image task is not ready for generation");

} // namespace

QString newPersonalAssetClientMutationId(const Clock& clock) {
    return QStringLiteral("personal-asset-") + QString::number(personalAssetGenerationMicros(clock));
}

// The clock is read twice, so the two numbers may differ: readings of 1000 and then 1003 give
// "personal-asset-1000-1003".
QString newPersonalAssetIdempotencyKey(const Clock& clock) {
    const QString id = newPersonalAssetClientMutationId(clock);
    return id + QLatin1Char('-') + QString::number(personalAssetGenerationMicros(clock));
}

PersonalAssetImageGenerationState
PersonalAssetImageGenerationState::copyWith(PersonalAssetGenerationPhase newPhase,
                                            const PersonalAssetImageGenerationChanges& changes) const {
    // Values are put in first and the clear flags applied last, which is what lets a flag win: an
    // error given together with clearError ends up empty. An absent value keeps the old one. Model
    // options, task and asset state have no flag, so a copy can replace them but not drop them.
    PersonalAssetImageGenerationState next = *this;
    next.phase = newPhase;
    if (changes.modelOptions)
        next.modelOptions = *changes.modelOptions;
    if (changes.selectedModelId)
        next.selectedModelId = changes.selectedModelId;
    if (changes.quote)
        next.quote = changes.quote;
    if (changes.task)
        next.task = changes.task;
    if (changes.assetState)
        next.assetState = changes.assetState;
    if (changes.error)
        next.error = changes.error;
    if (changes.clearSelectedModel)
        next.selectedModelId.reset();
    if (changes.clearQuote)
        next.quote.reset();
    if (changes.clearError)
        next.error.reset();
    return next;
}

PersonalAssetImageGenerationState
PersonalAssetImageGenerationState::copyWith(PersonalAssetGenerationPhase newPhase) const {
    return copyWith(newPhase, PersonalAssetImageGenerationChanges());
}

bool PersonalAssetImageGenerationState::isReadyForGeneration() const {
    // The new task is adopted after the service has answered. Until then the state holds no task
    // or the former one, which could look ready, so the phase has to refuse a second submission.
    if (phase == PersonalAssetGenerationPhase::submitting)
        return false;
    return !task || !isBlockingPersonalAssetTask(task->taskStatus);
}

std::optional<PersonalAssetTaskStatus> PersonalAssetImageGenerationState::taskStatus() const {
    if (!task)
        return std::nullopt;
    return task->taskStatus;
}

PersonalAssetImageService::~PersonalAssetImageService() = default;

namespace {

// Forwards the calls unchanged and shares ownership of the repository, so the repository lives at
// least as long as this service.
class PersonalAssetRepositoryImageService final : public PersonalAssetImageService {
public:
    explicit PersonalAssetRepositoryImageService(std::shared_ptr<AssetLibraryRepository> repository)
        : m_repository(std::move(repository)) {}

    QCoro::Task<QList<PersonalAssetImageModelOption>> fetchImageModelOptions(qint64 sourceAssetId) override {
        return m_repository->fetchImageModelOptions(sourceAssetId);
    }
    QCoro::Task<PersonalAssetImageQuote> quoteImage(QString clientMutationId, qint64 imageModelId,
                                                    qint64 referenceImageVersion, qint64 sourceAssetId,
                                                    qint64 sourceRevision) override {
        return m_repository->quoteImage(std::move(clientMutationId), imageModelId, referenceImageVersion, sourceAssetId,
                                        sourceRevision);
    }
    QCoro::Task<PersonalAssetImageTask> createImageGeneration(QString idempotencyKey, QString quoteHash, qint64 quoteId,
                                                              qint64 sourceAssetId) override {
        return m_repository->createImageGeneration(std::move(idempotencyKey), std::move(quoteHash), quoteId,
                                                   sourceAssetId);
    }
    QCoro::Task<PersonalAssetImageTaskProgress> reloadImageTask(qint64 sourceAssetId, qint64 taskId) override {
        return m_repository->reloadImageTask(sourceAssetId, taskId);
    }
    QCoro::Task<PersonalAssetState> fetchState(qint64 sourceAssetId) override {
        return m_repository->fetchState(sourceAssetId);
    }

private:
    std::shared_ptr<AssetLibraryRepository> m_repository;
};

} // namespace

std::shared_ptr<PersonalAssetImageService>
personalAssetImageServiceOf(std::shared_ptr<AssetLibraryRepository> repository) {
    // A null repository yields a null service instead of an adapter that would dereference null at
    // its first call.
    if (!repository)
        return nullptr;
    return std::make_shared<PersonalAssetRepositoryImageService>(std::move(repository));
}

// runSubmit files a submission under this key and adoptTask settles it under the same one, so both
// have to build it here.
QString personalAssetPaidTarget(qint64 sourceAssetId) {
    return QStringLiteral("personal-asset-image:") + QString::number(sourceAssetId);
}

namespace {

// The quote travels in the kept authorization's token as "<quoteId>:<quoteHash>".
QString personalAssetQuoteToken(const PersonalAssetImageQuote& quote) {
    return QString::number(quote.quoteId) + QLatin1Char(':') + quote.quoteHash;
}

// Sends one create call for PaidSubmission. Id, hash and key are read from the authorization
// handed in, not from the controller's current quote, because it may be the kept one of an earlier
// submission. The return type carries the task id alone, so the whole task is passed back through
// `answered`. The parameters are taken by value because the coroutine still needs them after it
// suspends.
QCoro::Task<qint64> personalAssetAttempt(std::shared_ptr<PersonalAssetImageService> service, qint64 sourceAssetId,
                                         PricingOperationAuthorization used,
                                         std::shared_ptr<std::optional<PersonalAssetImageTask>> answered) {
    // The first colon ends the id, so a hash may hold colons itself: "42:ab:cd" gives id 42 and
    // hash "ab:cd".
    const qsizetype colon = used.pointQuoteToken.indexOf(QLatin1Char(':'));
    bool numeric = false;
    const qint64 quoteId = used.pointQuoteToken.left(colon).toLongLong(&numeric);
    // Without a colon the index is -1 and left(-1) returns the whole token, so bare digits would
    // still parse as an id. The position check is what refuses them, along with an empty id.
    if (colon < 1 || !numeric)
        throw StateError(QStringLiteral("Personal asset image is not quoted"));
    const QString quoteHash = used.pointQuoteToken.mid(colon + 1);
    QCoro::Task<PersonalAssetImageTask> creating =
        service->createImageGeneration(used.idempotencyKey, quoteHash, quoteId, sourceAssetId);
    const PersonalAssetImageTask task = co_await std::move(creating);
    *answered = task;
    co_return task.taskId;
}

} // namespace

// The clock is kept as a pointer, so it has to outlive the controller. A missing `paid` is
// replaced by an own PaidSubmission, so submit and settle need no null check; waiter, keeper and
// followOn may stay empty and are tested before use.
PersonalAssetImageGenerationController::PersonalAssetImageGenerationController(
    std::shared_ptr<PersonalAssetImageService> service, qint64 sourceAssetId, const Clock& clock,
    PersonalAssetTaskWaiter waiter, std::shared_ptr<PaidSubmission> paid, std::shared_ptr<UserTaskKeeper> keeper,
    UserTaskKeeper::Follow followOn)
    : m_service(std::move(service)), m_sourceAssetId(sourceAssetId), m_clock(&clock), m_waiter(std::move(waiter)),
      m_paid(paid ? std::move(paid)
                  : std::make_shared<PaidSubmission>(nullptr, nullptr, QString(), ProjectTasksFetch())),
      m_keeper(std::move(keeper)), m_followOn(std::move(followOn)) {}

void PersonalAssetImageGenerationController::storeCurrentFailure() {
    PersonalAssetImageGenerationChanges changes;
    try {
        // Rethrows the exception being handled to sort it by type, so this must be called from
        // inside a catch block; with no exception in flight a bare throw ends the program.
        // AppFailure comes first so that the failure is kept whole and not just as text.
        throw;
    } catch (const AppFailure& failure) {
        changes.error = PersonalAssetGenerationError{failure.message(), failure};
    } catch (const Exception& error) {
        changes.error = PersonalAssetGenerationError{error.message(), std::nullopt};
    } catch (const std::exception& error) {
        changes.error = PersonalAssetGenerationError{QString::fromUtf8(error.what()), std::nullopt};
    }
    m_state = m_state.copyWith(PersonalAssetGenerationPhase::failed, changes);
}

QCoro::Task<QList<PersonalAssetImageModelOption>> PersonalAssetImageGenerationController::loadModels() {
    // The static coroutine receives a shared pointer, and its frame holds the controller until it
    // finishes, even when the editor lets go during a wait. The controller must therefore be owned
    // by a shared_ptr, or shared_from_this() throws. The other operations start the same way.
    return runLoadModels(shared_from_this());
}

QCoro::Task<QList<PersonalAssetImageModelOption>> PersonalAssetImageGenerationController::runLoadModels(Ptr self) {
    PersonalAssetImageGenerationChanges starting;
    starting.clearError = true;
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::loadingModels, starting);
    QList<PersonalAssetImageModelOption> options;
    try {
        QCoro::Task<QList<PersonalAssetImageModelOption>> fetching =
            self->m_service->fetchImageModelOptions(self->m_sourceAssetId);
        options = co_await std::move(fetching);
    } catch (...) {
        self->storeCurrentFailure();
        throw;
    }
    PersonalAssetImageGenerationChanges loaded;
    loaded.modelOptions = options;
    // The first enabled option becomes the selection, whatever was selected before. With 3
    // disabled and 5 and 8 enabled, 5 is taken; with none enabled the selection is emptied. The
    // flag has to be lowered once an option is found, since it would win over the id in copyWith.
    loaded.clearSelectedModel = true;
    for (const PersonalAssetImageModelOption& option : options)
        if (option.enabled) {
            loaded.selectedModelId = option.imageModelId;
            loaded.clearSelectedModel = false;
            break;
        }
    // The phase returns to idle but a task already held stays, so a blocking one still refuses a
    // quote.
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::idle, loaded);
    co_return options;
}

bool PersonalAssetImageGenerationController::selectModel(qint64 imageModelId) {
    // Asked before the refusals, so choosing the current model again succeeds even while a task
    // runs, and its quote is kept.
    if (m_state.selectedModelId == imageModelId)
        return true;
    if (m_state.phase == PersonalAssetGenerationPhase::submitting)
        return false;
    const std::optional<PersonalAssetTaskStatus> status = m_state.taskStatus();
    // Failed is not refused here, unlike in isBlockingPersonalAssetTask: the model may change, but
    // a quote still waits until the failed task has been dealt with.
    if (status == PersonalAssetTaskStatus::queued || status == PersonalAssetTaskStatus::running ||
        status == PersonalAssetTaskStatus::unknown)
        return false;
    bool enabled = false;
    for (const PersonalAssetImageModelOption& option : m_state.modelOptions)
        enabled = enabled || (option.imageModelId == imageModelId && option.enabled);
    if (!enabled)
        return false;
    PersonalAssetImageGenerationChanges changes;
    changes.selectedModelId = imageModelId;
    // The quote was priced for the former model. Dropping it makes submit refuse until quote() has
    // run for the new one.
    changes.clearQuote = true;
    changes.clearError = true;
    m_state = m_state.copyWith(PersonalAssetGenerationPhase::idle, changes);
    return true;
}

QCoro::Task<PersonalAssetImageQuote> PersonalAssetImageGenerationController::quote(qint64 referenceImageVersion,
                                                                                   qint64 sourceRevision) {
    return runQuote(shared_from_this(), referenceImageVersion, sourceRevision);
}

QCoro::Task<PersonalAssetImageQuote>
PersonalAssetImageGenerationController::runQuote(Ptr self, qint64 referenceImageVersion, qint64 sourceRevision) {
    // A throw in a coroutine is stored in its task, so the caller meets the refusal when it awaits
    // the result, not at the call.
    if (!self->m_state.isReadyForGeneration())
        throw StateError(personalAssetNotReady);
    if (!self->m_state.selectedModelId)
        throw StateError(QStringLiteral("No personal asset image model is selected"));
    PersonalAssetImageGenerationChanges starting;
    // The old quote goes before the request, so a failed request leaves nothing behind that submit
    // could still send.
    starting.clearQuote = true;
    starting.clearError = true;
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::quoting, starting);
    const QString clientMutationId = newPersonalAssetClientMutationId(*self->m_clock);
    const qint64 modelId = *self->m_state.selectedModelId;
    PersonalAssetImageQuote quoted;
    try {
        quoted = co_await self->m_service->quoteImage(clientMutationId, modelId, referenceImageVersion,
                                                      self->m_sourceAssetId, sourceRevision);
    } catch (...) {
        self->storeCurrentFailure();
        throw;
    }
    PersonalAssetImageGenerationChanges done;
    done.quote = quoted;
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::quoted, done);
    co_return quoted;
}

QCoro::Task<PersonalAssetImageTask> PersonalAssetImageGenerationController::submit() {
    return runSubmit(shared_from_this());
}

QCoro::Task<PersonalAssetImageTask> PersonalAssetImageGenerationController::runSubmit(Ptr self) {
    // The three checks come before any state change and before an authorization is built, so a
    // refusal sends nothing.
    if (!self->m_state.isReadyForGeneration())
        throw StateError(personalAssetNotReady);
    if (!self->m_state.quote)
        throw StateError(QStringLiteral("Personal asset image is not quoted"));
    if (!self->m_state.quote->canSubmit)
        throw StateError(QStringLiteral("Personal asset image quote cannot be submitted"));
    PersonalAssetImageGenerationChanges starting;
    starting.clearError = true;
    // From here a second submit or quote is refused by the phase, and so is a change of model. The
    // quote stays in the state because the token below is built from it.
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::submitting, starting);
    // A submission whose answer was lost is sent again as it was (its key and quote): the service answers the task
    // it may already run instead of starting a second one.
    const QString target = personalAssetPaidTarget(self->m_sourceAssetId);
    PricingOperationAuthorization fresh;
    fresh.idempotencyKey = newPersonalAssetIdempotencyKey(*self->m_clock);
    fresh.pointQuoteToken = personalAssetQuoteToken(*self->m_state.quote);
    PaidTarget paidTarget;
    paidTarget.key = target;
    paidTarget.type = WorkbenchRecoverableTaskType::assetImageGeneration;
    // Shared with the attempt, which fills it when the create call answers. The attempt captures
    // the service and the asset id rather than the controller, so holding on to it does not keep
    // the controller alive.
    auto answered = std::make_shared<std::optional<PersonalAssetImageTask>>();
    PaidSubmission::Attempt attempt = [service = self->m_service, id = self->m_sourceAssetId,
                                       answered](PricingOperationAuthorization used) {
        return personalAssetAttempt(service, id, std::move(used), answered);
    };
    // A catch block cannot contain co_await, so an unsettled failure is carried out of it and the
    // asset is read afterwards.
    std::optional<AppFailure> lost;
    qint64 taskId = 0;
    try {
        QCoro::Task<qint64> sending = PaidSubmission::submit(self->m_paid, paidTarget, fresh, std::move(attempt));
        taskId = co_await std::move(sending);
    } catch (const AppFailure& failure) {
        // A settled failure means there is no task to look for, so it is stored and thrown on at
        // once. An unsettled one leaves open whether the service took the request.
        if (!PaidSubmission::isUnsettled(failure)) {
            self->storeCurrentFailure();
            throw;
        }
        lost = failure;
    } catch (...) {
        self->storeCurrentFailure();
        throw;
    }
    PersonalAssetImageTask task;
    if (lost) {
        // The asset says which task it runs: that one was bought by this submission.
        std::optional<PersonalAssetImageTask> adopted;
        try {
            QCoro::Task<PersonalAssetState> reading = self->m_service->fetchState(self->m_sourceAssetId);
            const PersonalAssetState state = co_await std::move(reading);
            // Both a task id and a queued or running status are needed. An asset with current task
            // 7 and status queued gives task 7 as queued; with any other status the id is not
            // adopted. A failed read is swallowed above the same way, and the lost submission
            // remains the error that is reported.
            if (state.currentTaskId && (state.generationStatus == PersonalAssetGenerationStatus::queued ||
                                        state.generationStatus == PersonalAssetGenerationStatus::running)) {
                PersonalAssetImageTask found;
                found.taskId = *state.currentTaskId;
                found.sourceAssetId = self->m_sourceAssetId;
                found.taskStatus = state.generationStatus == PersonalAssetGenerationStatus::queued
                                       ? PersonalAssetTaskStatus::queued
                                       : PersonalAssetTaskStatus::running;
                adopted = found;
            }
        } catch (...) {
        }
        // No exception is being handled any more, so storeCurrentFailure cannot be used and the
        // kept failure is stored by hand.
        if (!adopted) {
            PersonalAssetImageGenerationChanges failed;
            failed.error = PersonalAssetGenerationError{lost->message(), *lost};
            self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::failed, failed);
            throw *lost;
        }
        task = *adopted;
    } else if (*answered) {
        task = **answered;
    } else {
        // An id came back without a full answer, so the task is built from the id and taken as
        // queued until an observation reports more.
        task.taskId = taskId;
        task.sourceAssetId = self->m_sourceAssetId;
        task.taskStatus = PersonalAssetTaskStatus::queued;
    }
    // This also takes the phase out of submitting, which would otherwise go on refusing every
    // further step.
    self->adoptTask(task);
    co_return task;
}

void PersonalAssetImageGenerationController::adoptTask(const PersonalAssetImageTask& task) {
    PersonalAssetImageGenerationChanges changes;
    changes.task = task;
    m_state = m_state.copyWith(personalAssetPhaseOf(task.taskStatus), changes);
    // A task that has ended or whose status is unknown changes the state, but is neither recorded
    // with the keeper nor used to settle a submission.
    if (task.taskStatus != PersonalAssetTaskStatus::queued && task.taskStatus != PersonalAssetTaskStatus::running)
        return;
    // Kept before anything else waits, so that a quit from here on still leaves it for the next start.
    if (m_keeper)
        m_keeper->record(m_sourceAssetId, task.taskId);
    // Settling is asynchronous and this method is not a coroutine, so it runs detached and the
    // caller does not wait for it.
    runDetached(QStringLiteral("PersonalAssetImageGeneration.settle"),
                PaidSubmission::settle(m_paid, personalAssetPaidTarget(m_sourceAssetId)));
}

void PersonalAssetImageGenerationController::applyProgress(const PersonalAssetTaskProgress& progress) {
    if (!m_state.task)
        return;
    PersonalAssetImageGenerationChanges changes;
    // Works on a copy of the held task, so its ids stay and the status alone changes. A report of
    // unknown with a message gives phase awaitingConfirmation and an error holding that text
    // without a failure.
    PersonalAssetImageTask task = *m_state.task;
    task.taskStatus = progress.status;
    changes.task = task;
    if (progress.message)
        changes.error = PersonalAssetGenerationError{*progress.message, std::nullopt};
    else
        changes.clearError = true;
    m_state = m_state.copyWith(personalAssetPhaseOf(progress.status), changes);
}

QCoro::Task<std::optional<PersonalAssetState>> PersonalAssetImageGenerationController::observe() {
    return runObserve(shared_from_this());
}

QCoro::Task<std::optional<PersonalAssetState>> PersonalAssetImageGenerationController::runObserve(Ptr self) {
    if (!self->m_state.task)
        throw StateError(QStringLiteral("No personal asset image task is available to observe"));
    // Without a waiter nothing is observed and the state stays as it was.
    if (!self->m_waiter)
        co_return std::nullopt;
    // Taken before the wait, because another task may be adopted meanwhile; the keeper calls below
    // must name the task that was observed.
    const qint64 taskId = self->m_state.task->taskId;
    // The controller is kept alive by this coroutine; reports after it ended still land in its state only.
    const std::weak_ptr<PersonalAssetImageGenerationController> weak = self;
    // The callback holds the controller weakly, so a waiter that keeps it longer does not keep the
    // controller alive, and a late report is dropped once the controller is gone.
    PersonalAssetTaskProgressCallback onProgress = [weak](const PersonalAssetTaskProgress& progress) {
        if (const auto controller = weak.lock())
            controller->applyProgress(progress);
    };
    std::optional<PersonalAssetState> fetched;
    try {
        QCoro::Task<PersonalAssetTaskProgress> waiting = self->m_waiter(taskId, std::move(onProgress));
        const PersonalAssetTaskProgress last = co_await std::move(waiting);
        // The returned result is applied too, so the final status does not depend on the callback
        // having reported it.
        self->applyProgress(last);
        if (self->m_keeper && self->m_followOn && personalAssetTaskMayStillRun(last)) {
            // Never a failure: the task the user paid for is followed on to its end by the keeper.
            const UserTaskKeeper::Kept kept{self->m_sourceAssetId, taskId};
            // The following is stored and not awaited here. A valid handle is what isFollowedOn()
            // reports and what awaitFollowedOn() later waits for.
            self->m_followed = UserTaskKeeper::follow(self->m_keeper, self->m_followOn, kept);
        }
        // Both statuses are ends, so the record is released; kept, it would have the next start
        // follow a finished task. Other statuses short of success leave it in place.
        if (self->m_keeper &&
            (last.status == PersonalAssetTaskStatus::failed || last.status == PersonalAssetTaskStatus::cancelled))
            self->m_keeper->release(self->m_sourceAssetId, taskId);
        if (last.status != PersonalAssetTaskStatus::success)
            co_return std::nullopt;
        // The asset is read before the record is released, so a failed read leaves the task kept
        // for the next start. In that case the phase becomes failed while the task's status stays
        // success.
        fetched = co_await self->m_service->fetchState(self->m_sourceAssetId);
    } catch (...) {
        self->storeCurrentFailure();
        throw;
    }
    if (self->m_keeper)
        self->m_keeper->release(self->m_sourceAssetId, taskId);
    PersonalAssetImageGenerationChanges done;
    done.assetState = fetched;
    done.clearError = true;
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::completed, done);
    co_return fetched;
}

QCoro::Task<std::optional<PersonalAssetState>> PersonalAssetImageGenerationController::awaitFollowedOn() {
    return runAwaitFollowedOn(shared_from_this());
}

QCoro::Task<std::optional<PersonalAssetState>> PersonalAssetImageGenerationController::runAwaitFollowedOn(Ptr self) {
    // Takes the handle out of the controller, so isFollowedOn() turns false at once and a second
    // call returns none instead of waiting for the same following.
    const SharedFuture<bool> following = std::exchange(self->m_followed, SharedFuture<bool>());
    if (!following.isValid() || !self->m_state.task)
        co_return std::nullopt;
    // Remembered across the wait to notice when another task has been adopted meanwhile.
    const qint64 taskId = self->m_state.task->taskId;
    const bool ended = co_await following;
    // Another observation of this controller may have taken the task's end meanwhile.
    if (!ended || !self->m_state.task || self->m_state.task->taskId != taskId ||
        self->m_state.taskStatus() != PersonalAssetTaskStatus::unknown)
        co_return std::nullopt;
    std::optional<PersonalAssetState> fetched;
    try {
        QCoro::Task<PersonalAssetState> reading = self->m_service->fetchState(self->m_sourceAssetId);
        fetched = co_await std::move(reading);
    } catch (...) {
        // The following saw the end and read the asset itself; this editor learns it at its next opening.
    }
    if (!fetched)
        co_return std::nullopt;
    PersonalAssetTaskProgress progress;
    // The asset carries no task status, so one is derived: failed gives failed, queued or running
    // means the end is not visible yet and leaves the state alone, and any other status counts as
    // success.
    if (fetched->generationStatus == PersonalAssetGenerationStatus::failed)
        progress.status = PersonalAssetTaskStatus::failed;
    else if (fetched->generationStatus == PersonalAssetGenerationStatus::queued ||
             fetched->generationStatus == PersonalAssetGenerationStatus::running)
        co_return std::nullopt;
    else
        progress.status = PersonalAssetTaskStatus::success;
    // Sets task status and phase together. The progress built above has no message, so a failed
    // asset ends in phase failed with the error cleared.
    self->applyProgress(progress);
    if (progress.status != PersonalAssetTaskStatus::success)
        co_return std::nullopt;
    // applyProgress has already set the phase to completed; this copy adds the asset state that
    // was read.
    PersonalAssetImageGenerationChanges done;
    done.assetState = fetched;
    done.clearError = true;
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::completed, done);
    co_return fetched;
}

QCoro::Task<PersonalAssetImageTaskProgress> PersonalAssetImageGenerationController::reloadTask() {
    return runReload(shared_from_this());
}

QCoro::Task<PersonalAssetImageTaskProgress> PersonalAssetImageGenerationController::runReload(Ptr self) {
    // Apart from refusing other statuses, this guarantees that a task is held, which the
    // dereference below relies on.
    if (self->m_state.taskStatus() != PersonalAssetTaskStatus::failed)
        throw StateError(QStringLiteral("Only a failed personal asset image task can reload"));
    PersonalAssetImageGenerationChanges starting;
    starting.clearError = true;
    // The task's status stays failed during the call, so the submitting phase is what holds off a
    // second press. If the call throws, phase and status are both failed and the reload can be
    // tried again.
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::submitting, starting);
    const qint64 taskId = self->m_state.task->taskId;
    PersonalAssetImageTaskProgress progress;
    try {
        progress = co_await self->m_service->reloadImageTask(self->m_sourceAssetId, taskId);
    } catch (...) {
        self->storeCurrentFailure();
        throw;
    }
    // The reload continues the same task: its ids are kept and just the status is replaced. An
    // answer of running gives phase running, and the task can be observed again.
    PersonalAssetImageTask task = *self->m_state.task;
    task.taskStatus = progress.taskStatus;
    PersonalAssetImageGenerationChanges done;
    done.task = task;
    self->m_state = self->m_state.copyWith(personalAssetPhaseOf(progress.taskStatus), done);
    co_return progress;
}

} // namespace mz
