#pragma once

// The main-image generation of one saved personal asset: its phases, its state record, the identifiers it sends,
// the service it calls and the controller that runs load models → quote → submit → observe (and reload).
#include "core/result/AppFailure.h"
#include "features/workbench/library/model/PersonalAssets.h"
#include "features/workbench/operations/tasks/PersonalAssetTaskWaiter.h"
#include "features/workbench/operations/tasks/UserTaskKeeper.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class AssetLibraryRepository;
class Clock;
class PaidSubmission;

enum class PersonalAssetGenerationPhase {
    idle,
    loadingModels,
    quoting,
    quoted,
    awaitingConfirmation,
    submitting,
    running,
    completed,
    failed
};
// "PersonalAssetGenerationPhase.<value>"
QString toString(PersonalAssetGenerationPhase phase);

// queued, running → running; success → completed; failed, cancelled → failed; unknown → awaitingConfirmation.
PersonalAssetGenerationPhase personalAssetPhaseOf(PersonalAssetTaskStatus status);
// A task in these statuses holds off a new quote or submission: queued, running, unknown, failed.
bool isBlockingPersonalAssetTask(PersonalAssetTaskStatus status);

// "personal-asset-" and the clock's microseconds since the Unix epoch.
QString newPersonalAssetClientMutationId(const Clock& clock);
// A fresh client mutation id, "-", and the microseconds read again.
QString newPersonalAssetIdempotencyKey(const Clock& clock);

// What went wrong last: a failure of the service (kept whole), another error's text, or a progress report's message.
struct PersonalAssetGenerationError {
    QString message;
    std::optional<AppFailure> failure;

    bool operator==(const PersonalAssetGenerationError&) const = default;
};

struct PersonalAssetImageGenerationState;

// The replacements of one copy; a clear flag wins over a value given beside it.
struct PersonalAssetImageGenerationChanges {
    std::optional<QList<PersonalAssetImageModelOption>> modelOptions;
    std::optional<qint64> selectedModelId;
    std::optional<PersonalAssetImageQuote> quote;
    std::optional<PersonalAssetImageTask> task;
    std::optional<PersonalAssetState> assetState;
    std::optional<PersonalAssetGenerationError> error;
    bool clearSelectedModel = false;
    bool clearQuote = false;
    bool clearError = false;

    PersonalAssetImageGenerationChanges() {}
};

struct PersonalAssetImageGenerationState {
    PersonalAssetGenerationPhase phase = PersonalAssetGenerationPhase::idle;
    QList<PersonalAssetImageModelOption> modelOptions;
    std::optional<qint64> selectedModelId;
    std::optional<PersonalAssetImageQuote> quote;
    std::optional<PersonalAssetImageTask> task;
    std::optional<PersonalAssetState> assetState;
    std::optional<PersonalAssetGenerationError> error;

    bool operator==(const PersonalAssetImageGenerationState&) const = default;

    PersonalAssetImageGenerationState copyWith(PersonalAssetGenerationPhase newPhase,
                                               const PersonalAssetImageGenerationChanges& changes) const;
    PersonalAssetImageGenerationState copyWith(PersonalAssetGenerationPhase newPhase) const;

    // Neither submitting nor holding a blocking task.
    bool isReadyForGeneration() const;
    // The task's status, or none without a task.
    std::optional<PersonalAssetTaskStatus> taskStatus() const;
};

// The calls the generation makes (the library repository's reading view in the app, a fake in tests).
class PersonalAssetImageService {
public:
    virtual ~PersonalAssetImageService();
    virtual QCoro::Task<QList<PersonalAssetImageModelOption>> fetchImageModelOptions(qint64 sourceAssetId) = 0;
    virtual QCoro::Task<PersonalAssetImageQuote> quoteImage(QString clientMutationId, qint64 imageModelId,
                                                            qint64 referenceImageVersion, qint64 sourceAssetId,
                                                            qint64 sourceRevision) = 0;
    virtual QCoro::Task<PersonalAssetImageTask> createImageGeneration(QString idempotencyKey, QString quoteHash,
                                                                      qint64 quoteId, qint64 sourceAssetId) = 0;
    virtual QCoro::Task<PersonalAssetImageTaskProgress> reloadImageTask(qint64 sourceAssetId, qint64 taskId) = 0;
    virtual QCoro::Task<PersonalAssetState> fetchState(qint64 sourceAssetId) = 0;
};

// The repository as that service.
std::shared_ptr<PersonalAssetImageService>
personalAssetImageServiceOf(std::shared_ptr<AssetLibraryRepository> repository);

// Runs the generation of one asset. A plain object that the editor owns (shared, so that an observation still
// running when the editor goes keeps it alive; its result then lands nowhere). Every operation that calls the
// service stores a failure in the state (phase failed) and throws it again; a refused precondition throws a
// StateError and leaves the state as it was. It does not notify: the caller reads state() after each step.
class PersonalAssetImageGenerationController
    : public std::enable_shared_from_this<PersonalAssetImageGenerationController> {
public:
    using State = PersonalAssetImageGenerationState;

    // `paid` keeps a submission whose answer was lost (its key and quote) for the next submit of this asset, also
    // after the editor or the app went; without one it is kept by this controller only. `keeper` keeps an accepted
    // task until its end is seen, so that the next start follows it; with `followOn` it also follows, in this
    // session, a task whose observation stopped before its end.
    PersonalAssetImageGenerationController(std::shared_ptr<PersonalAssetImageService> service, qint64 sourceAssetId,
                                           const Clock& clock, PersonalAssetTaskWaiter waiter = {},
                                           std::shared_ptr<PaidSubmission> paid = nullptr,
                                           std::shared_ptr<UserTaskKeeper> keeper = nullptr,
                                           UserTaskKeeper::Follow followOn = {});

    const State& state() const { return m_state; }
    qint64 sourceAssetId() const { return m_sourceAssetId; }
    bool hasTaskWaiter() const { return static_cast<bool>(m_waiter); }

    QCoro::Task<QList<PersonalAssetImageModelOption>> loadModels();
    // True when accepted (also for the model already selected).
    bool selectModel(qint64 imageModelId);
    QCoro::Task<PersonalAssetImageQuote> quote(qint64 referenceImageVersion, qint64 sourceRevision);
    // An answer lost or unreadable after the service may have accepted it is asked again under the same key; when
    // no answer came, the asset is read again and the task it runs is taken; without one the failure is stored and
    // the next submit (also after a restart) sends the same key and quote again.
    QCoro::Task<PersonalAssetImageTask> submit();
    // The new state after a successful task; none without a waiter or for any other final status. A task whose
    // observation stopped while the service may still run it (phase awaitingConfirmation) is handed to the keeper's
    // following (one per task, shared with the start-up recovery and with other editors of the asset).
    QCoro::Task<std::optional<PersonalAssetState>> observe();
    // The last observation handed its task over and its end is not known yet.
    bool isFollowedOn() const { return m_followed.isValid(); }
    // Waits for that following to see the task's end, then as observe: a success reads the state again (phase
    // completed), a failure or cancellation takes the asset's failed state. None when nothing was handed over, the
    // following stopped before the end (the task stays kept for the next start) or the read failed.
    QCoro::Task<std::optional<PersonalAssetState>> awaitFollowedOn();
    QCoro::Task<PersonalAssetImageTaskProgress> reloadTask();
    // Takes the task and the phase of its status; a queued or running one settles a submission of this asset whose
    // answer was lost (it is the task that submission bought).
    void adoptTask(const PersonalAssetImageTask& task);
    // A report of the waiter: ignored without a task; otherwise phase and task status follow it and the error
    // becomes its message (cleared when it has none).
    void applyProgress(const PersonalAssetTaskProgress& progress);

private:
    using Ptr = std::shared_ptr<PersonalAssetImageGenerationController>;
    static QCoro::Task<QList<PersonalAssetImageModelOption>> runLoadModels(Ptr self);
    static QCoro::Task<PersonalAssetImageQuote> runQuote(Ptr self, qint64 referenceImageVersion, qint64 sourceRevision);
    static QCoro::Task<PersonalAssetImageTask> runSubmit(Ptr self);
    static QCoro::Task<std::optional<PersonalAssetState>> runObserve(Ptr self);
    static QCoro::Task<PersonalAssetImageTaskProgress> runReload(Ptr self);
    static QCoro::Task<std::optional<PersonalAssetState>> runAwaitFollowedOn(Ptr self);
    // Phase failed with the error of the exception being handled.
    void storeCurrentFailure();

    std::shared_ptr<PersonalAssetImageService> m_service;
    qint64 m_sourceAssetId = 0;
    const Clock* m_clock = nullptr;
    PersonalAssetTaskWaiter m_waiter;
    std::shared_ptr<PaidSubmission> m_paid;
    std::shared_ptr<UserTaskKeeper> m_keeper;
    UserTaskKeeper::Follow m_followOn;
    SharedFuture<bool> m_followed;
    State m_state;
};

// The paid target of an asset's main image among the unsettled submissions.
QString personalAssetPaidTarget(qint64 sourceAssetId);

} // namespace mz
