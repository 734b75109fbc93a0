/*
 * Keeps a list of subject and task id pairs as one JSON entry in the key-value store and runs the
 * followings of those tasks. Every change reads the stored list afresh, edits the copy and writes
 * it back whole, so the store is the single source for what is kept. Memory holds just the
 * followings in progress, which let a second request for the same pair share the first one's
 * future. A following that answers true releases its pair; one that answers false or throws leaves
 * it stored.
 */
#include "UserTaskKeeper.h"

#include "core/result/Diagnostics.h"
#include "core/storage/KeyValueStore.h"

#include <nlohmann/json.hpp>

namespace mz {

UserTaskKeeper::UserTaskKeeper(std::shared_ptr<KeyValueStore> store, QString storageKey)
    : m_store(std::move(store)), m_storageKey(std::move(storageKey)) {}

QList<UserTaskKeeper::Kept> UserTaskKeeper::kept() const {
    QList<Kept> tasks;
    if (!m_store || m_storageKey.isEmpty())
        return tasks;
    const std::optional<Json> stored = m_store->readJsonMap(m_storageKey);
    if (!stored)
        return tasks;
    const auto list = stored->find("tasks");
    if (list == stored->end() || !list->is_array())
        return tasks;
    for (const Json& item : *list) {
        if (!item.is_object())
            continue;
        const auto subject = item.find("subjectId");
        const auto task = item.find("taskId");
        if (subject == item.end() || task == item.end() || !subject->is_number_integer() || !task->is_number_integer())
            continue;
        const Kept entry{subject->get<qint64>(), task->get<qint64>()};
        // Entries with an id below 1 and repeated pairs are dropped here, so a damaged entry costs
        // itself and not the whole list.
        if (entry.subjectId > 0 && entry.taskId > 0 && !tasks.contains(entry))
            tasks.append(entry);
    }
    return tasks;
}

void UserTaskKeeper::write(const QList<Kept>& tasks) {
    if (!m_store || m_storageKey.isEmpty())
        return;
    // An empty list removes the key instead of storing an empty array; kept() reads both the same
    // way.
    if (tasks.isEmpty()) {
        m_store->remove(m_storageKey);
        return;
    }
    Json list = Json::array();
    for (const Kept& task : tasks)
        list.push_back(Json{{"subjectId", task.subjectId}, {"taskId", task.taskId}});
    m_store->writeJson(m_storageKey, Json{{"tasks", std::move(list)}});
}

void UserTaskKeeper::record(qint64 subjectId, qint64 taskId) {
    if (subjectId < 1 || taskId < 1)
        return;
    QList<Kept> tasks = kept();
    const Kept entry{subjectId, taskId};
    if (tasks.contains(entry))
        return;
    // A newer task of the subject replaces what was kept of it.
    tasks.removeIf([subjectId](const Kept& each) { return each.subjectId == subjectId; });
    tasks.append(entry);
    write(tasks);
}

void UserTaskKeeper::release(qint64 subjectId, qint64 taskId) {
    QList<Kept> tasks = kept();
    // Both ids must match: once (5, 12) has replaced (5, 10), a late release of (5, 10) finds
    // nothing and leaves the newer task stored.
    if (!tasks.removeOne(Kept{subjectId, taskId}))
        return;
    write(tasks);
}

QCoro::Task<bool> UserTaskKeeper::followOne(std::shared_ptr<UserTaskKeeper> self, Follow follow, Kept task) {
    bool ended = false;
    try {
        QCoro::Task<bool> following = follow(task);
        ended = co_await std::move(following);
    } catch (...) {
        diagnostics::debugLine(QStringLiteral("A kept task of the user's own stays for the next start."));
    }
    // If the task ended without suspending, follow() has not appended it yet and this removes
    // nothing; follow() then sees a finished future and does not add it.
    self->m_following.removeIf([task](const auto& each) { return each.first == task; });
    if (ended)
        self->release(task.subjectId, task.taskId);
    co_return ended;
}

SharedFuture<bool> UserTaskKeeper::follow(std::shared_ptr<UserTaskKeeper> self, Follow follow, Kept task) {
    if (!self || !follow) {
        SharedPromise<bool> none;
        none.complete(false);
        return none.future();
    }
    for (const auto& each : self->m_following)
        if (each.first == task)
            return each.second;
    SharedFuture<bool> following = SharedFuture<bool>::fromTask(followOne(self, std::move(follow), task));
    // A following that ended at once has nothing left to share.
    if (!following.isDone())
        self->m_following.append({task, following});
    return following;
}

QCoro::Task<> UserTaskKeeper::recover(std::shared_ptr<UserTaskKeeper> self, Follow follow) {
    if (!self || self->m_recovered || !follow)
        co_return;
    // Set before the loop, so a second call that arrives while followings are starting returns at
    // once. The loop runs over a copy of the list, which a release inside it cannot disturb.
    self->m_recovered = true;
    for (const Kept& task : self->kept())
        static_cast<void>(UserTaskKeeper::follow(self, follow, task));
}

} // namespace mz
