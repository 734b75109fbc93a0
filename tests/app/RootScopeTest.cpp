#include "support/TestSupport.h"

#include "app/AppContext.h"
#include "app/AppRouter.h"
#include "app/RootProviders.h"
#include "app/RootScope.h"

#include "core/routing/AppNavigator.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/profile/ProfileNotifier.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRepo.h"

#include <QTemporaryDir>

using namespace mz;

namespace {

// Counts identity restores; the account is always signed out.
class CountingAuthRepo final : public AuthRepo {
public:
    int identityReads = 0;
    QCoro::Task<Result<std::optional<AuthIdentity>>> getCurrentIdentity() override {
        ++identityReads;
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
    if (!avatar.isEmpty()) p.avatar = avatar;
    p.userNo = QStringLiteral("MZ42");
    return p;
}

// The root scope with a profile state the test sets.
struct ProfileScope {
    QTemporaryDir dir;
    std::shared_ptr<LoadState<UserProfile>> state = std::make_shared<LoadState<UserProfile>>();
    std::unique_ptr<Scope> scope;

    ProfileScope() {
        auto overrides = rootOverrides(kDesktopPlatformCapabilities,
                                       std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                                       [](const QString&) { return true; }));
        auto source = state;
        overrides.push_back(userProfileProvider.overrideWith([source](Ref&) { return *source; }));
        overrides.push_back(keyValueStoreProvider.overrideWithValue(KeyValueStore::open(dir.path())));
        scope = std::make_unique<Scope>(std::move(overrides));
    }
    void set(LoadState<UserProfile> next) {
        *state = std::move(next);
        scope->invalidate(userProfileProvider);
    }
};

// A workbench that records what the draft-session actions ask of it.
struct FakeWorkbench {
    QStringList calls;
    std::optional<qint64> activeProject;
    bool controllerFails = false;
    bool modelOptionsFail = false;
    bool inspirationsFail = false;
    WorkbenchDraftState state;
    std::optional<WorkbenchDraftState> published;

    WorkbenchDraftServices services() {
        WorkbenchDraftServices s;
        s.activeSessionProjectId = [this] { return activeProject; };
        s.invalidateController = [this](qint64 key) { calls << QStringLiteral("controller-%1").arg(key); };
        s.invalidateProjectState = [this](qint64 id) { calls << QStringLiteral("project-state-%1").arg(id); };
        s.invalidateScriptCopyCache = [this] { calls << "script-copy-cache"; };
        s.invalidateProjectTracker = [this] { calls << "project-tracker"; };
        s.invalidateHydrationHandoff = [this] { calls << "hydration-handoff"; };
        s.clearPendingUploads = [this] { calls << "pending-uploads"; };
        s.awaitDraftController = [this]() -> QCoro::Task<> {
            calls << "await-controller";
            if (controllerFails) throw StateError(QStringLiteral("controller failed"));
            co_return;
        };
        s.loadModelOptions = [this]() -> QCoro::Task<> {
            calls << "model-options";
            if (modelOptionsFail) throw StateError(QStringLiteral("options failed"));
            co_return;
        };
        s.refreshInspirations = [this]() -> QCoro::Task<> {
            calls << "inspirations";
            if (inspirationsFail) throw StateError(QStringLiteral("inspirations failed"));
            co_return;
        };
        s.draftState = [this] { return state; };
        s.publishDraftState = [this](WorkbenchDraftState next) { published = std::move(next); };
        return s;
    }
};

} // namespace

class RootScopeTest : public QObject {
    Q_OBJECT

private slots:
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

    void avatarAndSummaryFollowTheProfile() {
        ProfileScope s;
        QCOMPARE(s.scope->read(shellAvatarUrlProvider), std::optional<QString>());
        QVERIFY(s.scope->read(profileSummaryProvider).isIdle());

        s.set(LoadState<UserProfile>::data(profile(QStringLiteral("https://cdn.example/a.png"))));
        QCOMPARE(s.scope->read(shellAvatarUrlProvider), std::optional<QString>(QStringLiteral("https://cdn.example/a.png")));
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

        s.set(LoadState<UserProfile>::loading());
        QVERIFY(!s.scope->read(profileSummaryProvider).value);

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
        QCOMPARE(static_cast<void*>(dynamic_cast<AppRouter*>(navigator.get())),
                 static_cast<void*>(s.scope->read(routerProvider).get()));
        navigator->go(QStringLiteral("/settings"));
        QCOMPARE(s.scope->read(routerProvider)->currentLocation(), QStringLiteral("/settings"));
    }

    void uncomposedDraftActionsRefuse() {
        Scope scope;
        const auto actions = scope.read(workbenchDraftSessionActionsProvider);
        try {
            mz::test::await(actions.resetDraftSession());
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Workbench draft session actions are not composed."));
        }
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(actions.applyLocalDraft(WorkbenchLocalDraft{})));
        actions.discardWorkbenchController(5);
    }

    void resetDraftSession_data() {
        QTest::addColumn<std::optional<qint64>>("activeProject");
        QTest::addColumn<bool>("listsFail");
        QTest::addColumn<QStringList>("calls");
        const QStringList shared{"script-copy-cache", "project-tracker", "hydration-handoff", "pending-uploads",
                                 "controller-0",      "await-controller", "model-options",    "inspirations"};
        QTest::newRow("no active session") << std::optional<qint64>() << false << shared;
        QTest::newRow("unsaved project") << std::optional<qint64>(0) << false << shared;
        QTest::newRow("negative id") << std::optional<qint64>(-3) << false << shared;
        QTest::newRow("saved project") << std::optional<qint64>(5) << false
                                       << QStringList{"controller-5", "project-state-5"} + shared;
        QTest::newRow("shared lists fail") << std::optional<qint64>() << true << shared;
    }

    void resetDraftSession() {
        QFETCH(std::optional<qint64>, activeProject);
        QFETCH(bool, listsFail);
        QFETCH(QStringList, calls);
        FakeWorkbench workbench;
        workbench.activeProject = activeProject;
        workbench.modelOptionsFail = listsFail;
        workbench.inspirationsFail = listsFail;
        const auto actions = composeWorkbenchDraftSessionActions(workbench.services());
        mz::test::await(actions.resetDraftSession());
        QCOMPARE(workbench.calls, calls);
    }

    void resetFailsWhenTheDraftControllerFails() {
        FakeWorkbench workbench;
        workbench.controllerFails = true;
        const auto actions = composeWorkbenchDraftSessionActions(workbench.services());
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(actions.resetDraftSession()));
        QVERIFY(!workbench.calls.contains("model-options"));
        QVERIFY_THROWS_EXCEPTION(StateError, mz::test::await(actions.applyLocalDraft(WorkbenchLocalDraft{})));
        QVERIFY(!workbench.published);
    }

    void applyLocalDraft_data() {
        QTest::addColumn<QString>("styleId");
        QTest::addColumn<bool>("missing");
        QTest::newRow("known style") << "ink" << false;
        QTest::newRow("unknown style") << "gone" << true;
        QTest::newRow("no style") << "" << true;
    }

    void applyLocalDraft() {
        QFETCH(QString, styleId);
        QFETCH(bool, missing);
        FakeWorkbench workbench;
        workbench.state.styles = {{QStringLiteral("ink"), QStringLiteral("水墨")}, {QStringLiteral("oil"), QStringLiteral("油画")}};
        workbench.state.style = workbench.state.styles.at(1);
        const auto actions = composeWorkbenchDraftSessionActions(workbench.services());
        WorkbenchLocalDraft draft{QStringLiteral("新剧"), QStringLiteral("一个想法"), QStringLiteral("剧本"), 12,
                                  QStringLiteral("16:9"), styleId};
        mz::test::await(actions.applyLocalDraft(draft));
        QVERIFY(workbench.published);
        QCOMPARE(workbench.published->projectTitle, QStringLiteral("新剧"));
        QCOMPARE(workbench.published->ideaText, QStringLiteral("一个想法"));
        QCOMPARE(workbench.published->pastedScriptText, QStringLiteral("剧本"));
        QCOMPARE(workbench.published->episodeLimit, 12);
        QCOMPARE(workbench.published->aspectRatio, QStringLiteral("16:9"));
        QCOMPARE(workbench.published->styleMissing, missing);
        QCOMPARE(workbench.published->style.has_value(), !missing);
        if (!missing) QCOMPARE(workbench.published->style->id, styleId);
        QCOMPARE(workbench.published->styles.size(), 2);
    }

    void discardDefaultsToTheUnsavedProject() {
        FakeWorkbench workbench;
        const auto actions = composeWorkbenchDraftSessionActions(workbench.services());
        actions.discardWorkbenchController(std::nullopt);
        actions.discardWorkbenchController(7);
        QCOMPARE(workbench.calls, (QStringList{"controller-0", "controller-7"}));
    }
};

MZ_TEST(RootScopeTest)
#include "RootScopeTest.moc"
