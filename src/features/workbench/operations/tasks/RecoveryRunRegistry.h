#pragma once

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"
#include "features/account/api/AuthSessionView.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>

namespace mz {

// The scope a recovery refresh ran for. Ids must be positive (ArgumentError naming "projectId" or "scriptCopyId",
// "must be a positive integer").
struct ProjectRecoveryScope {
    ProjectRecoveryScope(SessionIdentity identity, qint64 projectId);
    SessionIdentity identity;
    qint64 projectId;
    bool operator==(const ProjectRecoveryScope&) const = default;
};
struct CopyRecoveryScope {
    CopyRecoveryScope(SessionIdentity identity, qint64 projectId, qint64 scriptCopyId);
    SessionIdentity identity;
    qint64 projectId;
    qint64 scriptCopyId;
    bool operator==(const CopyRecoveryScope&) const = default;
};
struct ExportRecoveryScope {
    ExportRecoveryScope(SessionIdentity identity, qint64 projectId, qint64 scriptCopyId);
    SessionIdentity identity;
    qint64 projectId;
    qint64 scriptCopyId;
    bool operator==(const ExportRecoveryScope&) const = default;
};
// Compared by kind first, so an export scope never equals a copy scope with the same ids.
using RecoveryScopeKey = std::variant<ProjectRecoveryScope, CopyRecoveryScope, ExportRecoveryScope>;

struct RecoveryRunKey {
    qint64 taskId = 0;
    RecoveryScopeKey scope;
    bool operator==(const RecoveryRunKey&) const = default;
};
size_t qHash(const RecoveryRunKey& key, size_t seed = 0);

// Runs each recovery refresh once per task and scope while the signed-in identity stays the same: a finished run's
// result is kept (the newest 256), a run in flight is joined, a failed run keeps nothing so a later one runs again.
// UI thread only; runs still going when the registry is cleared or destroyed finish without recording anything.
class RecoveryRunRegistry {
public:
    using Action = std::function<QCoro::Task<>()>;
    static constexpr int resultLimit = 256;

    RecoveryRunRegistry();
    ~RecoveryRunRegistry();
    RecoveryRunRegistry(const RecoveryRunRegistry&) = delete;
    RecoveryRunRegistry& operator=(const RecoveryRunRegistry&) = delete;

    // Without a key (nobody signed in) the action runs directly.
    SharedFuture<void> run(const std::optional<RecoveryRunKey>& key, Action action);

    bool holdsResult(const RecoveryRunKey& key) const;
    bool isInFlight(const RecoveryRunKey& key) const;
    int resultCount() const;
    int inFlightCount() const;
    // Forgets every result and run in flight.
    void clear();

    struct State;

private:
    std::shared_ptr<State> d;
};

// One registry per signed-in identity, emptied when it is disposed.
extern const Provider<std::shared_ptr<RecoveryRunRegistry>> recoveryRunRegistryProvider;

} // namespace mz

template <> struct std::hash<mz::RecoveryRunKey> {
    size_t operator()(const mz::RecoveryRunKey& key) const { return mz::qHash(key); }
};
