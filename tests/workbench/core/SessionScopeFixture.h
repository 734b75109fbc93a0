#pragma once

// A scope over the real active-session store, writer and session controller, with a manual clock, scripted ids, a
// signed-in user the test sets, and fakes of the draft actions and the task supervisor.
#include "ActiveSessionTestValues.h"

#include "core/async/IdSource.h"
#include "core/async/ManualClock.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"
#include "features/workbench/core/api/WorkbenchProjectSupervision.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/ActiveSessionWriter.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

#include <QSet>

namespace mz::test {

class FakeSupervision final : public WorkbenchProjectSupervision {
public:
    QStringList calls;
    void attachProject(qint64 projectId) override { calls << QStringLiteral("attach %1").arg(projectId); }
    void detachProject(qint64 projectId) override { calls << QStringLiteral("detach %1").arg(projectId); }
};

struct SessionScopeFixture {
    TestKeyValue kv;
    ManualClock clock{sessionTime()};
    ScriptedIdSource ids{{QStringLiteral("sid-1"), QStringLiteral("sid-2"), QStringLiteral("sid-3")}};
    std::shared_ptr<std::optional<QString>> userId = std::make_shared<std::optional<QString>>(QStringLiteral("42"));
    std::shared_ptr<qint64> epoch = std::make_shared<qint64>(1);
    std::shared_ptr<QStringList> discarded = std::make_shared<QStringList>();
    std::shared_ptr<FakeSupervision> supervision = std::make_shared<FakeSupervision>();
    std::shared_ptr<QSet<qint64>> busyProjects = std::make_shared<QSet<qint64>>();
    std::unique_ptr<Scope> scope;

    SessionScopeFixture() {
        std::vector<Override> overrides;
        overrides.push_back(keyValueStoreProvider.overrideWithValue(kv.store));
        overrides.push_back(clockProvider.overrideWithValue(&clock));
        overrides.push_back(timerSourceProvider.overrideWithValue(&clock));
        overrides.push_back(idSourceProvider.overrideWithValue(&ids));
        auto user = userId;
        auto sessionEpoch = epoch;
        overrides.push_back(currentUserIdProvider.overrideWith([user](Ref&) { return *user; }));
        overrides.push_back(sessionIdentityProvider.overrideWith([user, sessionEpoch](Ref&) {
            return *user ? std::optional<SessionIdentity>(SessionIdentity{**user, *sessionEpoch}) : std::nullopt;
        }));
        auto log = discarded;
        overrides.push_back(workbenchDraftSessionActionsProvider.overrideWith([log](Ref&) {
            WorkbenchDraftSessionActions actions;
            actions.discardWorkbenchController = [log](std::optional<qint64> key) {
                *log << (key ? QString::number(*key) : QStringLiteral("draft"));
            };
            return actions;
        }));
        overrides.push_back(workbenchProjectSupervisionProvider.overrideWithValue(
            std::static_pointer_cast<WorkbenchProjectSupervision>(supervision)));
        auto busy = busyProjects;
        overrides.push_back(workbenchProjectTasksProbeProvider.overrideWithValue(
            WorkbenchProjectTasksProbe([busy](qint64 id) { return busy->contains(id); })));
        scope = std::make_unique<Scope>(std::move(overrides));
    }
    ~SessionScopeFixture() { scope.reset(); }

    std::shared_ptr<WorkbenchSessionController> controller() { return scope->read(workbenchSessionControllerProvider); }
    std::shared_ptr<ActiveSessionStore> store() { return scope->read(activeSessionStoreProvider); }
    std::shared_ptr<ActiveSessionWriter> writer() { return scope->read(activeSessionWriterProvider); }
    std::optional<WorkbenchActiveSession> published() { return scope->read(activeWorkbenchSessionProvider)->state(); }

    // Signs in as another user (or the same one in a new session epoch).
    void signIn(std::optional<QString> id, qint64 newEpoch) {
        *userId = std::move(id);
        *epoch = newEpoch;
        scope->invalidate(currentUserIdProvider);
        scope->invalidate(sessionIdentityProvider);
    }
};

} // namespace mz::test
