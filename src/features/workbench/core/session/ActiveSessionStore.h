#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace mz {

class KeyValueStore;

// The stored active session of each user, one record per user in the key-value store. Read, write, restoreIf and
// remove each hold the store's lock for their whole run, so they never interleave; update takes it for each of its
// reads and restore-ifs and runs the caller's function outside it. A record that cannot be read is removed and
// reads as none. UI thread only; the object may go before its coroutines end (they keep what they need).
class ActiveSessionStore {
public:
    using Mutation = std::function<WorkbenchActiveSession(const WorkbenchActiveSession& current)>;

    explicit ActiveSessionStore(std::shared_ptr<KeyValueStore> keyValue);

    QCoro::Task<std::optional<WorkbenchActiveSession>> read(QString userId);
    // StateError "Unable to persist workbench active session." when the record could not be stored.
    QCoro::Task<> write(QString userId, WorkbenchActiveSession session);
    // Replaces the stored session (removes it when `replacement` is none) only while it equals `expected`.
    QCoro::Task<bool> restoreIf(QString userId, WorkbenchActiveSession expected,
                                std::optional<WorkbenchActiveSession> replacement);
    // Read, mutate, compare-and-set, retried until no other write came in between. None when nothing is stored; an
    // unchanged result writes nothing.
    QCoro::Task<std::optional<WorkbenchActiveSession>> update(QString userId, Mutation mutate);
    // StateError "Unable to remove workbench active session." when the record could not be removed.
    QCoro::Task<> remove(QString userId);

    // Whether the lock is held right now (for tests of the lock order).
    bool isLocked() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

// The app-wide store over the key-value store.
extern const Provider<std::shared_ptr<ActiveSessionStore>> activeSessionStoreProvider;

} // namespace mz
