/*
 * Builds a Scope in which the session controller, store and writer can be driven by hand. The
 * fixture overrides the platform, identity and project providers with test values, then hands out
 * the objects that the scope builds from them. Most of the fakes sit behind shared pointers that
 * the override lambdas copy, so a test can change a user, a busy project or a gate after the scope
 * exists and later calls see it. Identity is read through providers, so a change of user also
 * needs their invalidation, which signIn does. Gated calls stay suspended until the test opens
 * their gate.
 */
#pragma once

// A scope over the real active-session store, writer and session controller, with a manual clock, scripted ids, a
// signed-in user the test sets, and fakes of the draft actions and the task supervisor.
#include "ActiveSessionTestValues.h"
#include "support/TestSupport.h"

#include "core/async/IdSource.h"
#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"
#include "features/workbench/core/api/WorkbenchProjectSupervision.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchProjectRepository.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/ActiveSessionWriter.h"
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

#include "core/async/SharedFuture.h"

#include <QHash>
#include <QSet>

#include <map>

namespace mz::test {

// Attach and detach go into one list as text, such as "attach 7", so a test can check their order
// relative to each other.
class FakeSupervision final : public WorkbenchProjectSupervision {
public:
    QStringList calls;
    void attachProject(qint64 projectId) override { calls << QStringLiteral("attach %1").arg(projectId); }
    void detachProject(qint64 projectId) override { calls << QStringLiteral("detach %1").arg(projectId); }
};

// Snapshots by project id; a project may fail instead, or wait for its gate to open.
class FakeProjectRepository final : public WorkbenchProjectRepository {
public:
    QHash<qint64, WorkbenchProjectSnapshot> snapshots;
    // The function is expected to throw. If it returns, the load carries on to the snapshot
    // lookup.
    std::map<qint64, std::function<void()>> failures;
    std::map<qint64, SharedPromise<void>> gates;
    // Counted on entry, so loads that are still waiting at a gate or that fail later are included.
    QHash<qint64, int> loads;

    // The step number must be one that workbenchStepFromNumber accepts, because its result is
    // dereferenced unchecked. Adding an id again replaces its snapshot. The returned reference
    // points into the hash, so adjust the snapshot through it before the next add, which may move
    // the entries.
    WorkbenchProjectSnapshot& add(qint64 id, const QString& title = QStringLiteral("雨夜"), int resumeStep = 1,
                                  qint64 version = 3) {
        WorkbenchProjectSnapshot snapshot;
        snapshot.projectId = id;
        snapshot.title = title;
        snapshot.resumeStepNumber = resumeStep;
        snapshot.resumeStep = *workbenchStepFromNumber(resumeStep);
        snapshot.projectVersion = version;
        snapshots.insert(id, snapshot);
        return snapshots[id];
    }
    // The next loads of the project wait until open(id).
    void close(qint64 id) { gates[id] = SharedPromise<void>(); }
    void open(qint64 id) {
        auto gate = gates.find(id);
        if (gate == gates.end())
            return;
        // The promise is copied out and its entry erased before completion, so a load started by a
        // resumed waiter finds no gate and does not wait again.
        SharedPromise<void> promise = gate->second;
        gates.erase(gate);
        promise.complete();
    }

    QCoro::Task<WorkbenchProjectSnapshot> loadSnapshot(qint64 projectId) override {
        ++loads[projectId];
        const auto gate = gates.find(projectId);
        if (gate != gates.end()) {
            // The future is a local of the coroutine because open() erases the map entry during
            // the wait, after which the iterator must not be used.
            const SharedFuture<void> wait = gate->second.future();
            co_await wait;
        }
        // Failure and snapshot are looked up after the wait, so a test can still decide the
        // outcome while the load is held at the gate.
        const auto failure = failures.find(projectId);
        if (failure != failures.end())
            failure->second();
        if (!snapshots.contains(projectId))
            throw NotFoundFailure(QStringLiteral("missing"));
        co_return snapshots.value(projectId);
    }
    // Goes through loadSnapshot, so gates, failures and the load count apply here too.
    QCoro::Task<WorkbenchProjectSnapshot> fetchProjectSnapshot(qint64 projectId) override {
        return loadSnapshot(projectId);
    }
    QCoro::Task<CreatedProjectRef> createBlankProject(WorkbenchProjectCreateSource,
                                                      std::optional<WorkbenchProjectContext>) override {
        // There is no co_ keyword in this body, so it is a plain function and throws at the call
        // itself, not through a returned task.
        throw StateError(QStringLiteral("not faked"));
    }
    QCoro::Task<> updateProjectTitle(qint64, QString) override { throw StateError(QStringLiteral("not faked")); }
    QCoro::Task<CurrentStepSwitch> switchCurrentStep(qint64, WorkbenchStep) override {
        throw StateError(QStringLiteral("not faked"));
    }
    void recordProjectVersion(qint64, std::optional<qint64>) override {}
};

// The draft workspace's reset and seed, recorded; the reset may wait for a gate.
struct FakeDraftWorkspace {
    QStringList calls;
    // Empty means that a reset finishes without waiting.
    std::optional<SharedPromise<void>> resetGate;
    bool failSeed = false;

    void closeReset() { resetGate.emplace(); }
    void openReset() {
        if (!resetGate)
            return;
        // As with the project gates, the member is cleared before the promise completes, so a
        // reset started by the resumed code runs straight through.
        SharedPromise<void> gate = *resetGate;
        resetGate.reset();
        gate.complete();
    }
    // Relies on the reset being the last recorded call: a seed logged after it makes this false
    // even while the gate is closed.
    bool resetWaiting() const { return resetGate && !calls.isEmpty() && calls.last() == QStringLiteral("reset"); }
};

// A free coroutine that takes the shared pointer by value: its frame then owns the workspace
// across the wait. The provider lambda only forwards to it, so no lambda capture has to survive
// the suspension.
inline QCoro::Task<> fakeReset(std::shared_ptr<FakeDraftWorkspace> workspace) {
    workspace->calls << QStringLiteral("reset");
    if (workspace->resetGate) {
        const SharedFuture<void> wait = workspace->resetGate->future();
        co_await wait;
    }
}

inline QCoro::Task<> fakeSeed(std::shared_ptr<FakeDraftWorkspace> workspace, WorkbenchLocalDraft draft) {
    // Thrown before the call is recorded, so a failed seed leaves no "seed" entry. The co_return
    // below makes this a coroutine, which delivers the error through the task.
    if (workspace->failSeed)
        throw StateError(QStringLiteral("seed failed"));
    workspace->calls << QStringLiteral("seed ") + draft.ideaText;
    co_return;
}

// The scope holds the addresses of clock and ids. They are declared before it and so are destroyed
// after it, and the unique_ptr together with the declared destructor rules out copying or moving
// the fixture, which would leave those addresses behind.
struct SessionScopeFixture {
    TestKeyValue kv;
    ManualClock clock{sessionTime()};
    ScriptedIdSource ids{{QStringLiteral("sid-1"), QStringLiteral("sid-2"), QStringLiteral("sid-3"),
                          QStringLiteral("sid-4"), QStringLiteral("sid-5"), QStringLiteral("sid-6")}};
    // An empty optional inside the pointer means signed out. The pointer itself must stay the
    // same, since the overrides hold copies of it.
    std::shared_ptr<std::optional<QString>> userId = std::make_shared<std::optional<QString>>(QStringLiteral("42"));
    std::shared_ptr<qint64> epoch = std::make_shared<qint64>(1);
    // Keys of discarded controllers in call order: project 7 appears as "7", a missing key as
    // "draft".
    std::shared_ptr<QStringList> discarded = std::make_shared<QStringList>();
    std::shared_ptr<FakeSupervision> supervision = std::make_shared<FakeSupervision>();
    std::shared_ptr<QSet<qint64>> busyProjects = std::make_shared<QSet<qint64>>();
    std::shared_ptr<FakeProjectRepository> repository = std::make_shared<FakeProjectRepository>();
    std::shared_ptr<FakeDraftWorkspace> workspace = std::make_shared<FakeDraftWorkspace>();
    std::unique_ptr<Scope> scope;

    // `extra` overrides come after the fixture's own.
    explicit SessionScopeFixture(std::vector<Override> extra = {}) {
        std::vector<Override> overrides;
        overrides.push_back(keyValueStoreProvider.overrideWithValue(kv.store));
        overrides.push_back(clockProvider.overrideWithValue(&clock));
        // The same manual clock serves time and timers, so both move together when a test advances
        // it.
        overrides.push_back(timerSourceProvider.overrideWithValue(&clock));
        overrides.push_back(idSourceProvider.overrideWithValue(&ids));
        auto user = userId;
        auto sessionEpoch = epoch;
        overrides.push_back(currentUserIdProvider.overrideWith([user](Ref&) { return *user; }));
        // Without a user there is no identity, whatever the epoch says. The starting values give
        // user "42" in epoch 1.
        overrides.push_back(sessionIdentityProvider.overrideWith([user, sessionEpoch](Ref&) {
            return *user ? std::optional<SessionIdentity>(SessionIdentity{**user, *sessionEpoch}) : std::nullopt;
        }));
        auto log = discarded;
        auto drafts = workspace;
        overrides.push_back(workbenchDraftSessionActionsProvider.overrideWith([log, drafts](Ref&) {
            WorkbenchDraftSessionActions actions;
            actions.resetDraftSession = [drafts]() { return fakeReset(drafts); };
            actions.applyLocalDraft = [drafts](WorkbenchLocalDraft draft) { return fakeSeed(drafts, draft); };
            actions.discardWorkbenchController = [log](std::optional<qint64> key) {
                *log << (key ? QString::number(*key) : QStringLiteral("draft"));
            };
            return actions;
        }));
        overrides.push_back(workbenchProjectSupervisionProvider.overrideWithValue(
            std::static_pointer_cast<WorkbenchProjectSupervision>(supervision)));
        auto busy = busyProjects;
        // The set is consulted at each probe call, so a test can mark a project busy or idle
        // without invalidating anything.
        overrides.push_back(workbenchProjectTasksProbeProvider.overrideWithValue(
            WorkbenchProjectTasksProbe([busy](qint64 id) { return busy->contains(id); })));
        overrides.push_back(workbenchProjectRepositoryProvider.overrideWithValue(
            std::static_pointer_cast<WorkbenchProjectRepository>(repository)));
        for (Override& override : extra)
            overrides.push_back(std::move(override));
        scope = std::make_unique<Scope>(std::move(overrides));
    }
    // Runs before the members are destroyed, so whatever the scope tears down can still reach the
    // clock, the ids and the fakes.
    ~SessionScopeFixture() { scope.reset(); }

    std::shared_ptr<WorkbenchSessionController> controller() { return scope->read(workbenchSessionControllerProvider); }
    std::shared_ptr<ActiveSessionStore> store() { return scope->read(activeSessionStoreProvider); }
    std::shared_ptr<ActiveSessionWriter> writer() { return scope->read(activeSessionWriterProvider); }
    std::shared_ptr<WorkbenchHydrationHandoff> handoff() { return scope->read(workbenchHydrationHandoffProvider); }
    // Reads through the store and waits for the result, whereas published() returns the state the
    // session provider currently holds. Comparing them tells a persisted session from an announced
    // one.
    std::optional<WorkbenchActiveSession> stored(const QString& user = QStringLiteral("42")) {
        return await(store()->read(user));
    }
    std::optional<WorkbenchActiveSession> published() { return scope->read(activeWorkbenchSessionProvider)->state(); }

    // Signs in as another user (or the same one in a new session epoch).
    void signIn(std::optional<QString> id, qint64 newEpoch) {
        *userId = std::move(id);
        *epoch = newEpoch;
        // The new values are set first because the overrides read them when they run again.
        // Invalidating earlier could let a provider rebuild with the old user. For example,
        // signIn("42", 2) keeps the user and changes the identity.
        scope->invalidate(currentUserIdProvider);
        scope->invalidate(sessionIdentityProvider);
    }
};

} // namespace mz::test
