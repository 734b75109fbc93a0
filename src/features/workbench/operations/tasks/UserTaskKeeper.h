#pragma once

#include "core/async/SharedFuture.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class KeyValueStore;

// The accepted tasks of one kind of the user's own work (no project holds their references) whose end nobody here
// saw yet, kept in the key-value store from the moment of acceptance, so that the next start follows them to their
// end even when nothing of the app asks about them again. Each is kept under its subject (the asset or the style
// the task works for); a subject has one task at a time.
class UserTaskKeeper {
public:
    struct Kept {
        qint64 subjectId = 0;
        qint64 taskId = 0;
        bool operator==(const Kept&) const = default;
    };
    // Follows one kept task; true when its end was seen and handled (it is let go), false to keep it for the next
    // start.
    using Follow = std::function<QCoro::Task<bool>(Kept)>;

    // Without a store or a key, nothing is kept.
    UserTaskKeeper(std::shared_ptr<KeyValueStore> store, QString storageKey);

    void record(qint64 subjectId, qint64 taskId);
    void release(qint64 subjectId, qint64 taskId);
    QList<Kept> kept() const;

    // Follows every kept task at once through `follow` (an error keeps it); runs once per keeper.
    static QCoro::Task<> recover(std::shared_ptr<UserTaskKeeper> self, Follow follow);
    // Follows `task` now through `follow`, as recovery does, unless it is followed already: then that following's
    // future. The future answers whether its end was seen (the task is then let go); it never fails.
    static SharedFuture<bool> follow(std::shared_ptr<UserTaskKeeper> self, Follow follow, Kept task);

private:
    static QCoro::Task<bool> followOne(std::shared_ptr<UserTaskKeeper> self, Follow follow, Kept task);
    void write(const QList<Kept>& tasks);

    std::shared_ptr<KeyValueStore> m_store;
    QString m_storageKey;
    bool m_recovered = false;
    // The followings in progress, one per task.
    QList<std::pair<Kept, SharedFuture<bool>>> m_following;
};

} // namespace mz
