/*
 * Runs an action at most once at a time per key. A key with a kept result gets a completed future,
 * a key in flight shares the running one, and otherwise a coroutine runs the action, records a
 * success and removes its entry. The bookkeeping lives in a state block that runs link to weakly,
 * so a run can outlast the registry or a clear.
 */
#include "RecoveryRunRegistry.h"

#include "core/result/Exceptions.h"

#include <QHashFunctions>

namespace mz {

namespace {
void requirePositive(qint64 id, const char* name) {
    if (id < 1)
        throw ArgumentError(QStringLiteral("must be a positive integer"), QString::fromLatin1(name));
}
} // namespace

// The id is checked in the constructor, so an id of 0 throws and no scope object comes into being.
ProjectRecoveryScope::ProjectRecoveryScope(SessionIdentity identity_, qint64 projectId_)
    : identity(std::move(identity_)), projectId(projectId_) {
    requirePositive(projectId, "projectId");
}

CopyRecoveryScope::CopyRecoveryScope(SessionIdentity identity_, qint64 projectId_, qint64 scriptCopyId_)
    : identity(std::move(identity_)), projectId(projectId_), scriptCopyId(scriptCopyId_) {
    requirePositive(projectId, "projectId");
    requirePositive(scriptCopyId, "scriptCopyId");
}

ExportRecoveryScope::ExportRecoveryScope(SessionIdentity identity_, qint64 projectId_, qint64 scriptCopyId_)
    : identity(std::move(identity_)), projectId(projectId_), scriptCopyId(scriptCopyId_) {
    requirePositive(projectId, "projectId");
    requirePositive(scriptCopyId, "scriptCopyId");
}

size_t qHash(const RecoveryRunKey& key, size_t seed) {
    // The variant index goes into the hash, so copy and export scopes with equal ids start from
    // different input.
    size_t h = qHashMulti(seed, key.taskId, key.scope.index());
    std::visit(
        [&h](const auto& scope) {
            h = qHashMulti(h, scope.identity, scope.projectId);
            // Decided at compile time for each scope type: ProjectRecoveryScope has no
            // scriptCopyId, and a plain if would not compile for it.
            if constexpr (requires { scope.scriptCopyId; })
                h = qHashMulti(h, scope.scriptCopyId);
        },
        key.scope);
    return h;
}

struct RecoveryRunRegistry::State {
    struct Flight {
        quint64 runId = 0;
        SharedFuture<void> future;
    };
    std::unordered_map<RecoveryRunKey, Flight> inFlight;
    // Oldest first; the index finds a key's place in it.
    std::list<RecoveryRunKey> order;
    // List iterators stay valid while other keys are added or dropped.
    std::unordered_map<RecoveryRunKey, std::list<RecoveryRunKey>::iterator> results;
    quint64 lastRunId = 0;

    void record(const RecoveryRunKey& key) {
        // A key already kept holds its place, so age counts from the first success.
        if (results.contains(key))
            return;
        order.push_back(key);
        results.emplace(key, std::prev(order.end()));
        // With 256 results kept, a new key makes 257 and the oldest goes. The map entry is erased
        // first, because its key is read from the front of the list.
        while (static_cast<int>(results.size()) > resultLimit) {
            results.erase(order.front());
            order.pop_front();
        }
    }
};

namespace {
QCoro::Task<> runAndRecord(std::weak_ptr<RecoveryRunRegistry::State> weak, RecoveryRunKey key, quint64 runId,
                           RecoveryRunRegistry::Action action) {
    std::exception_ptr error;
    try {
        // Called inside the try, so an action that throws before returning a task is also cleaned
        // up. The action stays in this coroutine's frame, which keeps its captures alive while the
        // work runs.
        QCoro::Task<> work = action();
        co_await std::move(work);
    } catch (...) {
        // Held back until the entry is removed, so a failed key can run again, then rethrown.
        error = std::current_exception();
    }
    if (auto state = weak.lock()) {
        if (!error)
            state->record(key);
        auto it = state->inFlight.find(key);
        if (it != state->inFlight.end() && it->second.runId == runId)
            state->inFlight.erase(it);
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> runDirectly(RecoveryRunRegistry::Action action) {
    QCoro::Task<> work = action();
    co_await std::move(work);
}
} // namespace

RecoveryRunRegistry::RecoveryRunRegistry() : d(std::make_shared<State>()) {}
RecoveryRunRegistry::~RecoveryRunRegistry() = default;

SharedFuture<void> RecoveryRunRegistry::run(const std::optional<RecoveryRunKey>& key, Action action) {
    if (!key)
        return SharedFuture<void>::fromTask(runDirectly(std::move(action)));
    if (d->results.contains(*key)) {
        SharedPromise<void> done;
        done.complete();
        return done.future();
    }
    // A caller that joins gets the shared future; its own action is dropped without being called.
    if (auto it = d->inFlight.find(*key); it != d->inFlight.end())
        return it->second.future;
    // Entered before the action starts, so an action that ends at once still finds and removes its own entry.
    const quint64 runId = ++d->lastRunId;
    d->inFlight[*key] = State::Flight{runId, {}};
    SharedFuture<void> future = SharedFuture<void>::fromTask(runAndRecord(d, *key, runId, std::move(action)));
    // Looked up again because an action that ended at once has already removed its entry. Writing
    // through operator[] would put it back and leave the key in flight for good.
    if (auto it = d->inFlight.find(*key); it != d->inFlight.end() && it->second.runId == runId)
        it->second.future = future;
    return future;
}

bool RecoveryRunRegistry::holdsResult(const RecoveryRunKey& key) const {
    return d->results.contains(key);
}
bool RecoveryRunRegistry::isInFlight(const RecoveryRunKey& key) const {
    return d->inFlight.contains(key);
}
int RecoveryRunRegistry::resultCount() const {
    return static_cast<int>(d->results.size());
}
int RecoveryRunRegistry::inFlightCount() const {
    return static_cast<int>(d->inFlight.size());
}

void RecoveryRunRegistry::clear() {
    // Runs still going keep a weak link to a fresh state, so they record nothing here.
    d = std::make_shared<State>();
}

const Provider<std::shared_ptr<RecoveryRunRegistry>> recoveryRunRegistryProvider{
    "recoveryRunRegistryProvider", [](Ref& ref) {
        // Watched so that a change of identity replaces the registry with an empty one.
        ref.watch(sessionIdentityProvider);
        auto registry = std::make_shared<RecoveryRunRegistry>();
        ref.onDispose([registry]() { registry->clear(); });
        return registry;
    }};

} // namespace mz
