#include "PersonalAssetImageGeneration.h"

#include "core/async/Clock.h"
#include "core/result/Exceptions.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"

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
    return PersonalAssetGenerationPhase::awaitingConfirmation;
}

bool isBlockingPersonalAssetTask(PersonalAssetTaskStatus status) {
    return status == PersonalAssetTaskStatus::queued || status == PersonalAssetTaskStatus::running ||
           status == PersonalAssetTaskStatus::unknown || status == PersonalAssetTaskStatus::failed;
}

namespace {

qint64 personalAssetGenerationMicros(const Clock& clock) {
    return clock.now().time_since_epoch().count();
}

const QString personalAssetNotReady = QStringLiteral("Personal asset image task is not ready for generation");

} // namespace

QString newPersonalAssetClientMutationId(const Clock& clock) {
    return QStringLiteral("personal-asset-") + QString::number(personalAssetGenerationMicros(clock));
}

QString newPersonalAssetIdempotencyKey(const Clock& clock) {
    const QString id = newPersonalAssetClientMutationId(clock);
    return id + QLatin1Char('-') + QString::number(personalAssetGenerationMicros(clock));
}

PersonalAssetImageGenerationState
PersonalAssetImageGenerationState::copyWith(PersonalAssetGenerationPhase newPhase,
                                            const PersonalAssetImageGenerationChanges& changes) const {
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
    if (!repository)
        return nullptr;
    return std::make_shared<PersonalAssetRepositoryImageService>(std::move(repository));
}

PersonalAssetImageGenerationController::PersonalAssetImageGenerationController(
    std::shared_ptr<PersonalAssetImageService> service, qint64 sourceAssetId, const Clock& clock,
    PersonalAssetTaskWaiter waiter)
    : m_service(std::move(service)), m_sourceAssetId(sourceAssetId), m_clock(&clock), m_waiter(std::move(waiter)) {}

void PersonalAssetImageGenerationController::storeCurrentFailure() {
    PersonalAssetImageGenerationChanges changes;
    try {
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
    loaded.clearSelectedModel = true;
    for (const PersonalAssetImageModelOption& option : options)
        if (option.enabled) {
            loaded.selectedModelId = option.imageModelId;
            loaded.clearSelectedModel = false;
            break;
        }
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::idle, loaded);
    co_return options;
}

bool PersonalAssetImageGenerationController::selectModel(qint64 imageModelId) {
    if (m_state.selectedModelId == imageModelId)
        return true;
    if (m_state.phase == PersonalAssetGenerationPhase::submitting)
        return false;
    const std::optional<PersonalAssetTaskStatus> status = m_state.taskStatus();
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
    if (!self->m_state.isReadyForGeneration())
        throw StateError(personalAssetNotReady);
    if (!self->m_state.selectedModelId)
        throw StateError(QStringLiteral("No personal asset image model is selected"));
    PersonalAssetImageGenerationChanges starting;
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
    if (!self->m_state.isReadyForGeneration())
        throw StateError(personalAssetNotReady);
    if (!self->m_state.quote)
        throw StateError(QStringLiteral("Personal asset image is not quoted"));
    if (!self->m_state.quote->canSubmit)
        throw StateError(QStringLiteral("Personal asset image quote cannot be submitted"));
    PersonalAssetImageGenerationChanges starting;
    starting.clearError = true;
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::submitting, starting);
    // A submission whose answer was lost is sent again as it was (its key and quote): the service answers the task
    // it may already run instead of starting a second one.
    if (!self->m_unsettled)
        self->m_unsettled = Unsettled{newPersonalAssetIdempotencyKey(*self->m_clock), *self->m_state.quote};
    const Unsettled sent = *self->m_unsettled;
    PersonalAssetImageTask task;
    std::optional<AppFailure> lost;
    try {
        task = co_await self->m_service->createImageGeneration(sent.idempotencyKey, sent.quote.quoteHash,
                                                               sent.quote.quoteId, self->m_sourceAssetId);
    } catch (const AppFailure& failure) {
        if (failure.kind() != AppFailureKind::network && failure.kind() != AppFailureKind::invalidResponse) {
            self->m_unsettled.reset();
            self->storeCurrentFailure();
            throw;
        }
        lost = failure;
    } catch (const FormatException& error) {
        lost = InvalidResponseFailure(error.message());
    } catch (...) {
        self->m_unsettled.reset();
        self->storeCurrentFailure();
        throw;
    }
    if (lost) {
        // The asset says which task it runs: that one was bought by this submission.
        std::optional<PersonalAssetImageTask> adopted;
        try {
            const PersonalAssetState state = co_await self->m_service->fetchState(self->m_sourceAssetId);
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
        if (!adopted) {
            PersonalAssetImageGenerationChanges failed;
            failed.error = PersonalAssetGenerationError{lost->message(), *lost};
            self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::failed, failed);
            throw *lost;
        }
        task = *adopted;
    }
    self->m_unsettled.reset();
    self->adoptTask(task);
    co_return task;
}

void PersonalAssetImageGenerationController::adoptTask(const PersonalAssetImageTask& task) {
    PersonalAssetImageGenerationChanges changes;
    changes.task = task;
    m_state = m_state.copyWith(personalAssetPhaseOf(task.taskStatus), changes);
}

void PersonalAssetImageGenerationController::applyProgress(const PersonalAssetTaskProgress& progress) {
    if (!m_state.task)
        return;
    PersonalAssetImageGenerationChanges changes;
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
    if (!self->m_waiter)
        co_return std::nullopt;
    const qint64 taskId = self->m_state.task->taskId;
    // The controller is kept alive by this coroutine; reports after it ended still land in its state only.
    const std::weak_ptr<PersonalAssetImageGenerationController> weak = self;
    PersonalAssetTaskProgressCallback onProgress = [weak](const PersonalAssetTaskProgress& progress) {
        if (const auto controller = weak.lock())
            controller->applyProgress(progress);
    };
    std::optional<PersonalAssetState> fetched;
    try {
        QCoro::Task<PersonalAssetTaskProgress> waiting = self->m_waiter(taskId, std::move(onProgress));
        const PersonalAssetTaskProgress last = co_await std::move(waiting);
        self->applyProgress(last);
        if (last.status != PersonalAssetTaskStatus::success)
            co_return std::nullopt;
        fetched = co_await self->m_service->fetchState(self->m_sourceAssetId);
    } catch (...) {
        self->storeCurrentFailure();
        throw;
    }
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
    if (self->m_state.taskStatus() != PersonalAssetTaskStatus::failed)
        throw StateError(QStringLiteral("Only a failed personal asset image task can reload"));
    PersonalAssetImageGenerationChanges starting;
    starting.clearError = true;
    self->m_state = self->m_state.copyWith(PersonalAssetGenerationPhase::submitting, starting);
    const qint64 taskId = self->m_state.task->taskId;
    PersonalAssetImageTaskProgress progress;
    try {
        progress = co_await self->m_service->reloadImageTask(self->m_sourceAssetId, taskId);
    } catch (...) {
        self->storeCurrentFailure();
        throw;
    }
    PersonalAssetImageTask task = *self->m_state.task;
    task.taskStatus = progress.taskStatus;
    PersonalAssetImageGenerationChanges done;
    done.task = task;
    self->m_state = self->m_state.copyWith(personalAssetPhaseOf(progress.taskStatus), done);
    co_return progress;
}

} // namespace mz
