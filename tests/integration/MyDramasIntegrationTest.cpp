// The user's dramas through the real client stack against the stand-in: pages of 20 with the snapshot and cursor,
// the filters as sent, one restart on an expired snapshot and the error on a second, another account signing in
// while a page loads, and the delete preflight and delete.
#include "IntegrationSupport.h"
#include "support/TestSupport.h"

#include "StandinServer.h"
#include "StandinWorkbench.h"
#include "core/async/IdSource.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/profile/ProfileWorksModel.h"
#include "features/home/dramas/DramasRepo.h"
#include "features/home/dramas/MyDramasPagedController.h"
#include "routes/HomeRoutes.h"

#include <QSet>
#include <QTest>

using namespace mz;
using namespace mz::test;
using Json = nlohmann::ordered_json;

namespace {

const QString kProjects = QStringLiteral("/api/mobile/v2/workbench/projects");

// Signs in while it is being built, so every test starts with a session. The scope is built on top
// of that session and reads the identity from the field below.
struct DramasStack : SignedInStandin {
    std::unique_ptr<Scope> scope;
    // Read through the override's callback. A new value reaches the scope once
    // sessionIdentityProvider is invalidated, so assign first and invalidate second.
    std::optional<SessionIdentity> identity;

    explicit DramasStack(const QString& phone = StandinWorkbench::demoMobile(), Options options = Options())
        : SignedInStandin(options) {
        // The sign-in has to come first, because the identity on the next line is made from the
        // userId it sets.
        signIn(phone);
        identity = SessionIdentity{QString::number(userId), 1};
        std::vector<Override> overrides;
        overrides.push_back(apiClientProvider.overrideWithValue(api));
        overrides.push_back(clockProvider.overrideWithValue(&clock));
        // A callback is used here instead of a fixed value, so that a test can switch accounts
        // within one scope. It captures this, so the scope must not outlive the stack.
        overrides.push_back(
            sessionIdentityProvider.overrideWith([this](Ref&) -> std::optional<SessionIdentity> { return identity; }));
        overrides.push_back(myDramasControllerOverride());
        scope = std::make_unique<Scope>(overrides);
    }
    ~DramasStack() override {
        if (scope)
            scope->dispose();
    }
    std::shared_ptr<MyDramasController> dramas() { return scope->read(myDramasControllerProvider); }
    std::shared_ptr<DramasRepo> repo() { return scope->read(dramasRepoProvider); }
    int lists() { return count("GET", kProjects); }
    // The project ids in list order, or an empty list when the state holds no value, as while idle
    // or after a first load that failed.
    QList<qint64> ids() {
        QList<qint64> out;
        for (const MyDramaProject& p : dramas()->state().value.value_or(MyDramaProjects()))
            out << p.projectId;
        return out;
    }
};

} // namespace

class MyDramasIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void pagesUntilTheEnd() {
        DramasStack stack;
        auto dramas = stack.dramas();
        // Reading the controller starts no load; the first request comes with reload.
        QVERIFY(dramas->state().isIdle());
        await(dramas->reload());
        QVERIFY(dramas->state().isData());
        QCOMPARE(stack.ids().size(), 20);
        QVERIFY(dramas->hasMoreFlag() && dramas->nextCursor());
        // Each page is awaited before the next is asked for, since the next request depends on the
        // cursor the last answer brought. With pages of 20, three requests cover at most 60
        // dramas.
        await(dramas->loadMore());
        await(dramas->loadMore());
        QCOMPARE(stack.ids().size(), standinDemoDramaCount);
        const QList<qint64> all = stack.ids();
        // Equal sizes for the set and the list mean that no project appears on two pages.
        QCOMPARE(QSet<qint64>(all.begin(), all.end()).size(), standinDemoDramaCount);
        QVERIFY(!dramas->hasMoreFlag());
        // With the end reached this sends nothing, so the count below stays at three.
        await(dramas->loadMore());
        QCOMPARE(stack.lists(), 3);
        // Covers of every source: the default one carries no address.
        int withCover = 0;
        // The state is kept in a local because the loop runs over a list inside it.
        const LoadState<MyDramaProjects> shown = dramas->state();
        for (const MyDramaProject& p : shown.value.value())
            withCover += p.coverUrl.has_value() ? 1 : 0;
        QVERIFY(withCover > 0 && withCover < standinDemoDramaCount);
    }

    // The works tab names each drama's episodes: those of its current copy, as the service lists them.
    void theWorksShowTheirEpisodes() {
        DramasStack stack;
        StandinWorkbench workbench(stack.server.store());
        // The projects are put in the store before the list is asked for, so the rows shown and
        // the records they are compared with come from the same data.
        workbench.seedDemoProjectsFor(stack.userId, StandinWorkbench::demoMobile());
        await(stack.dramas()->reload());
        const MyDramaProjects works = stack.dramas()->state().value.value_or(MyDramaProjects());
        ProfileWorksModel model;
        model.setWorks(works);
        int withEpisodes = 0;
        for (int row = 0; row < works.size(); ++row) {
            const Json* project = workbench.ownedProject(stack.userId, works[row].projectId);
            QVERIFY(project);
            const Json* copy = workbench.currentCopy(*project);
            // A project without a current copy counts as zero episodes and is still expected to
            // show a text, "0集"; a copy with three episodes gives "3集".
            const int episodes = copy ? int((*copy)["scriptData"].value("episodes", Json::array()).size()) : 0;
            withEpisodes += episodes > 0 ? 1 : 0;
            QCOMPARE(model.data(model.index(row), ProfileWorksModel::episodeTextRole).toString(),
                     QStringLiteral("%1集").arg(episodes));
        }
        // Without this the test would also pass if every drama had zero episodes.
        QVERIFY(withEpisodes > 0);
    }

    void filtersAsSent() {
        DramasStack stack;
        auto dramas = stack.dramas();
        // The blanks around the keyword must not narrow the search: the names need to contain just
        // "雾港". The status sent as "active" comes back on the items as draft.
        await(dramas->reload(QStringLiteral("  雾港 "), QStringLiteral("active")));
        const auto items = dramas->state().value.value();
        QVERIFY(!items.isEmpty());
        for (const MyDramaProject& p : items) {
            QVERIFY2(p.name.contains(QStringLiteral("雾港")), qPrintable(p.name));
            QCOMPARE(p.progress.lifecycleStatus, DramaLifecycleStatus::draft);
        }
        // A status outside the three sends nothing and shows an error.
        const int before = stack.lists();
        await(dramas->reload(std::nullopt, QStringLiteral("done")));
        QVERIFY(dramas->state().isError());
        QCOMPARE(stack.lists(), before);
        // The held filters are those of the last reload: a refresh repeats them.
        await(dramas->reload(QStringLiteral("雾港"), std::nullopt));
        const int narrowed = stack.ids().size();
        await(dramas->refresh());
        QCOMPARE(stack.ids().size(), narrowed);
        // Fewer than a full page shows that the keyword was in force. Otherwise the equal sizes
        // above could simply be 20 and 20.
        QVERIFY(narrowed < 20);
    }

    // With one expiry the first request is refused and the restart lands, two requests in all.
    // With two the restart is refused as well, and the count staying at two shows there is no
    // second restart.
    void expiredSnapshot_data() {
        QTest::addColumn<int>("expiries");
        QTest::addColumn<bool>("lands");
        QTest::addColumn<int>("requests");
        QTest::newRow("one restarts once") << 1 << true << 2;
        QTest::newRow("two in a row fail") << 2 << false << 2;
    }
    void expiredSnapshot() {
        QFETCH(int, expiries);
        QFETCH(bool, lands);
        QFETCH(int, requests);
        DramasStack stack;
        auto dramas = stack.dramas();
        // Set before the reload, so that its first request already meets the expiry.
        standinExpireDramaSnapshots(stack.server, expiries);
        await(dramas->reload());
        QVERIFY(waitFor([&] { return stack.lists() == requests; }));
        if (lands) {
            QVERIFY(waitFor([&] { return dramas->state().isData(); }));
            QCOMPARE(stack.ids().size(), 20);
        } else {
            QVERIFY(waitFor([&] { return dramas->state().isError(); }));
            QCOMPARE(dramas->state().message, QStringLiteral("操作未完成，请稍后重试"));
            // Nothing had loaded before, so the error comes without an older list to show.
            QVERIFY(!dramas->state().value);
        }
    }

    // Two reloads in a row: the first one's page, answered last, is dropped; only the second one's lands.
    void onlyTheNewestReloadLands() {
        SignedInStandin::Options options;
        // Delayed answers now wait for serverClock, so the test itself decides which of the two
        // replies arrives last.
        options.manualServerTimers = true;
        DramasStack stack(StandinWorkbench::demoMobile(), options);
        StandinFault slow;
        slow.delay = std::chrono::seconds(1);
        // The delay is used up by one request. The first reload takes it, and the second is
        // answered at once.
        stack.server.faults().push("GET", kProjects, slow);
        auto dramas = stack.dramas();
        int landed = 0;
        QObject::connect(dramas.get(), &MyDramasController::stateChanged, dramas.get(),
                         [&]() { landed += dramas->state().isData() ? 1 : 0; });
        // Neither reload is awaited here, so both are under way together and the second replaces
        // the first.
        auto first = dramas->reload(QStringLiteral("雾港"), std::nullopt);
        auto second = dramas->reload();
        await(std::move(second));
        QCOMPARE(landed, 1);
        QCOMPARE(stack.ids().size(), 20);
        // Releases the first reload's answer. Awaiting that reload before this step would not end,
        // because its reply is held until the clock moves.
        stack.serverClock.advance(std::chrono::seconds(1));
        await(std::move(first));
        // Both requests reached the service, so the first page was dropped on arrival and not left
        // unsent. The landed count staying at 1 shows that it was not published even briefly.
        QCOMPARE(stack.lists(), 2);
        QCOMPARE(landed, 1);
        QCOMPARE(stack.ids().size(), 20);
        // The held filters are the second reload's: a refresh asks without a keyword.
        await(dramas->refresh());
        QVERIFY(
            !stack.server.requestLog().matching("GET", kProjects).last().query.hasQueryItem(QStringLiteral("keyword")));
    }

    void anotherAccountWhileLoading() {
        DramasStack stack;
        auto dramas = stack.dramas();
        // Records the size of each list published as data, so a page of the former account would
        // show up even if it were replaced right away.
        QList<int> publishedSizes;
        QObject::connect(dramas.get(), &MyDramasController::stateChanged, dramas.get(), [&]() {
            if (dramas->state().isData())
                publishedSizes << static_cast<int>(dramas->state().value->size());
        });
        auto first = dramas->reload();
        // Another account signs in before the demo account's page arrives: that page is dropped, and the list
        // reloads for the new account.
        stack.signInDirectly(QStringLiteral("13900000620"), QStringLiteral("新用户"));
        stack.identity = SessionIdentity{QString::number(stack.userId), 2};
        // The callback now returns the new identity. The controller must be idle straight after
        // this, before any answer has arrived.
        stack.scope->invalidate(sessionIdentityProvider);
        QVERIFY(dramas->state().isIdle());
        await(std::move(first));
        QVERIFY(waitFor([&] { return dramas->state().isData(); }));
        // One publication of an empty list: the new account has no dramas. If the demo account's
        // page had got through, its size would stand here too.
        QCOMPARE(publishedSizes, QList<int>{0});
    }

    void deleteFlow() {
        DramasStack stack;
        auto dramas = stack.dramas();
        await(dramas->reload());
        await(dramas->loadMore());
        await(dramas->loadMore());
        auto repo = stack.repo();
        int normal = 0;
        int pending = 0;
        int refused = 0;
        qint64 victim = 0;
        qint64 version = 0;
        // Every project is asked for its preflight and sorted into refused, pending or normal. The
        // last normal one becomes the victim, with the version from its own preflight, since a
        // delete has to name the version it was decided on.
        for (qint64 id : stack.ids()) {
            const Result<ProjectDeletePreflight> p = await(repo->deletePreflight(id));
            QVERIFY(p.isSuccess());
            if (!p.value().deletable) {
                ++refused;
                continue;
            }
            if (p.value().confirmationType == QLatin1String("pending_publication"))
                ++pending;
            else {
                ++normal;
                victim = id;
                version = p.value().projectVersion;
            }
        }
        QCOMPARE(refused, 1);
        QCOMPARE(pending, 1);
        // All but two: the one refused and the one with a pending publication.
        QCOMPARE(normal, standinDemoDramaCount - 2);
        // A version the project does not have is turned down as a business failure and deletes
        // nothing, which is why the same project can still be deleted with the right version next.
        const Result<ProjectDeletion> stale = await(repo->deleteProject(generateUuidV4(), version + 1, victim));
        QVERIFY(stale.isFailure());
        QCOMPARE(stale.failure().kind(), AppFailureKind::business);
        const Result<ProjectDeletion> done = await(repo->deleteProject(generateUuidV4(), version, victim));
        QVERIFY(done.isSuccess());
        QCOMPARE(done.value(), (ProjectDeletion{victim, true}));
        // The repository and the controller are separate, so the deleted card is taken out of the
        // held list here. The reload below then shows that the service no longer lists it either.
        dramas->removeProject(victim);
        QVERIFY(!stack.ids().contains(victim));
        // A reload goes back to the first page, so the two further pages have to be loaded again
        // before the total can be compared.
        await(dramas->reload());
        await(dramas->loadMore());
        await(dramas->loadMore());
        QCOMPARE(stack.ids().size(), standinDemoDramaCount - 1);
        QVERIFY(!stack.ids().contains(victim));
        // Arguments are checked before any request.
        const Result<ProjectDeletePreflight> bad = await(repo->deletePreflight(0));
        QCOMPARE(bad.failure().kind(), AppFailureKind::validation);
    }
};

MZ_TEST(MyDramasIntegrationTest)
#include "MyDramasIntegrationTest.moc"
