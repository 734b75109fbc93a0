#include "PersonalAssetTaskKeeper.h"

#include "core/async/Detached.h"
#include "core/result/Diagnostics.h"
#include "core/storage/KeyValueStore.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/library/data/AssetLibraryRepository.h"

#include <nlohmann/json.hpp>

namespace mz {

PersonalAssetTaskKeeper::PersonalAssetTaskKeeper(std::shared_ptr<KeyValueStore> store, QString userId)
    : m_store(std::move(store)), m_userId(std::move(userId)) {}

QString PersonalAssetTaskKeeper::storageKey(const QString& userId) {
    return QStringLiteral("personal_asset_image_tasks_v1_") + userId;
}

QList<PersonalAssetTaskKeeper::Kept> PersonalAssetTaskKeeper::kept() const {
    QList<Kept> tasks;
    if (!m_store || m_userId.isEmpty())
        return tasks;
    const std::optional<Json> stored = m_store->readJsonMap(storageKey(m_userId));
    if (!stored)
        return tasks;
    const auto list = stored->find("tasks");
    if (list == stored->end() || !list->is_array())
        return tasks;
    for (const Json& item : *list) {
        if (!item.is_object())
            continue;
        const auto asset = item.find("sourceAssetId");
        const auto task = item.find("taskId");
        if (asset == item.end() || task == item.end() || !asset->is_number_integer() || !task->is_number_integer())
            continue;
        const Kept entry{asset->get<qint64>(), task->get<qint64>()};
        if (entry.sourceAssetId > 0 && entry.taskId > 0 && !tasks.contains(entry))
            tasks.append(entry);
    }
    return tasks;
}

void PersonalAssetTaskKeeper::write(const QList<Kept>& tasks) {
    if (!m_store || m_userId.isEmpty())
        return;
    if (tasks.isEmpty()) {
        m_store->remove(storageKey(m_userId));
        return;
    }
    Json list = Json::array();
    for (const Kept& task : tasks)
        list.push_back(Json{{"sourceAssetId", task.sourceAssetId}, {"taskId", task.taskId}});
    m_store->writeJson(storageKey(m_userId), Json{{"tasks", std::move(list)}});
}

void PersonalAssetTaskKeeper::record(qint64 sourceAssetId, qint64 taskId) {
    if (sourceAssetId < 1 || taskId < 1)
        return;
    QList<Kept> tasks = kept();
    const Kept entry{sourceAssetId, taskId};
    if (tasks.contains(entry))
        return;
    // One task runs per asset: a newer one replaces what was kept of it.
    tasks.removeIf([sourceAssetId](const Kept& each) { return each.sourceAssetId == sourceAssetId; });
    tasks.append(entry);
    write(tasks);
}

void PersonalAssetTaskKeeper::release(qint64 sourceAssetId, qint64 taskId) {
    QList<Kept> tasks = kept();
    const Kept entry{sourceAssetId, taskId};
    if (!tasks.removeOne(entry))
        return;
    write(tasks);
}

QCoro::Task<> PersonalAssetTaskKeeper::follow(std::shared_ptr<PersonalAssetTaskKeeper> self,
                                              PersonalAssetTaskWaiter waiter,
                                              std::shared_ptr<AssetLibraryRepository> repository, Kept task) {
    try {
        QCoro::Task<PersonalAssetTaskProgress> waiting = waiter(task.taskId, PersonalAssetTaskProgressCallback());
        const PersonalAssetTaskProgress last = co_await std::move(waiting);
        if (last.status == PersonalAssetTaskStatus::failed || last.status == PersonalAssetTaskStatus::cancelled) {
            self->release(task.sourceAssetId, task.taskId);
            co_return;
        }
        if (last.status != PersonalAssetTaskStatus::success)
            co_return;
        QCoro::Task<PersonalAssetState> reading = repository->fetchState(task.sourceAssetId);
        co_await std::move(reading);
        self->release(task.sourceAssetId, task.taskId);
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("A kept personal asset image task stays for the next start."));
    }
}

QCoro::Task<> PersonalAssetTaskKeeper::recover(std::shared_ptr<PersonalAssetTaskKeeper> self,
                                               PersonalAssetTaskWaiter waiter,
                                               std::shared_ptr<AssetLibraryRepository> repository) {
    if (!self || self->m_recovered || !waiter || !repository)
        co_return;
    self->m_recovered = true;
    for (const Kept& task : self->kept())
        runDetached(QStringLiteral("PersonalAssetTaskKeeper.follow"), follow(self, waiter, repository, task));
}

const Provider<std::shared_ptr<PersonalAssetTaskKeeper>> personalAssetTaskKeeperProvider{
    "personalAssetTaskKeeperProvider", [](Ref& ref) {
        const std::optional<QString> userId = ref.watch(currentUserIdProvider);
        std::shared_ptr<KeyValueStore> store;
        if (userId && !userId->trimmed().isEmpty())
            store = ref.read(keyValueStoreProvider);
        return std::make_shared<PersonalAssetTaskKeeper>(std::move(store), userId.value_or(QString()).trimmed());
    }};

void recoverPersonalAssetTasks(Scope& scope) {
    if (scope.isDisposed() || !scope.read(currentUserIdProvider))
        return;
    runDetached(QStringLiteral("PersonalAssetTaskKeeper.recover"),
                PersonalAssetTaskKeeper::recover(scope.read(personalAssetTaskKeeperProvider),
                                                 scope.read(personalAssetTaskWaiterProvider),
                                                 scope.read(assetLibraryRepositoryProvider)));
}

} // namespace mz
