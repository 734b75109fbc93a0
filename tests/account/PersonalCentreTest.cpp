/*
 * Tests the profile notifier and the personal-centre view model through a provider scope in which
 * doubles the test steers stand in for the service, the session, the orders and the dramas. Each
 * test builds its own Centre, prepares an answer on the fake service, starts a load or a change,
 * and compares the LoadState read back from the scope. Where the timing matters the answer is
 * held: the test looks at the state in between, or changes the account, and only then calls
 * releaseOne. Reading a provider is what first builds it, so anything the first load needs is set
 * before that read.
 */
#include "support/TestSupport.h"

#include "ProfileTestSupport.h"

#include "core/async/Detached.h"
#include "core/async/ManualClock.h"
#include "features/account/profile/PersonalCentreNotifier.h"
#include "features/account/profile/PersonalCentreViewModel.h"
#include "features/account/profile/ProfileNotifier.h"
#include "features/account/realname/RealNameAuthNotifier.h"
#include "features/account/session/AuthController.h"

using namespace mz;
using namespace mz::test;

namespace {

// Orders whose counters the test sets.
class ScriptedOrders final : public OrdersNotifier {
public:
    // Replaced by a test between two reads; state() hands out whatever stands here at the moment
    // of the call.
    LoadState<Orders> current = LoadState<Orders>::data({});
    int page = 1;
    int total = 0;
    int refreshes = 0;

    LoadState<Orders> state() const override { return current; }
    int pageNumber() const override { return page; }
    int totalCount() const override { return total; }
    bool isLoadingMore() const override { return false; }
    bool isBusy() const override { return false; }
    QCoro::Task<> refresh() override {
        ++refreshes;
        co_return;
    }
    QCoro::Task<> loadMore() override { co_return; }
    QCoro::Task<Result<OrderDetail>> loadOrderDetail(qint64) override {
        co_return Result<OrderDetail>(NotFoundFailure(QStringLiteral("none")));
    }
    QCoro::Task<std::optional<bool>> submitInvoice(InvoiceRequest) override { co_return false; }
    // Assigning to the fields above emits nothing. A test calls this after an assignment when
    // providers that listen to the orders have to compute again.
    void changed() { emit stateChanged(); }
};

// The profile stack over a scripted service, a real cache and a session the test plays; the authentication
// controller is real (over a scripted repository) so that identity updates can be seen.
struct Centre {
    ProfileStorage storage;
    SessionDriver session;
    std::shared_ptr<FakeAuthRepo> authRepo = std::make_shared<FakeAuthRepo>();
    ManualClock timers;
    // Stays below authRepo and timers: its initializer uses both, and members are initialized in
    // the order of declaration.
    std::shared_ptr<AuthController> controller = std::make_shared<AuthController>(authRepo, timers);
    std::shared_ptr<ScriptedOrders> orders = std::make_shared<ScriptedOrders>();
    std::shared_ptr<ScriptedDramas> dramas = std::make_shared<ScriptedDramas>();
    std::unique_ptr<Scope> scope;

    explicit Centre(bool signedIn = true) {
        // The session is signed in before the scope is made, so the first profile read already
        // finds account 7. The 1 differs from the 2 passed by the account-change test, which is
        // what makes the same account count as a new session there.
        if (signedIn)
            session.signIn(QStringLiteral("7"), 1);
        auto overrides = session.overrides();
        overrides.push_back(profileRepoProvider.overrideWithValue(storage.repo));
        overrides.push_back(authControllerProvider.overrideWithValue(controller));
        overrides.push_back(ordersNotifierProvider.overrideWithValue(orders));
        overrides.push_back(myDramasControllerProvider.overrideWithValue(std::shared_ptr<MyDramasController>(dramas)));
        scope = std::make_unique<Scope>(overrides);
    }
    ~Centre() {
        // The scope goes first because its overrides refer to the controller; the controller
        // follows while the clock it was built on still exists.
        scope.reset();
        controller.reset();
    }

    std::shared_ptr<ProfileNotifier> notifier() { return scope->read(userProfileNotifierProvider); }
    LoadState<UserProfile> state() { return scope->read(userProfileProvider); }
    bool saving() { return scope->read(profileSavingProvider); }

    void signInController(const QString& id, const QString& name) {
        // Awaiting restoreIdentity puts the identity in place before any profile arrives to rename
        // it. Two update answers stand ready because the test that calls this renames twice, once
        // by loading and once by saving.
        authRepo->identity.queued.push_back(std::optional<AuthIdentity>(identityOf(id, name)));
        authRepo->update.queued.push_back(true);
        authRepo->update.queued.push_back(true);
        await(controller->restoreIdentity());
    }
};

// Gives reload(), which has no result, a bool so that startRunning can follow it like the other
// changes. The notifier is taken by value: the coroutine frame then keeps it alive until the
// reload ends.
QCoro::Task<bool> reloaded(std::shared_ptr<ProfileNotifier> notifier) {
    co_await notifier->reload();
    co_return true;
}

} // namespace

class PersonalCentreTest : public QObject {
    Q_OBJECT

private slots:
    void aFreshCacheAnswersAtOnceAndReloadAsksTheService() {
        Centre c;
        // Written before the first read, so that read finds the copy. The zero calls checked below
        // show that the cache alone answered.
        c.storage.cache->write(QStringLiteral("7"), profileOf(QStringLiteral("7"), QStringLiteral("缓存")));
        QCOMPARE(c.state(), LoadState<UserProfile>::data(profileOf(QStringLiteral("7"), QStringLiteral("缓存"))));
        QCOMPARE(c.storage.remote->get.calls, 0);

        c.storage.remote->get.hold = true;
        c.storage.remote->get.value = profileOf(QStringLiteral("7"), QStringLiteral("服务"));
        auto reload = startRunning(reloaded(c.notifier()));
        // What is shown stays while the service is asked.
        QCOMPARE(c.state(), LoadState<UserProfile>::loading(profileOf(QStringLiteral("7"), QStringLiteral("缓存"))));
        c.storage.remote->get.releaseOne();
        QVERIFY(waitFor([&] { return reload->done; }));
        QCOMPARE(c.state().value->nickname, QStringLiteral("服务"));
        // One call in all: the first read never reached the service, only the reload did.
        QCOMPARE(c.storage.remote->get.calls, 1);
    }

    void aSecondSaveIsRefusedWhileOneRuns() {
        Centre c;
        c.storage.remote->get.value = profileOf(QStringLiteral("7"));
        QVERIFY(waitFor([&] { return c.state().isData(); }));
        c.storage.remote->update.hold = true;
        c.storage.remote->update.value = profileOf(QStringLiteral("7"), QStringLiteral("新名"));

        auto first = startRunning(c.notifier()->updateName(QStringLiteral("新名")));
        QVERIFY(c.saving());
        QCOMPARE(c.state(), LoadState<UserProfile>::loading(profileOf(QStringLiteral("7"))));
        // Both refusals come back while the first update is still held, so they do not wait for
        // it. The counts of 1 and 0 show that neither reached the service.
        QCOMPARE(await(c.notifier()->updateName(QStringLiteral("又一个"))), false);
        QCOMPARE(await(c.notifier()->uploadAvatar(AvatarFile{std::nullopt, QByteArray("x"), QStringLiteral("a.png")})),
                 false);
        QCOMPARE(c.storage.remote->update.calls, 1);
        QCOMPARE(c.storage.remote->upload.calls, 0);

        c.storage.remote->update.releaseOne();
        QVERIFY(waitFor([&] { return first->done; }));
        QCOMPARE(first->value, std::optional<bool>(true));
        QVERIFY(!c.saving());
        QCOMPARE(c.state(), LoadState<UserProfile>::data(profileOf(QStringLiteral("7"), QStringLiteral("新名"))));
    }

    void aFailedChangeKeepsThePreviousProfile() {
        Centre c;
        c.storage.remote->get.value = profileOf(QStringLiteral("7"));
        QVERIFY(waitFor([&] { return c.state().isData(); }));
        c.storage.remote->update.failure = NetworkFailure(QStringLiteral("offline"));
        QCOMPARE(await(c.notifier()->updateName(QStringLiteral("新名"))), false);
        // The error carries the profile from before the change as its second argument, so the page
        // keeps something to show. The text is the general network message, not the "offline" of
        // the failure.
        QCOMPARE(c.state(), LoadState<UserProfile>::error(QStringLiteral("网络连接失败，请检查网络后重试"),
                                                          profileOf(QStringLiteral("7"))));
        QVERIFY(!c.saving());
    }

    // 0: sign-out, 1: another account, 2: the same account in a new session, 3: a reload started meanwhile.
    void resultsAfterAnAccountChangeAreDropped_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("signed out") << 0;
        QTest::newRow("another account") << 1;
        QTest::newRow("new session of the same account") << 2;
        QTest::newRow("newer reload") << 3;
    }
    void resultsAfterAnAccountChangeAreDropped() {
        QFETCH(int, change);
        Centre c;
        c.storage.remote->get.value = profileOf(QStringLiteral("7"));
        QVERIFY(waitFor([&] { return c.state().isData(); }));
        c.storage.remote->upload.hold = true;
        c.storage.remote->upload.value = profileOf(QStringLiteral("7"), QStringLiteral("上传后"));
        auto upload = startRunning(
            c.notifier()->uploadAvatar(AvatarFile{std::nullopt, QByteArray("x"), QStringLiteral("a.png")}));
        QVERIFY(c.saving());

        // Swapped before the account changes, so the load that follows brings a name that differs
        // from the upload's. In the end 重新加载 must be shown; 上传后 would mean that the late upload
        // got through.
        c.storage.remote->get.value =
            profileOf(change == 1 ? QStringLiteral("8") : QStringLiteral("7"), QStringLiteral("重新加载"));
        if (change == 0)
            c.session.signOut(2);
        else if (change == 1)
            c.session.signIn(QStringLiteral("8"), 2);
        else if (change == 2)
            c.session.signIn(QStringLiteral("7"), 2);
        else
            runDetached(QStringLiteral("test.reload"), c.notifier()->reload());

        // With no account there is nothing to load: the state is loading without a value, and it
        // must be the same after the upload's answer arrives.
        if (change == 0)
            QCOMPARE(c.state(), LoadState<UserProfile>::loading());
        c.storage.remote->upload.releaseOne();
        QVERIFY(waitFor([&] { return upload->done; }));
        // The service did answer with a profile, yet the upload reports false because the state it
        // started from is no longer current. Saving has to be cleared all the same, or later
        // changes would be refused.
        QCOMPARE(upload->value, std::optional<bool>(false));
        QVERIFY(!c.saving());
        if (change == 0) {
            QCOMPARE(c.state(), LoadState<UserProfile>::loading());
        } else {
            QVERIFY(waitFor([&] { return c.state().isData(); }));
            QCOMPARE(c.state().value->nickname, QStringLiteral("重新加载"));
        }
        // Signed out, nothing can change.
        if (change == 0)
            QCOMPARE(await(c.notifier()->updateName(QStringLiteral("x"))), false);
    }

    // A profile reaches the controller's identity both ways it can arrive here: the load turns 旧名
    // into 资料名, the save turns that into 改后.
    void everyProfileRenamesTheSignedInIdentity() {
        Centre c;
        c.signInController(QStringLiteral("7"), QStringLiteral("旧名"));
        c.storage.remote->get.value = profileOf(QStringLiteral("7"), QStringLiteral("资料名"));
        QVERIFY(waitFor([&] { return c.state().isData(); }));
        QCOMPARE(c.controller->state().identity()->accountName, QStringLiteral("资料名"));
        c.storage.remote->update.value = profileOf(QStringLiteral("7"), QStringLiteral("改后"));
        QVERIFY(await(c.notifier()->updateName(QStringLiteral("改后"))));
        QCOMPARE(c.controller->state().identity()->accountName, QStringLiteral("改后"));
    }

    void theViewModelFollowsItsSourcesAndReadsTargetsWhenRun() {
        Centre c;
        c.storage.remote->get.value = profileOf(QStringLiteral("7"));
        // 10 and 11 lie on either side of a page boundary: page 1 covers ten orders, the eleventh
        // needs page 2. The list itself stays empty throughout, so the answer comes from the page
        // number and the total, not from the number of orders loaded.
        c.orders->total = 10;
        QCOMPARE(c.scope->read(personalCentreStateProvider).ordersHasMore, false);
        c.orders->total = 11;
        c.orders->changed();
        QCOMPARE(c.scope->read(personalCentreStateProvider).ordersHasMore, true);

        // readOrders samples the state at the call.
        auto notifier = c.scope->read(personalCentreNotifierProvider);
        // No changed() follows this assignment, so a list remembered from the last signal would
        // have size 0 instead of 1.
        c.orders->current =
            LoadState<Orders>::data({Order{PayType::wechat, 1, QStringLiteral("NO1"), QStringLiteral("套餐")}});
        QCOMPARE(notifier->readOrders().value->size(), 1);
        await(notifier->refreshOrders());
        QCOMPARE(c.orders->refreshes, 1);

        // This test never asks for the real-name status, so it is still loading and has no value.
        QCOMPARE(c.scope->read(personalCentreStateProvider).realNameStatus, LoadState<RealNameStatus>::loading());
        QVERIFY(notifier->invoiceRequestsEnabled());
    }
};

MZ_TEST(PersonalCentreTest)
#include "PersonalCentreTest.moc"
