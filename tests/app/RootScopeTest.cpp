/*
 * Builds scopes from provider overrides, mostly the production list that rootOverrides returns,
 * and checks the wiring between features that this list sets up. The tests append their own
 * overrides after that list, swapping in fakes at the edges while the providers under test stay
 * real. The fakes write to a counter or a log that the test also holds, so it can look at them
 * after the scope has used them. ProfileScope is the common fixture; tests that need no profile
 * state of their own build a Scope directly.
 */
#include "support/TestSupport.h"

#include "app/AppContext.h"
#include "app/AppRouter.h"
#include "app/RootProviders.h"
#include "app/RootScope.h"
#include "features/home/controller/InspirationsListController.h"

#include "core/routing/AppNavigator.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/api/AccountProjectOpener.h"
#include "features/account/api/MyDramasController.h"
#include "features/account/profile/ProfileNotifier.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRepo.h"
#include "features/workbench/core/api/ScriptCopyCacheHooks.h"
#include "features/workbench/core/api/WorkbenchDraftServices.h"
#include "features/workbench/core/api/WorkbenchDraftSessionActions.h"
#include "features/workbench/core/api/WorkbenchEntryOpener.h"
#include "features/workbench/core/api/WorkbenchProjectSupervision.h"
#include "features/workbench/core/session/WorkbenchSessionController.h"
#include "features/workbench/operations/tasks/WorkbenchTaskSupervisor.h"

#include <QTemporaryDir>

using namespace mz;

namespace {

// Counts identity restores; the account is always signed out.
class CountingAuthRepo final : public AuthRepo {
public:
    int identityReads = 0;
    QCoro::Task<Result<std::optional<AuthIdentity>>> getCurrentIdentity() override {
        ++identityReads;
        // A success holding no identity: the restore itself works and finds nobody signed in,
        // which is a different outcome from a failed restore.
        co_return Result<std::optional<AuthIdentity>>::success(std::nullopt);
    }
    QCoro::Task<Result<bool>> updateCurrentIdentity(AuthIdentity) override { co_return Result<bool>::success(true); }
    QCoro::Task<Result<SmsLoginResult>> loginWithSms(QString, QString, QString) override {
        co_return Result<SmsLoginResult>(UnexpectedFailure(QStringLiteral("unused")));
    }
    QCoro::Task<Result<void>> sendSmsCode(QString) override { co_return Result<void>::success(); }
    QCoro::Task<Result<void>> logout() override { co_return Result<void>::success(); }
    QCoro::Task<Result<bool>> expireSession(AuthSessionSnapshot) override { co_return Result<bool>::success(false); }
    QCoro::Task<Result<void>> cancelAccount(QString) override { co_return Result<void>::success(); }
    QCoro::Task<Result<void>> sendAccountCancellationCode(QString) override { co_return Result<void>::success(); }
    QCoro::Task<Result<QString>> getAccountCancellationPhone() override {
        co_return Result<QString>::success(QString());
    }
    QCoro::Task<Result<std::optional<QString>>> getAccessToken() override {
        co_return Result<std::optional<QString>>::success(std::nullopt);
    }
};

UserProfile profile(const QString& avatar) {
    UserProfile p;
    p.id = QStringLiteral("42");
    p.nickname = QStringLiteral("墨客");
    // An empty argument leaves the avatar as a new UserProfile has it, which gives the error case
    // below a profile without a picture.
    if (!avatar.isEmpty())
        p.avatar = avatar;
    p.userNo = QStringLiteral("MZ42");
    return p;
}

// The root scope with a profile state the test sets.
struct ProfileScope {
    // Members are destroyed in reverse order, so the scope goes first and the folder, in which its
    // key-value store was opened, is deleted last. Keep this declaration above the scope.
    QTemporaryDir dir;
    // Shared with the override's closure, so that set() and the provider work on the same object.
    // A fresh state is idle, which the first profile check relies on.
    std::shared_ptr<LoadState<UserProfile>> state = std::make_shared<LoadState<UserProfile>>();
    std::unique_ptr<Scope> scope;

    explicit ProfileScope(std::vector<Override> extra = {}) {
        auto overrides = rootOverrides(kDesktopPlatformCapabilities,
                                       std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                                       [](const QString&) { return true; }));
        // The closure takes a copy of the pointer instead of `this`, so it keeps the state alive
        // by itself.
        auto source = state;
        // The state is read when the provider is computed, not when the override is made, so a
        // recomputation after set() gives the new value.
        overrides.push_back(userProfileProvider.overrideWith([source](Ref&) { return *source; }));
        overrides.push_back(keyValueStoreProvider.overrideWithValue(KeyValueStore::open(dir.path())));
        // A test's own overrides go last, after those of the root and of this fixture.
        for (auto& o : extra)
            overrides.push_back(std::move(o));
        scope = std::make_unique<Scope>(std::move(overrides));
    }
    // Moves the profile on to its next state, as a finished or failed load would.
    void set(LoadState<UserProfile> next) {
        *state = std::move(next);
        // Writing through the pointer tells the scope nothing, so the provider has to be
        // invalidated, and only after the write: a recomputation before it would pick up the old
        // state again.
        scope->invalidate(userProfileProvider);
    }
};

// A workbench (and script step) that records what the composed draft-session actions ask of it.
class FakeWorkbench final : public WorkbenchDraftServices, public ScriptCopyCacheHooks {
public:
    // In call order, so that comparing the whole list checks the sequence as well as the calls.
    QStringList calls;
    std::optional<qint64> activeSessionProjectId() override { return std::nullopt; }
    void invalidateController(qint64 key) override { calls << QStringLiteral("controller-%1").arg(key); }
    // The hooks with empty bodies leave no entry in `calls`, so the exact comparisons below say
    // nothing about whether they ran.
    void invalidateProjectState(qint64) override {}
    void invalidateScriptCopyCache() override { calls << "script-copy-cache"; }
    void invalidateProjectTracker() override {}
    void invalidateHydrationHandoff() override {}
    void clearPendingUploads() override {}
    QCoro::Task<> awaitDraftController() override { co_return; }
    QCoro::Task<> loadModelOptions() override { co_return; }
    QCoro::Task<> refreshInspirations() override {
        calls << "inspirations";
        co_return;
    }
    WorkbenchDraftState draftState() override { return {}; }
    void publishDraftState(WorkbenchDraftState) override {}
};

// Records each list refresh in one shared log; `fails` makes the refresh throw.
class CountingDramas final : public MyDramasController {
public:
    explicit CountingDramas(std::shared_ptr<QStringList> log) : m_log(std::move(log)) {}
    bool fails = false;
    LoadState<MyDramaProjects> state() const override { return LoadState<MyDramaProjects>::idle(); }
    bool hasMoreFlag() const override { return false; }
    std::optional<QString> nextCursor() const override { return std::nullopt; }
    bool isLoadingMore() const override { return false; }
    QCoro::Task<> refresh() override {
        *m_log << "dramas";
        // The log entry is written before the throw, so a failed refresh still counts as
        // attempted. Thrown inside a coroutine, the error is kept in the task and reaches whoever
        // awaits it.
        if (fails)
            throw StateError(QStringLiteral("dramas failed"));
        co_return;
    }
    QCoro::Task<> reload(std::optional<QString>, std::optional<QString>) override { co_return; }
    void removeProject(qint64) override {}
    QCoro::Task<> loadMore() override { co_return; }

private:
    std::shared_ptr<QStringList> m_log;
};

// Replaces only refresh(). Everything else is inherited from the real controller, which is
// constructed here with a null argument, so check what that argument is for before a test calls
// another method.
class CountingInspirations final : public InspirationsListController {
public:
    explicit CountingInspirations(std::shared_ptr<QStringList> log)
        : InspirationsListController(nullptr), m_log(std::move(log)) {}
    QCoro::Task<> refresh() override {
        *m_log << "inspirations";
        co_return;
    }

private:
    std::shared_ptr<QStringList> m_log;
};

} // namespace

class RootScopeTest : public QObject {
    Q_OBJECT

private slots:
    // Constructing the controller must start nothing; the first onFrame() starts it and the later
    // two must not repeat the restore. No event loop is run before the final check, so the read
    // has to begin within onFrame() itself.
    void identityRestoredOnceAfterTheFirstFrame() {
        auto repo = std::make_shared<CountingAuthRepo>();
        Scope scope({authRepoProvider.overrideWithValue(std::shared_ptr<AuthRepo>(repo))});
        AppRootController root(scope);
        QVERIFY(!root.started());
        QCOMPARE(repo->identityReads, 0);
        root.onFrame();
        root.onFrame();
        root.onFrame();
        QVERIFY(root.started());
        QCOMPARE(repo->identityReads, 1);
    }

    // Takes one scope through idle, data, loading with and without a previous profile, and error,
    // reading the derived providers after each step. They are never invalidated by hand, so each
    // new value shows that they depend on userProfileProvider.
    void avatarAndSummaryFollowTheProfile() {
        ProfileScope s;
        QCOMPARE(s.scope->read(shellAvatarUrlProvider), std::optional<QString>());
        QVERIFY(s.scope->read(profileSummaryProvider).isIdle());

        s.set(LoadState<UserProfile>::data(profile(QStringLiteral("https://cdn.example/a.png"))));
        QCOMPARE(s.scope->read(shellAvatarUrlProvider),
                 std::optional<QString>(QStringLiteral("https://cdn.example/a.png")));
        // The chat takes its avatar from the same profile, so the two must agree here and again
        // while loading.
        QCOMPARE(s.scope->read(chatAvatarUrlProvider), s.scope->read(shellAvatarUrlProvider));
        const auto data = s.scope->read(profileSummaryProvider);
        QVERIFY(data.isData());
        QCOMPARE(data.value->nickname, QStringLiteral("墨客"));
        QCOMPARE(data.value->userNo, QStringLiteral("MZ42"));

        // Loading keeps the previous summary but shows no avatar.
        s.set(LoadState<UserProfile>::loading(profile(QStringLiteral("https://cdn.example/a.png"))));
        QCOMPARE(s.scope->read(shellAvatarUrlProvider), std::optional<QString>());
        QCOMPARE(s.scope->read(chatAvatarUrlProvider), std::optional<QString>());
        const auto loading = s.scope->read(profileSummaryProvider);
        QVERIFY(loading.isLoading());
        QCOMPARE(loading.value->avatar, QStringLiteral("https://cdn.example/a.png"));

        // With no earlier profile to carry over, the loading summary has no value.
        s.set(LoadState<UserProfile>::loading());
        QVERIFY(!s.scope->read(profileSummaryProvider).value);

        // An error passes on its message and keeps the last profile. This profile has no avatar,
        // hence the empty shell avatar below.
        s.set(LoadState<UserProfile>::error(QStringLiteral("网络异常"), profile(QString())));
        const auto error = s.scope->read(profileSummaryProvider);
        QVERIFY(error.isError());
        QCOMPARE(error.message, QStringLiteral("网络异常"));
        QCOMPARE(error.value->id, QStringLiteral("42"));
        QCOMPARE(s.scope->read(shellAvatarUrlProvider), std::optional<QString>());
    }

    void screensNavigateThroughTheRouter() {
        ProfileScope s;
        auto navigator = s.scope->read(appNavigatorProvider);
        // The dynamic_cast leads from the navigator interface back to the router object, so the
        // addresses can be compared even if the interface lies at an offset inside it. A navigator
        // that is no AppRouter would give null and fail the comparison.
        QCOMPARE(static_cast<void*>(dynamic_cast<AppRouter*>(navigator.get())),
                 static_cast<void*>(s.scope->read(routerProvider).get()));
        navigator->go(QStringLiteral("/settings"));
        QCOMPARE(s.scope->read(routerProvider)->currentLocation(), QStringLiteral("/settings"));
    }

    void worksChangedRefreshesTheLists_data() {
        QTest::addColumn<bool>("includeInspirations");
        QTest::addColumn<bool>("dramasFail");
        QTest::addColumn<QStringList>("refreshes");
        QTest::newRow("dramas only") << false << false << QStringList{"dramas"};
        QTest::newRow("with inspirations") << true << false << QStringList{"dramas", "inspirations"};
        // Inspirations are asked for in this row, so their absence from the log can only come from
        // the failure: the dramas are refreshed first and their error ends the callback.
        QTest::newRow("failing dramas stop it") << true << true << QStringList{"dramas"};
    }
    void worksChangedRefreshesTheLists() {
        QFETCH(bool, includeInspirations);
        QFETCH(bool, dramasFail);
        QFETCH(QStringList, refreshes);
        auto log = std::make_shared<QStringList>();
        // Held by its concrete type so that `fails` can be set; the provider gets the same object
        // as its base type.
        auto dramas = std::make_shared<CountingDramas>(log);
        dramas->fails = dramasFail;
        auto workbench = std::make_shared<FakeWorkbench>();
        QTemporaryDir dir;
        auto overrides = rootOverrides(kDesktopPlatformCapabilities,
                                       std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                                       [](const QString&) { return true; }));
        overrides.push_back(keyValueStoreProvider.overrideWithValue(KeyValueStore::open(dir.path())));
        overrides.push_back(myDramasControllerProvider.overrideWithValue(std::shared_ptr<MyDramasController>(dramas)));
        overrides.push_back(inspirationsListControllerProvider.overrideWithValue(
            std::shared_ptr<InspirationsListController>(std::make_shared<CountingInspirations>(log))));
        overrides.push_back(
            workbenchDraftServicesProvider.overrideWithValue(std::shared_ptr<WorkbenchDraftServices>(workbench)));
        Scope scope(std::move(overrides));
        const WorksChangedCallback callback = scope.read(worksChangedCallbackProvider);
        // The error must come out of the awaited task to the caller and not be swallowed by the
        // callback.
        if (dramasFail)
            QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(callback(includeInspirations)));
        else
            mz::test::await(callback(includeInspirations));
        // Both fakes write to this log, so the comparison covers order and number: a second dramas
        // refresh or a swapped pair would fail.
        QCOMPARE(*log, refreshes);
        // The workbench's page controllers are not its business.
        QCOMPARE(workbench->calls, QStringList());
    }

    // The root composes the draft-session actions over the workbench's and the script step's services.
    void theRootComposesTheDraftActions() {
        auto workbench = std::make_shared<FakeWorkbench>();
        // One fake stands behind both providers, so calls arriving through either interface land
        // in a single list and their relative order can be checked.
        ProfileScope s(
            {workbenchDraftServicesProvider.overrideWithValue(std::shared_ptr<WorkbenchDraftServices>(workbench)),
             scriptCopyCacheHooksProvider.overrideWithValue(std::shared_ptr<ScriptCopyCacheHooks>(workbench))});
        const auto actions = s.scope->read(workbenchDraftSessionActionsProvider);
        mz::test::await(actions.resetDraftSession());
        // The reset clears the script copy cache, then drops the controller under key 0, then
        // refreshes the inspirations.
        QCOMPARE(workbench->calls, (QStringList{"script-copy-cache", "controller-0", "inspirations"}));
        // No project id is turned into key 0, the draft's controller. The last entry before this
        // call was "inspirations", so finding "controller-0" at the end proves that a new call was
        // made.
        actions.discardWorkbenchController(std::nullopt);
        QCOMPARE(workbench->calls.last(), QStringLiteral("controller-0"));
    }

    // The account's screens open projects through the workbench's entry opener.
    void accountScreensOpenThroughTheWorkbenchEntry() {
        // Declared before the scope because the opener's closure refers to it and lives in the
        // scope's overrides.
        QList<std::pair<qint64, int>> opened;
        ProfileScope s({workbenchEntryOpenerProvider.overrideWithValue(
            WorkbenchEntryOpener([&opened](QObject*, QString, qint64 projectId, int step, bool) -> QCoro::Task<> {
                opened.append({projectId, step});
                co_return;
            }))});
        const auto open = s.scope->read(accountProjectOpenerProvider);
        // Project 12 at step 3 must arrive unchanged and once; the other arguments are not
        // recorded.
        mz::test::await(open(nullptr, QStringLiteral("剧"), 12, 3, false));
        QCOMPARE(opened, (QList<std::pair<qint64, int>>{{12, 3}}));
    }
    // The shipped root hands the session controller's attach and detach to the signed-in identity's supervisor: a
    // project left behind is refused by the real registry until the user comes back to it.
    void theSessionControllerReachesTheTaskSupervisor() {
        const SessionIdentity identity{QStringLiteral("42"), 1};
        // Both providers name the same user, the one that setActiveSession is given below.
        ProfileScope s({sessionIdentityProvider.overrideWithValue(std::optional<SessionIdentity>(identity)),
                        currentUserIdProvider.overrideWithValue(std::optional<QString>(identity.userId))});
        const auto supervisor = s.scope->read(workbenchTaskSupervisorProvider);
        QVERIFY(supervisor);
        // The supervision interface and the supervisor must be one object. Raw addresses are
        // compared without a dynamic_cast, so if the pointer types differ, the interface has to
        // sit at the very start of the object.
        QCOMPARE(static_cast<void*>(s.scope->read(workbenchProjectSupervisionProvider).get()),
                 static_cast<void*>(supervisor.get()));
        const auto controller = s.scope->read(workbenchSessionControllerProvider);
        const TimePoint now = Clock::system().now();
        controller->setActiveSession(
            identity.userId, WorkbenchActiveSession(QStringLiteral("sid-1"), 7, {}, WorkbenchStep::script, 1, now));
        QVERIFY(!supervisor->registry()->isProjectDetached(7));
        // Making project 8 active leaves 7 behind, and the controller reports that to the
        // supervisor without any further call from the test.
        controller->setActiveSession(
            identity.userId, WorkbenchActiveSession(QStringLiteral("sid-2"), 8, {}, WorkbenchStep::script, 1, now));
        QVERIFY(supervisor->registry()->isProjectDetached(7));
        // Task 70 is turned away because its project is detached.
        QVERIFY(!supervisor->registry()->registerTask(WorkbenchTaskOwner::project(7), 70));
        // Coming back attaches project 7 again although the session id is a new one: "sid-3"
        // instead of "sid-1". What counts is the project, and now 8 is the one left behind.
        controller->setActiveSession(
            identity.userId, WorkbenchActiveSession(QStringLiteral("sid-3"), 7, {}, WorkbenchStep::script, 1, now));
        QVERIFY(!supervisor->registry()->isProjectDetached(7));
        QVERIFY(supervisor->registry()->isProjectDetached(8));
    }
};

MZ_TEST(RootScopeTest)
#include "RootScopeTest.moc"
