// The inspiration data, the paged gallery and the fork coordinator through the real client stack against the
// stand-in, counting the requests that reach it: the shared first page (one request for concurrent callers, none
// after a success, a new one after a failure), page 1 cut to its size, arguments refused before any request, the
// official and the user work of one id kept apart in detail, play tokens and forks, and one fork per press.
#include "IntegrationSupport.h"
#include "support/TestSupport.h"

#include "StandinServer.h"
#include "core/async/ManualUiDispatcher.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/home/controller/InspirationForkCoordinator.h"
#include "features/home/controller/InspirationsPagedController.h"
#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationRemoteDataSource.h"
#include "features/home/data/InspirationRepository.h"
#include "routes/InspirationRoutes.h"

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

const QString kInspirations = QStringLiteral("/api/mobile/inspirations");

struct InspirationStack : SignedInStandin {
    std::unique_ptr<Scope> scope;
    std::optional<SessionIdentity> identity;
    std::function<QString()> keys;
    QStringList issuedKeys;

    // `shippedGallery`: the script step's gallery comes from the app's own factory.
    explicit InspirationStack(bool shippedGallery = false) : SignedInStandin(heldAnswers()) {
        signIn(QStringLiteral("13800000611"));
        identity = SessionIdentity{QString::number(userId), 1};
        std::vector<Override> overrides;
        overrides.push_back(apiClientProvider.overrideWithValue(api));
        overrides.push_back(clockProvider.overrideWithValue(&clock));
        overrides.push_back(
            sessionIdentityProvider.overrideWith([this](Ref&) -> std::optional<SessionIdentity> { return identity; }));
        overrides.push_back(inspirationForkIdempotencyKeyProvider.overrideWithValue(std::function<QString()>([this]() {
            issuedKeys << QStringLiteral("key-%1").arg(issuedKeys.size() + 1);
            return issuedKeys.last();
        })));
        if (shippedGallery)
            overrides.push_back(inspirationsPageControllerProvider.overrideWith(
                [](Ref& ref) { return makeInspirationsPageController(ref); }));
        scope = std::make_unique<Scope>(overrides);
    }
    ~InspirationStack() override {
        if (scope)
            scope->dispose();
    }
    // A delayed answer waits for `serverClock`, so what happens while it is held comes before it lands.
    static Options heldAnswers() {
        Options options;
        options.manualServerTimers = true;
        return options;
    }
    std::shared_ptr<InspirationRepository> repository() { return scope->read(inspirationRepositoryProvider); }
    int lists() { return count("GET", kInspirations); }
};

} // namespace

class InspirationDataIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void sharedFirstPage() {
        InspirationStack stack;
        auto repository = stack.repository();
        auto first = repository->fetchInspirationsPage(12);
        auto second = repository->fetchInspirationsPage(20);
        const Result<InspirationPage> twelve = await(std::move(first));
        const Result<InspirationPage> twenty = await(std::move(second));
        QCOMPARE(stack.lists(), 1);
        QVERIFY(twelve.isSuccess() && twenty.isSuccess());
        // The 12 are the first of the same reply and snapshot.
        QCOMPARE(twelve.value().items.size(), 12);
        QVERIFY(twelve.value().hasMore);
        QCOMPARE(twelve.value().items, twenty.value().items.mid(0, 12));
        QCOMPARE(twelve.value().querySnapshotId, twenty.value().querySnapshotId);
        QCOMPARE(twenty.value().items.size(), 20);
        // The stand-in was asked for 20 whatever the page size.
        QCOMPARE(stack.server.requestLog().matching("GET", kInspirations)[0].query.queryItemValue("limit"),
                 QStringLiteral("20"));
        // Once that request has ended, a first-page call asks for a new snapshot.
        const Result<InspirationPage> third = await(repository->fetchInspirationsPage(12));
        QVERIFY(third.isSuccess());
        QCOMPARE(stack.lists(), 2);
        QVERIFY(third.value().querySnapshotId != twenty.value().querySnapshotId);

        // The next page continues the snapshot and keeps all it gets.
        const Result<InspirationPage> next =
            await(repository->fetchInspirationsPage(12, 2, twenty.value().nextCursor, twenty.value().querySnapshotId));
        QVERIFY(next.isSuccess());
        QCOMPARE(next.value().items.size(), 20);
        QCOMPARE(stack.lists(), 3);
    }

    void failedFirstPageIsAskedAgain() {
        InspirationStack stack;
        StandinFault fault;
        fault.status = 500;
        stack.server.faults().push("GET", kInspirations, fault, 4);
        auto repository = stack.repository();
        const Result<InspirationPage> failed = await(repository->fetchInspirationsPage(12));
        QVERIFY(failed.isFailure());
        const int afterFailure = stack.lists();
        QVERIFY(afterFailure >= 1);
        stack.server.faults().clear();
        const Result<InspirationPage> again = await(repository->fetchInspirationsPage(12));
        QVERIFY(again.isSuccess());
        QCOMPARE(stack.lists(), afterFailure + 1);
    }

    void badArgumentsSendNothing_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<QString>("message");
        QTest::newRow("page 0") << 0 << 12 << ""
                                << ""
                                << "Inspiration pagination must be positive";
        QTest::newRow("size 0") << 1 << 0 << ""
                                << ""
                                << "Inspiration pagination must be positive";
        QTest::newRow("cursor alone") << 2 << 12 << "20"
                                      << ""
                                      << "Inspiration snapshot and cursor must be provided together";
        QTest::newRow("snapshot alone") << 2 << 12 << ""
                                        << "snap-1"
                                        << "Inspiration snapshot and cursor must be provided together";
    }
    void badArgumentsSendNothing() {
        QFETCH(int, page);
        QFETCH(int, pageSize);
        QFETCH(QString, cursor);
        QFETCH(QString, snapshot);
        QFETCH(QString, message);
        InspirationStack stack;
        auto source = stack.scope->read(inspirationRemoteDataSourceProvider);
        auto request =
            source->fetchInspirations(page, pageSize, cursor.isEmpty() ? std::nullopt : std::optional(cursor),
                                      snapshot.isEmpty() ? std::nullopt : std::optional(snapshot));
        QString seen;
        try {
            await(std::move(request));
        } catch (const ValidationFailure& failure) {
            seen = failure.message();
        }
        QCOMPARE(seen, message);
        QCOMPARE(stack.lists(), 0);
    }

    void forkArgumentsSendNothing_data() {
        QTest::addColumn<QString>("workKey");
        QTest::addColumn<QString>("idempotencyKey");
        QTest::addColumn<QString>("message");
        QTest::newRow("leading zero") << "user:07"
                                      << "k"
                                      << "Inspiration id must be a positive integer";
        QTest::newRow("plus") << "user:+7"
                              << "k"
                              << "Inspiration id must be a positive integer";
        QTest::newRow("zero") << "user:0"
                              << "k"
                              << "Inspiration id must be a positive integer";
        QTest::newRow("letters") << "user:x"
                                 << "k"
                                 << "Inspiration id must be a positive integer";
        QTest::newRow("blank key") << "user:7"
                                   << "   "
                                   << "Inspiration fork idempotency key is required";
    }
    void forkArgumentsSendNothing() {
        QFETCH(QString, workKey);
        QFETCH(QString, idempotencyKey);
        QFETCH(QString, message);
        InspirationStack stack;
        const Result<ForkedProject> result = await(stack.repository()->forkInspiration(workKey, idempotencyKey));
        QVERIFY(result.isFailure());
        QCOMPARE(result.failure().message(), message);
        for (const StandinRequest& request : stack.server.requestLog().entries())
            QVERIFY2(!request.path.endsWith(QLatin1String("/fork")), qPrintable(request.path));
    }

    // An official and a user work of one id are two works: each detail, play token and fork goes to its family.
    void twoWorksOfOneId() {
        InspirationStack stack;
        auto repository = stack.repository();
        const qint64 id = standinSharedInspirationId;
        const Result<InspirationWork> official =
            await(repository->getWorkDetail(InspirationWorkRef{InspirationSource::official, id}));
        const Result<InspirationWork> user =
            await(repository->getWorkDetail(InspirationWorkRef{InspirationSource::userPublish, id}));
        QVERIFY(official.isSuccess() && user.isSuccess());
        QCOMPARE(official.value().key, user.value().key);
        QVERIFY(official.value().title != user.value().title);
        QCOMPARE(stack.count("GET", kInspirations + QStringLiteral("/official/7")), 1);
        QCOMPARE(stack.count("GET", kInspirations + QStringLiteral("/7")), 1);

        const qint64 officialEpisode = official.value().episodes[0].id;
        const qint64 userEpisode = user.value().episodes[0].id;
        QVERIFY(officialEpisode != userEpisode);
        const Result<InspirationPlayToken> officialToken =
            await(repository->issuePlayToken(official.value().workRef, officialEpisode));
        const Result<InspirationPlayToken> userToken =
            await(repository->issuePlayToken(user.value().workRef, userEpisode));
        QVERIFY(officialToken.isSuccess() && userToken.isSuccess());
        QVERIFY(officialToken.value().url.contains(QStringLiteral("official-7")));
        QVERIFY(userToken.value().url.contains(QStringLiteral("user-7")));
        QCOMPARE(stack.count("POST",
                             kInspirations + QStringLiteral("/official/7/episodes/%1/play-token").arg(officialEpisode)),
                 1);
        QCOMPARE(stack.count("POST", kInspirations + QStringLiteral("/7/episodes/%1/play-token").arg(userEpisode)), 1);

        // Both forks run side by side, each pending under its own key, on its own path.
        auto coordinator = stack.scope->read(inspirationForkStateProvider);
        const InspirationForkBeginResult officialFork = coordinator->begin(QStringLiteral("official:7"));
        const InspirationForkBeginResult userFork = coordinator->begin(QStringLiteral("user:7"));
        QVERIFY(officialFork.started && userFork.started);
        QCOMPARE(coordinator->pendingKeys(), (QSet<QString>{QStringLiteral("official:7"), QStringLiteral("user:7")}));
        const InspirationForkOutcome a = awaitFuture(officialFork.outcome);
        const InspirationForkOutcome b = awaitFuture(userFork.outcome);
        QVERIFY(std::holds_alternative<ForkedProject>(a) && std::holds_alternative<ForkedProject>(b));
        QVERIFY(std::get<ForkedProject>(a).id != std::get<ForkedProject>(b).id);
        QCOMPARE(stack.count("POST", kInspirations + QStringLiteral("/official/7/fork")), 1);
        QCOMPARE(stack.count("POST", kInspirations + QStringLiteral("/7/fork")), 1);
        QVERIFY(coordinator->pendingKeys().isEmpty());
    }

    void twoPressesSendOneFork() {
        InspirationStack stack;
        auto coordinator = stack.scope->read(inspirationForkStateProvider);
        const InspirationForkBeginResult first = coordinator->begin(QStringLiteral("user:16"));
        const InspirationForkBeginResult second = coordinator->begin(QStringLiteral(" user:16 "));
        QVERIFY(first.started);
        QVERIFY(!second.started);
        QVERIFY(first.outcome == second.outcome);
        const InspirationForkOutcome outcome = awaitFuture(first.outcome);
        QVERIFY(std::holds_alternative<ForkedProject>(outcome));
        QCOMPARE(stack.count("POST", kInspirations + QStringLiteral("/16/fork")), 1);
        // A later press is a new fork with a new key (the stand-in makes another project).
        const InspirationForkBeginResult again = coordinator->begin(QStringLiteral("user:16"));
        QVERIFY(again.started);
        const InspirationForkOutcome later = awaitFuture(again.outcome);
        QVERIFY(std::get<ForkedProject>(later).id != std::get<ForkedProject>(outcome).id);
        QCOMPARE(stack.issuedKeys, (QStringList{QStringLiteral("key-1"), QStringLiteral("key-2")}));
        const QList<StandinRequest> forks = stack.server.requestLog().matching("POST", kInspirations + "/16/fork");
        QCOMPARE(forks[1].header("X-Idempotency-Key"), QByteArray("key-2"));
    }

    void blankKeyOrNoIdentityIsCancelled() {
        InspirationStack stack;
        auto coordinator = stack.scope->read(inspirationForkStateProvider);
        const InspirationForkBeginResult blank = coordinator->begin(QStringLiteral("  "));
        QVERIFY(!blank.started);
        QVERIFY(std::holds_alternative<InspirationForkCancelled>(awaitFuture(blank.outcome)));
        stack.identity.reset();
        stack.scope->invalidate(sessionIdentityProvider);
        const InspirationForkBeginResult signedOut = coordinator->begin(QStringLiteral("user:16"));
        QVERIFY(!signedOut.started);
        QVERIFY(std::holds_alternative<InspirationForkCancelled>(awaitFuture(signedOut.outcome)));
        QCOMPARE(stack.count("POST", kInspirations + QStringLiteral("/16/fork")), 0);
    }

    void identityChangeCancelsPendingForks() {
        InspirationStack stack;
        StandinFault slow;
        slow.delay = std::chrono::milliseconds(300);
        stack.server.faults().push("POST", kInspirations + QStringLiteral("/16/fork"), slow);
        auto coordinator = stack.scope->read(inspirationForkStateProvider);
        const InspirationForkBeginResult begun = coordinator->begin(QStringLiteral("user:16"));
        QVERIFY(begun.started);
        QCOMPARE(coordinator->pendingKeys().size(), 1);
        coordinator->identityChanged(SessionIdentity{QStringLiteral("someone-else"), 2});
        QVERIFY(coordinator->pendingKeys().isEmpty());
        QVERIFY(std::holds_alternative<InspirationForkCancelled>(awaitFuture(begun.outcome)));
    }

    // The script step's gallery: the first page shares the repository's request, a next page continues the
    // snapshot, and a refresh while a next page runs drops it.
    void pagedGallery() {
        InspirationStack stack;
        auto controller = std::static_pointer_cast<InspirationsPagedController>(makeGallery(stack));
        QVERIFY(waitFor([&] { return !controller->state().isLoading; }));
        QCOMPARE(controller->state().items.size(), 20);
        QCOMPARE(controller->state().page, 2);
        QCOMPARE(stack.lists(), 1);
        await(controller->loadNextPage());
        QCOMPARE(controller->state().items.size(), 40);
        QCOMPARE(stack.lists(), 2);
        // The last page: 5 more, none after.
        StandinFault slow;
        slow.delay = std::chrono::milliseconds(200);
        stack.server.faults().push("GET", kInspirations, slow);
        auto nextPage = controller->loadNextPage();
        QVERIFY(controller->state().isLoadingMore);
        // A refresh meanwhile: a new first page (a new snapshot) wins over the late next page.
        await(controller->refresh());
        QVERIFY(waitFor([&] { return stack.server.heldAnswers() == 1; }));
        stack.serverClock.advance(std::chrono::milliseconds(200));
        await(std::move(nextPage));
        QCOMPARE(controller->state().items.size(), 20);
        QVERIFY(!controller->state().isLoadingMore);
        QCOMPARE(stack.lists(), 4);
        // The port's view of it keeps each work's key text.
        QCOMPARE(controller->items().first().workKey.key, controller->state().items.first().workRef.toString());
    }

    // A failed next page keeps the items, page, snapshot and cursor and shows its own retry below the items, which
    // then continues where it failed.
    void aFailedNextPageKeepsThePage() {
        InspirationStack stack;
        auto controller = std::static_pointer_cast<InspirationsPagedController>(makeGallery(stack));
        QVERIFY(waitFor([&] { return !controller->state().isLoading; }));
        QVERIFY(controller->state().nextCursor && controller->state().querySnapshotId);
        const InspirationsPageState before = controller->state();
        StandinFault down;
        down.status = 500;
        stack.server.faults().push("GET", kInspirations, down, 4);
        await(controller->loadNextPage());
        QVERIFY(stack.lists() > 1);
        QCOMPARE(controller->state().items, before.items);
        QCOMPARE(controller->state().page, 2);
        QCOMPARE(controller->state().nextCursor, before.nextCursor);
        QCOMPARE(controller->state().querySnapshotId, before.querySnapshotId);
        QVERIFY(controller->state().hasMore);
        QVERIFY(!controller->state().isLoadingMore);
        QVERIFY(!controller->loadError());
        QCOMPARE(controller->loadMoreError(), std::optional<QString>(QStringLiteral("发生异常，请稍后重试")));
        stack.server.faults().clear();
        await(controller->loadNextPage());
        QCOMPARE(controller->state().items.size(), 40);
        QCOMPARE(controller->state().page, 3);
        QVERIFY(!controller->loadMoreError());
    }

    // The next page is asked for only when the first has landed and the reply gave both a snapshot and a cursor:
    // while the first page loads, or after a reply that says more exist without a cursor, nothing is sent.
    void loadMoreNeedsALandedPageWithACursor() {
        InspirationStack stack;
        Json reply = Json::object();
        reply["code"] = 0;
        reply["message"] = "ok";
        reply["data"] = Json::object();
        reply["data"]["list"] = Json::array();
        reply["data"]["hasMore"] = true;
        reply["data"]["nextCursor"] = nullptr;
        reply["data"]["querySnapshotId"] = "snap-no-cursor";
        stack.replaceNextBody("GET", kInspirations, reply);
        auto controller = std::static_pointer_cast<InspirationsPagedController>(makeGallery(stack));
        QVERIFY(controller->state().isLoading);
        await(controller->loadNextPage());
        QVERIFY(!controller->state().isLoadingMore);
        QVERIFY(waitFor([&] { return !controller->state().isLoading; }));
        QVERIFY(controller->state().hasMore);
        QVERIFY(!controller->state().nextCursor);
        await(controller->loadNextPage());
        controller->loadMore();
        processEvents();
        QCOMPARE(stack.lists(), 1);
        QCOMPARE(controller->state().page, 2);
    }

    // Another signed-in identity gets a gallery of its own: the old controller is disposed and drops its late
    // page, the new one loads its first page (the shared one, so without a request).
    void anIdentityChangeMakesANewGallery() {
        InspirationStack stack;
        auto first = std::static_pointer_cast<InspirationsPagedController>(makeGallery(stack));
        QVERIFY(waitFor([&] { return !first->state().isLoading; }));
        StandinFault slow;
        slow.delay = std::chrono::milliseconds(200);
        stack.server.faults().push("GET", kInspirations, slow);
        auto late = first->loadNextPage();
        QVERIFY(first->state().isLoadingMore);
        stack.identity = SessionIdentity{QStringLiteral("someone-else"), 2};
        stack.scope->invalidate(sessionIdentityProvider);
        auto second = std::static_pointer_cast<InspirationsPagedController>(makeGallery(stack));
        QVERIFY(second != first);
        QVERIFY(first->isDisposed());
        QVERIFY(waitFor([&] { return stack.server.heldAnswers() == 1; }));
        stack.serverClock.advance(std::chrono::milliseconds(200));
        await(std::move(late));
        QCOMPARE(first->state().items.size(), 20);
        QVERIFY(waitFor([&] { return !second->state().isLoading; }));
        QCOMPARE(second->state().items.size(), 20);
        QCOMPARE(second->state().page, 2);
        // The new account's gallery asks its own first page.
        QCOMPARE(stack.lists(), 3);
    }

    // The gallery the app hands to the script step outlives its first load even when nothing watches it yet,
    // and is released once that load has landed and still nothing watches it.
    void theFirstLoadKeepsTheGalleryAlive() {
        InspirationStack stack(true);
        auto port = stack.scope->read(inspirationsPageControllerProvider);
        auto controller = std::static_pointer_cast<InspirationsPagedController>(port);
        QVERIFY(controller);
        // The page landed: a disposed controller would have dropped it.
        QVERIFY(waitFor([&] { return !controller->state().isLoading; }));
        QCOMPARE(controller->state().items.size(), 20);
        QCOMPARE(stack.lists(), 1);
        QVERIFY(waitFor([&] { return controller->isDisposed(); }));
        QVERIFY(!stack.scope->exists(inspirationsPageControllerProvider));
    }

private:
    template <class T> static T awaitFuture(const SharedFuture<T>& future) {
        auto task = [](SharedFuture<T> f) -> QCoro::Task<T> { co_return co_await f; }(future);
        return await(std::move(task));
    }
    static std::shared_ptr<InspirationsPageController> makeGallery(InspirationStack& stack) {
        return stack.scope->read(inspirationsPageControllerProviderForTest());
    }
    static const Provider<std::shared_ptr<InspirationsPageController>>& inspirationsPageControllerProviderForTest() {
        static const Provider<std::shared_ptr<InspirationsPageController>> provider{
            "testInspirationsPageController", [](Ref& ref) { return makeInspirationsPageController(ref); }};
        return provider;
    }
};

MZ_TEST(InspirationDataIntegrationTest)
#include "InspirationDataIntegrationTest.moc"
