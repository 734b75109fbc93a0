#include "PersonalAssetTaskKeeper.h"

#include "core/async/CancelToken.h"
#include "core/async/Detached.h"
#include "core/async/TimerSource.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/KeyValueStore.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/operations/tasks/PersonalAssetTaskWaiter.h"
#include "features/workbench/operations/tasks/WorkbenchTaskObservation.h"

namespace mz {

bool personalAssetTaskMayStillRun(const PersonalAssetTaskProgress& progress) {
    if (progress.status != PersonalAssetTaskStatus::unknown)
        return false;
    // As a snapshot's stage, or as the waiter names the stop of the observation.
    using Reason = WorkbenchTaskObservationStopReason;
    for (const auto& [stage, reason] :
         {std::pair{taskStopStages::timeout, Reason::timedOut},
          std::pair{taskStopStages::unsupportedRemoteStatus, Reason::unsupportedRemoteStatus},
          std::pair{taskStopStages::ownershipMismatch, Reason::ownershipMismatch}})
        if (progress.stage == stage || progress.stage == QStringLiteral("observation_") + stopReasonName(reason))
            return true;
    return false;
}

namespace {

// The pause between two observations of a task whose end could not be read, so that a service that keeps
// answering nothing readable is not asked in a loop.
constexpr std::chrono::milliseconds personalAssetFollowPause = std::chrono::seconds(30);

QCoro::Task<bool> personalAssetTaskFollow(PersonalAssetTaskWaiter waiter,
                                          std::shared_ptr<AssetLibraryRepository> repository, TimerSource* timers,
                                          CancelToken ended, UserTaskKeeper::Kept task) {
    for (;;) {
        QCoro::Task<PersonalAssetTaskProgress> waiting = waiter(task.taskId, PersonalAssetTaskProgressCallback());
        const PersonalAssetTaskProgress last = co_await std::move(waiting);
        if (last.status == PersonalAssetTaskStatus::failed || last.status == PersonalAssetTaskStatus::cancelled)
            co_return true;
        if (last.status == PersonalAssetTaskStatus::success)
            break;
        // The polls ran out or a reply could not be read: the service may well run it on, so it is followed on
        // until its end or the session's.
        if (!personalAssetTaskMayStillRun(last) || !timers || ended.isCancelled())
            co_return false;
        QCoro::Task<bool> pausing = timers->sleep(personalAssetFollowPause, ended);
        const bool paused = co_await std::move(pausing);
        if (!paused)
            co_return false;
    }
    QCoro::Task<PersonalAssetState> reading = repository->fetchState(task.subjectId);
    co_await std::move(reading);
    co_return true;
}

} // namespace

const Provider<UserTaskKeeper::Follow> personalAssetTaskFollowProvider{
    "personalAssetTaskFollowProvider", [](Ref& ref) -> UserTaskKeeper::Follow {
        // A new identity ends the pauses of the old one's followings.
        static_cast<void>(ref.watch(currentUserIdProvider));
        const PersonalAssetTaskWaiter waiter = ref.read(personalAssetTaskWaiterProvider);
        const std::shared_ptr<AssetLibraryRepository> repository = ref.read(assetLibraryRepositoryProvider);
        if (!waiter || !repository)
            return {};
        TimerSource* timers = ref.read(timerSourceProvider);
        const CancelToken ended = CancelToken::create();
        ref.onDispose([ended]() { ended.cancel(); });
        return [waiter, repository, timers, ended](UserTaskKeeper::Kept task) {
            return personalAssetTaskFollow(waiter, repository, timers, ended, task);
        };
    }};

QString personalAssetTaskKeeperKey(const QString& userId) {
    return QStringLiteral("personal_asset_image_tasks_v1_") + userId;
}

const Provider<std::shared_ptr<UserTaskKeeper>> personalAssetTaskKeeperProvider{
    "personalAssetTaskKeeperProvider", [](Ref& ref) {
        const QString userId = ref.watch(currentUserIdProvider).value_or(QString()).trimmed();
        if (userId.isEmpty())
            return std::make_shared<UserTaskKeeper>(nullptr, QString());
        return std::make_shared<UserTaskKeeper>(ref.read(keyValueStoreProvider), personalAssetTaskKeeperKey(userId));
    }};

void recoverPersonalAssetTasks(Scope& scope) {
    if (scope.isDisposed() || !scope.read(currentUserIdProvider))
        return;
    UserTaskKeeper::Follow follow = scope.read(personalAssetTaskFollowProvider);
    if (!follow)
        return;
    runDetached(QStringLiteral("PersonalAssetTaskKeeper.recover"),
                UserTaskKeeper::recover(scope.read(personalAssetTaskKeeperProvider), std::move(follow)));
}

} // namespace mz
