#include "PersonalAssetTaskKeeper.h"

#include "core/async/Detached.h"
#include "core/storage/KeyValueStore.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"
#include "features/workbench/operations/tasks/PersonalAssetTaskWaiter.h"

namespace mz {

namespace {

QCoro::Task<bool> personalAssetTaskFollow(PersonalAssetTaskWaiter waiter,
                                          std::shared_ptr<AssetLibraryRepository> repository,
                                          UserTaskKeeper::Kept task) {
    QCoro::Task<PersonalAssetTaskProgress> waiting = waiter(task.taskId, PersonalAssetTaskProgressCallback());
    const PersonalAssetTaskProgress last = co_await std::move(waiting);
    if (last.status == PersonalAssetTaskStatus::failed || last.status == PersonalAssetTaskStatus::cancelled)
        co_return true;
    if (last.status != PersonalAssetTaskStatus::success)
        co_return false;
    QCoro::Task<PersonalAssetState> reading = repository->fetchState(task.subjectId);
    co_await std::move(reading);
    co_return true;
}

} // namespace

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
    const PersonalAssetTaskWaiter waiter = scope.read(personalAssetTaskWaiterProvider);
    const std::shared_ptr<AssetLibraryRepository> repository = scope.read(assetLibraryRepositoryProvider);
    if (!waiter || !repository)
        return;
    UserTaskKeeper::Follow follow = [waiter, repository](UserTaskKeeper::Kept task) {
        return personalAssetTaskFollow(waiter, repository, task);
    };
    runDetached(QStringLiteral("PersonalAssetTaskKeeper.recover"),
                UserTaskKeeper::recover(scope.read(personalAssetTaskKeeperProvider), std::move(follow)));
}

} // namespace mz
