/*
 * Runs the workbench session logic (opening a project, falling back to a draft, taking over,
 * promoting, resuming) through a real client stack against an in-process server, and checks what
 * ends up active, stored, requested and shown. Each test builds its own WorkbenchSessionStack,
 * which signs in and then builds a scope whose overrides supply the clock, ids, user, repository
 * and recorders. Calls go in through the entry opener or the session controller, travel over the
 * repository to the server, and leave their marks in the active session, the key-value file, the
 * toasts, the navigation history and DraftWorkspace::calls. A test that has to act while an
 * opening is in flight starts it with startPending and polls with waitFor; the others simply
 * await.
 */
#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "core/async/IdSource.h"
#include "core/async/ManualClock.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/routing/AppNavigator.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "design/AppToastQueue.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/session/TokenRefreshClient.h"
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"
#include "features/workbench/core/api/WorkbenchEntryOpener.h"
#include "features/workbench/core/api/WorkbenchPromoteDraftSession.h"
#include "features/workbench/core/api/WorkbenchSessionComposition.h"
#include "features/workbench/core/project/WorkbenchProjectProviders.h"
#include "features/workbench/core/project/WorkbenchProjectVersionRegistry.h"
#include "features/workbench/core/project/WorkbenchV2ProjectApi.h"
#include "features/workbench/core/project/WorkbenchV2ProjectRepository.h"
#include "features/workbench/core/session/ActiveSessionStore.h"
#include "features/workbench/core/session/WorkbenchHydrationHandoff.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"

#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;

namespace {

const QString workbenchSessionProjectsPath = QStringLiteral("/api/mobile/v2/workbench/projects");

// The draft workspace's reset and seed, recorded; the reset may wait for a gate.
struct DraftWorkspace {
    QStringList calls;
    // Empty means a reset finishes at once. A test that sets it must later complete the promise,
    // or the reset stays suspended.
    std::optional<SharedPromise<void>> resetGate;
    // True only while a reset is suspended at the gate, so a test can poll it to know that the
    // opening has got that far.
    bool waiting = false;
};

// The workspace is taken by value: the coroutine frame then owns a reference, which keeps the
// record alive across the suspension.
QCoro::Task<> resetWorkspace(std::shared_ptr<DraftWorkspace> workspace) {
    workspace->calls << QStringLiteral("reset");
    if (workspace->resetGate) {
        workspace->waiting = true;
        // The future is taken out before suspending, so a test may empty resetGate while this
        // reset still waits on it.
        const SharedFuture<void> gate = workspace->resetGate->future();
        co_await gate;
        workspace->waiting = false;
    }
}

// Gives a void task a result, so it can be started with startPending like the tasks that return
// one. An exception from the awaited task leaves through the co_await, and true is then not
// returned.
QCoro::Task<bool> completed(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

// Records the idea text after "seed ", so an empty draft shows up as "seed " with its trailing
// space.
QCoro::Task<> seedWorkspace(std::shared_ptr<DraftWorkspace> workspace, WorkbenchLocalDraft draft) {
    workspace->calls << QStringLiteral("seed ") + draft.ideaText;
    co_return;
}

// The real client stack (all four stages, a signed-in session) against the in-process stand-in, the projects API
// and repository over it, and a workbench scope over its own key-value file that a test may restart.
struct WorkbenchSessionStack : SignedInStandin {
    QTemporaryDir workbenchDir;
    // Declared before the repository, which keeps a raw pointer to it: members are destroyed in
    // reverse order, so the ids outlive their user.
    ScriptedIdSource ids;
    std::shared_ptr<WorkbenchV2ProjectRepository> repository;
    std::shared_ptr<DraftWorkspace> workspace = std::make_shared<DraftWorkspace>();
    std::shared_ptr<QStringList> toasts = std::make_shared<QStringList>();
    std::shared_ptr<KeyValueStore> workbenchKeyValue;
    std::unique_ptr<Scope> scope;
    QObject screen;

    // The client's waits (retry back-off, time-outs) run on the manual clock.
    static Options clientOnTheManualClock() {
        Options options;
        options.manualClientTimers = true;
        return options;
    }

    WorkbenchSessionStack() : SignedInStandin(clientOnTheManualClock()) {
        // Built once here and not in startScope(), so the repository and its version registry
        // carry over a restart().
        repository = std::make_shared<WorkbenchV2ProjectRepository>(
            std::make_shared<WorkbenchV2ProjectApi>(api), scriptCopyListerOver(api),
            std::make_shared<WorkbenchProjectVersionRegistry>(), &ids);
        // Signing in comes before startScope(), which copies the user id into its overrides. The
        // log is then cleared so that it starts after the sign-in.
        signIn(QStringLiteral("13800000301"));
        server.requestLog().clear();
        startScope();
    }
    ~WorkbenchSessionStack() override {
        // The scope goes first because its overrides refer to the repository, the ids and the
        // clock. Doing it in the body also ends the scope while the members, screen included,
        // still exist.
        scope.reset();
        repository.reset();
    }

    QString user() const { return QString::number(userId); }

    // A workbench scope over the workbench's key-value file (opened again, as at a start of the app).
    void startScope() {
        workbenchKeyValue = KeyValueStore::open(workbenchDir.path());
        std::vector<Override> overrides;
        overrides.push_back(keyValueStoreProvider.overrideWithValue(workbenchKeyValue));
        // One manual clock serves as both the time and the timer source, so advancing it moves the
        // two together.
        overrides.push_back(clockProvider.overrideWithValue(&clock));
        overrides.push_back(timerSourceProvider.overrideWithValue(&clock));
        overrides.push_back(idSourceProvider.overrideWithValue(&ids));
        // The providers capture a copy of the id, so they report the user as of the scope's start.
        const QString id = user();
        overrides.push_back(currentUserIdProvider.overrideWith([id](Ref&) { return std::optional<QString>(id); }));
        overrides.push_back(sessionIdentityProvider.overrideWith([id](Ref&) {
            return std::optional<SessionIdentity>(SessionIdentity{id, 1});
        }));
        // The lambdas hold the shared record instead of this, so what they log stays valid for as
        // long as a provider or a suspended reset keeps them.
        auto drafts = workspace;
        overrides.push_back(workbenchDraftSessionActionsProvider.overrideWith([drafts](Ref&) {
            WorkbenchDraftSessionActions actions;
            actions.resetDraftSession = [drafts]() { return resetWorkspace(drafts); };
            actions.applyLocalDraft = [drafts](WorkbenchLocalDraft draft) { return seedWorkspace(drafts, draft); };
            actions.discardWorkbenchController = [drafts](std::optional<qint64>) { drafts->calls << "discard"; };
            return actions;
        }));
        overrides.push_back(workbenchProjectRepositoryProvider.overrideWithValue(
            std::static_pointer_cast<WorkbenchProjectRepository>(repository)));
        auto shown = toasts;
        // Only the message text is kept; the object the toast was meant for is ignored.
        overrides.push_back(appToastPresenterProvider.overrideWithValue(
            AppToastPresenter([shown](QObject*, const AppToastMessage& message) { *shown << message.message; })));
        // Each scope gets a new navigator, so the history starts empty after a restart, whereas
        // the toasts and workspace calls go on accumulating.
        auto recording = std::make_shared<RecordingNavigator>();
        overrides.push_back(appNavigatorProvider.overrideWithValue(std::static_pointer_cast<AppNavigator>(recording)));
        // The opener is composed from this scope, and so works with the overrides above.
        overrides.push_back(workbenchEntryOpenerProvider.overrideWith(
            [](Ref& ref) { return composeWorkbenchEntryOpener(ref.scope()); }));
        scope = std::make_unique<Scope>(std::move(overrides));
    }
    // Mimics closing and starting the app. The scope's override shares ownership of the key-value
    // store, so the scope is dropped first and then this struct's own reference, before the same
    // directory is opened again. The server, ids and repository stay.
    void restart() {
        scope.reset();
        workbenchKeyValue.reset();
        startScope();
    }

    std::shared_ptr<WorkbenchSessionController> sessions() { return scope->read(workbenchSessionControllerProvider); }
    // Reads the record through the store, not the controller's memory, so comparing it with
    // activeSession() shows that the two agree.
    std::optional<WorkbenchActiveSession> stored() {
        return await(scope->read(activeSessionStoreProvider)->read(user()));
    }
    QStringList navigation() {
        // The downcast holds because startScope() put a RecordingNavigator behind this provider.
        return std::static_pointer_cast<RecordingNavigator>(scope->read(appNavigatorProvider))->history;
    }

    // Creates the project directly in the server's store, without an HTTP request, so the request
    // counts in the tests cover only what the client sent.
    qint64 makeProject(const QString& title = QStringLiteral("测试项目")) {
        StandinWorkbench wb(server.store());
        return wb
            .createProject(userId, QStringLiteral("home_start"), {}, nlohmann::ordered_json(nullptr),
                           title)["projectId"]
            .get<qint64>();
    }
};

} // namespace

class WorkbenchSessionIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    // Through the entry: a warning toast, the draft route and a new empty draft.
    void aMissingProjectOpensAsADraftFallback() {
        WorkbenchSessionStack s;
        const auto open = s.scope->read(workbenchEntryOpenerProvider);
        await(open(&s.screen, QStringLiteral("旧剧"), 999999, 2, true));
        // A missing project is asked for once: the answer leads to the fallback, not to a retry.
        QCOMPARE(s.count("GET", projectPath(999999)), 1);
        QCOMPARE(*s.toasts, QStringList{QStringLiteral("请求的内容不存在或已被移除，已为你开启新的创作草稿")});
        QCOMPARE(s.navigation(), QStringList{QStringLiteral("go /mv-maker")});
        const auto active = s.sessions()->activeSession();
        QVERIFY(active && active->isDraft());
        QCOMPARE(active->localDraft(), std::optional<WorkbenchLocalDraft>(WorkbenchLocalDraft{}));
        QCOMPARE(s.stored(), active);
        // The order matters here: the old draft workspace is reset before the new draft is seeded,
        // and the seed is empty.
        QCOMPARE(s.workspace->calls, (QStringList{QStringLiteral("reset"), QStringLiteral("seed ")}));
    }

    void aServerErrorFailsWithTheSessionUnchanged() {
        WorkbenchSessionStack s;
        const qint64 first = s.makeProject();
        const qint64 second = s.makeProject();
        auto c = s.sessions();
        // An opened first project gives the failed opening something to leave untouched.
        QVERIFY(await(c->openFromEntry(s.user(), first, 1, QString())).isOpened());
        const auto before = c->activeSession();
        StandinFault fault;
        fault.status = 500;
        // The first answer and each retry of the GET.
        for (int attempt = 0; attempt < 4; ++attempt)
            s.server.faults().push("GET", projectPath(second), fault);
        const auto open = s.scope->read(workbenchEntryOpenerProvider);
        // Started without awaiting, since the retries wait on a clock that only the loop below
        // moves.
        auto failing = startPending(completed(open(&s.screen, QString(), second, 1, true)));
        // The retries' back-off passes on the manual clock. Only a timer due before the 10 s request time-out is
        // let run: advancing blindly while a request is on the wire times it out as a network failure.
        QVERIFY(waitFor([&] {
            // The value is a distance from now, as it is passed straight to advance(). A wait of
            // 400 ms would be run at once; one of 10 s or more, or a negative value, is left alone
            // and the loop polls again.
            const auto due = s.clock.nextDue();
            if (due >= std::chrono::milliseconds(0) && due < std::chrono::seconds(10))
                s.clock.advance(due);
            return failing->done;
        }));
        // The failure reaches the user as a toast; the caller of the opener gets no exception.
        QVERIFY(!failing->error);
        QCOMPARE(s.count("GET", projectPath(second)), 4);
        QCOMPARE(*s.toasts, QStringList{QStringLiteral("发生异常，请稍后重试")});
        QCOMPARE(s.navigation(), QStringList());
        QCOMPARE(c->activeSession(), before);
        QCOMPARE(s.stored(), before);
        // The handoff still names the first project, so a page reading it would not pick up the
        // one that failed.
        QCOMPARE(s.scope->read(workbenchHydrationHandoffProvider)->peek()->projectId, first);
    }

    void twoTakeoversOfOneProjectShareOneLoad() {
        WorkbenchSessionStack s;
        const qint64 id = s.makeProject(QStringLiteral("共享"));
        auto c = s.sessions();
        auto first = startPending(c->takeOver(s.user(), id));
        // Started before the first is waited for, so both calls are pending together and the
        // single GET counted below serves both.
        auto second = startPending(c->takeOver(s.user(), id));
        QVERIFY(waitFor([&] { return first->done && second->done; }));
        QVERIFY(first->value->isOpened() && second->value->isOpened());
        QCOMPARE(s.count("GET", projectPath(id)), 1);
        QCOMPARE(c->activeSession()->projectId(), std::optional<qint64>(id));
        QCOMPARE(c->activeSession()->projectTitle(), QStringLiteral("共享"));
        QCOMPARE(s.stored(), c->activeSession());
    }

    // Opened together, A ends superseded and B wins. A that had already written (its draft fallback, held at the
    // draft reset) puts its record back only where it still holds what it wrote: B's record stays.
    void openingAThenBSupersedesA() {
        WorkbenchSessionStack s;
        const qint64 a = s.makeProject();
        const qint64 b = s.makeProject();
        auto c = s.sessions();
        auto first = startPending(c->openFromEntry(s.user(), a, 1, QString()));
        auto second = startPending(c->openFromEntry(s.user(), b, 1, QString()));
        QVERIFY(waitFor([&] { return first->done && second->done; }));
        QVERIFY(first->value->isSuperseded());
        QVERIFY(second->value->isOpened());
        QCOMPARE(s.stored()->projectId(), std::optional<qint64>(b));

        const qint64 c2 = s.makeProject();
        // Set only now, for the second half, where the draft fallback has to stop midway.
        s.workspace->resetGate.emplace();
        auto held = startPending(c->openFromEntry(s.user(), 999999, 1, QString()));
        QVERIFY(waitFor([&] { return s.workspace->waiting; }));
        // The draft is already stored while the reset is held, so this opening has something to
        // undo once it is superseded.
        QVERIFY(s.stored()->isDraft());
        auto newer = startPending(c->openFromEntry(s.user(), c2, 1, QString()));
        // The gate is still closed here, so opening an existing project does not depend on the
        // draft reset.
        QVERIFY(waitFor([&] { return newer->done; }));
        QVERIFY(newer->value->isOpened());
        const auto written = s.stored();
        QCOMPARE(written->projectId(), std::optional<qint64>(c2));
        // The promise is copied out before the optional is emptied: later resets then pass freely,
        // and completing the copy wakes the one that waits.
        SharedPromise<void> gate = *s.workspace->resetGate;
        s.workspace->resetGate.reset();
        gate.complete();
        QVERIFY(waitFor([&] { return held->done; }));
        QVERIFY(held->value->isSuperseded());
        QCOMPARE(s.stored(), written);
        QCOMPARE(c->activeSession(), written);
    }

    void promotionKeepsTheSessionId() {
        WorkbenchSessionStack s;
        auto c = s.sessions();
        QVERIFY(await(c->startNewDraft(s.user())).isOpened());
        const QString draftId = c->activeSession()->sessionId();
        const CreatedProjectRef created =
            await(s.repository->createBlankProject(WorkbenchProjectCreateSource::home, std::nullopt));
        await(s.scope->read(promoteDraftSessionProvider)(created.projectId, created.projectVersion));
        const auto active = c->activeSession();
        QCOMPARE(active->sessionId(), draftId);
        QCOMPARE(active->projectId(), std::optional<qint64>(created.projectId));
        QVERIFY(!active->localDraft());
        QCOMPARE(s.stored(), active);
        // Promotion keeps the running workbench controller; a "discard" entry would mean that it
        // had been thrown away.
        QVERIFY(!s.workspace->calls.contains(QStringLiteral("discard")));
        // The page's takeover of the promoted project changes nothing.
        QVERIFY(await(c->takeOver(s.user(), created.projectId)).isOpened());
        QCOMPARE(c->activeSession(), active);
    }

    // A new scope over the same key-value file resumes the stored session: same id, the project loaded again.
    void aRestartRestoresTheLastSession() {
        WorkbenchSessionStack s;
        const qint64 id = s.makeProject(QStringLiteral("续写"));
        QVERIFY(await(s.sessions()->openFromEntry(s.user(), id, 1, QString())).isOpened());
        const auto before = s.sessions()->activeSession();
        s.restart();
        // The new scope starts without an active session, even though the file holds one;
        // resumeForUser() is what brings it back.
        QVERIFY(!s.sessions()->activeSession());
        const auto outcome = await(s.sessions()->resumeForUser(s.user()));
        QVERIFY(outcome.isOpened());
        QCOMPARE(outcome.projectId(), std::optional<qint64>(id));
        const auto after = s.sessions()->activeSession();
        QCOMPARE(after->sessionId(), before->sessionId());
        QCOMPARE(after->projectTitle(), QStringLiteral("续写"));
        // One GET from the first opening and one from the resume: the project is loaded again, not
        // taken from the stored record.
        QCOMPARE(s.count("GET", projectPath(id)), 2);
        QCOMPARE(s.scope->read(workbenchHydrationHandoffProvider)->peek()->sessionId, before->sessionId());
    }
};

MZ_TEST(WorkbenchSessionIntegrationTest)

#include "WorkbenchSessionIntegrationTest.moc"
