#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/operations/tasks/PersonalAssetTaskWaiter.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class AssetLibraryRepository;
class KeyValueStore;

// The main-image tasks of the user's own assets that the service accepted and whose end nobody here saw yet, kept per
// user in the key-value store from the moment of acceptance, so that the next start follows them to their end even
// when no editor of the asset is opened again.
class PersonalAssetTaskKeeper {
public:
    struct Kept {
        qint64 sourceAssetId = 0;
        qint64 taskId = 0;
        bool operator==(const Kept&) const = default;
    };

    // Without a store or a user, nothing is kept.
    PersonalAssetTaskKeeper(std::shared_ptr<KeyValueStore> store, QString userId);

    void record(qint64 sourceAssetId, qint64 taskId);
    void release(qint64 sourceAssetId, qint64 taskId);
    QList<Kept> kept() const;

    // Follows every kept task at once: a success reads the asset's state again (the library's watch then shows the
    // new image) and lets the task go, a failure or cancellation lets it go; a task whose end was not seen (the
    // observation stopped, the read failed) stays for the next start. Runs once per keeper.
    static QCoro::Task<> recover(std::shared_ptr<PersonalAssetTaskKeeper> self, PersonalAssetTaskWaiter waiter,
                                 std::shared_ptr<AssetLibraryRepository> repository);

    // The storage key of a user's kept tasks.
    static QString storageKey(const QString& userId);

private:
    static QCoro::Task<> follow(std::shared_ptr<PersonalAssetTaskKeeper> self, PersonalAssetTaskWaiter waiter,
                                std::shared_ptr<AssetLibraryRepository> repository, Kept task);
    void write(const QList<Kept>& tasks);

    std::shared_ptr<KeyValueStore> m_store;
    QString m_userId;
    bool m_recovered = false;
};

// One per signed-in user, over the root key-value store.
extern const Provider<std::shared_ptr<PersonalAssetTaskKeeper>> personalAssetTaskKeeperProvider;

// Starts the recovery of the signed-in user's kept tasks (the app calls it at start-up and after a sign-in).
void recoverPersonalAssetTasks(Scope& scope);

} // namespace mz
