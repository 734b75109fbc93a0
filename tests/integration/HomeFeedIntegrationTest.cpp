// The home feed through the real client stack against the stand-in: the first load with the cards or the banners
// refused, and the retry, which shows what it keeps at once, is ignored while it runs, keeps the banners shown when
// the banners are refused again and takes the cards from the shared first page.
#include "IntegrationSupport.h"
#include "support/TestSupport.h"

#include "StandinServer.h"
#include "core/async/ManualUiDispatcher.h"
#include "core/network/NetworkProviders.h"
#include "core/scope/PlatformProviders.h"
#include "features/home/controller/HomeFeedController.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace mz;
using namespace mz::test;

namespace {

const QString kFeedCards = QStringLiteral("/api/mobile/inspirations");
const QString kFeedBanners = QStringLiteral("/api/mobile/banners");

struct HomeFeedStack : SignedInStandin {
    ManualUiDispatcher dispatcher;
    std::unique_ptr<Scope> scope;

    HomeFeedStack() {
        signIn(QStringLiteral("13800000621"));
        std::vector<Override> overrides;
        overrides.push_back(apiClientProvider.overrideWithValue(api));
        overrides.push_back(clockProvider.overrideWithValue(&clock));
        overrides.push_back(uiDispatcherProvider.overrideWithValue(static_cast<UiDispatcher*>(&dispatcher)));
        scope = std::make_unique<Scope>(overrides);
    }
    ~HomeFeedStack() override {
        if (scope)
            scope->dispose();
    }
    // The route answers its next request with a refusing envelope.
    void refuse(const QString& path) {
        StandinFault fault;
        fault.jsonBody = QByteArrayLiteral(R"({"code":40010,"message":"暂不可用","data":null,"timestamp":null})");
        server.faults().push("GET", path, fault);
    }
    std::shared_ptr<HomeFeedController> feed() { return scope->read(homeFeedControllerProvider); }
    // Builds the feed and lets its first load run to its end.
    std::shared_ptr<HomeFeedController> loaded() {
        auto controller = feed();
        if (controller->state()->kind != HomeFeedKind::loading)
            return controller;
        dispatcher.runPosted();
        waitFor([&] { return controller->state()->kind != HomeFeedKind::loading; });
        return controller;
    }
};

} // namespace

class HomeFeedIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void firstLoad_data() {
        QTest::addColumn<bool>("cardsRefused");
        QTest::addColumn<bool>("bannersRefused");
        QTest::newRow("both load") << false << false;
        QTest::newRow("banners refused") << false << true;
        QTest::newRow("cards refused") << true << false;
        QTest::newRow("both refused") << true << true;
    }
    void firstLoad() {
        QFETCH(bool, cardsRefused);
        QFETCH(bool, bannersRefused);
        HomeFeedStack stack;
        if (cardsRefused)
            stack.refuse(kFeedCards);
        if (bannersRefused)
            stack.refuse(kFeedBanners);
        auto feed = stack.feed();
        // Nothing is asked before the build has published the loading state.
        QCOMPARE(feed->state()->kind, HomeFeedKind::loading);
        QCOMPARE(stack.count("GET", kFeedCards) + stack.count("GET", kFeedBanners), 0);
        feed = stack.loaded();
        const HomeFeedStatePtr state = feed->state();
        QCOMPARE(state->kind, cardsRefused ? HomeFeedKind::failed : HomeFeedKind::ready);
        QCOMPARE(state->cards.size(), cardsRefused ? 0 : 12);
        QCOMPARE(state->failureMessage.has_value(), cardsRefused);
        QCOMPARE(state->banners.isEmpty(), bannersRefused);
        QCOMPARE(state->bannerFailureMessage.has_value(), bannersRefused);
        // The screens get the user-facing text, never the service's own words.
        if (bannersRefused)
            QVERIFY(!state->bannerFailureMessage->contains(QStringLiteral("暂不可用")));
        QCOMPARE(stack.count("GET", kFeedCards), 1);
        QCOMPARE(stack.count("GET", kFeedBanners), 1);
    }

    // A retry in the failed state shows the kept cards and banners at once (no failure view), a second retry while
    // it runs sends nothing, and banners refused on the retry leave the earlier ones shown.
    void theRetryKeepsWhatIsShown() {
        HomeFeedStack stack;
        stack.refuse(kFeedCards);
        auto feed = stack.loaded();
        QCOMPARE(feed->state()->kind, HomeFeedKind::failed);
        const HomeBanners shown = feed->state()->banners;
        QVERIFY(!shown.isEmpty());

        stack.refuse(kFeedBanners);
        auto first = feed->refresh();
        QCOMPARE(feed->state()->kind, HomeFeedKind::refreshing);
        QCOMPARE(feed->state()->banners, shown);
        auto second = feed->refresh();
        await(std::move(second));
        await(std::move(first));
        QCOMPARE(stack.count("GET", kFeedCards), 2);
        QCOMPARE(stack.count("GET", kFeedBanners), 2);
        const HomeFeedStatePtr state = feed->state();
        QCOMPARE(state->kind, HomeFeedKind::ready);
        QCOMPARE(state->cards.size(), 12);
        // The same banner objects: the carousel does not restart for them.
        QCOMPARE(state->banners, shown);
        QVERIFY(state->bannerFailureMessage.has_value());

        // A later retry asks for a new first page too (a kept one may have expired); the banners are new.
        const HomeFeedStatePtr before = feed->state();
        await(feed->refresh());
        QCOMPARE(stack.count("GET", kFeedCards), 3);
        QCOMPARE(stack.count("GET", kFeedBanners), 3);
        QCOMPARE(feed->state()->cards, before->cards);
        QCOMPARE(feed->state()->banners.size(), shown.size());
        QVERIFY(feed->state()->banners.first() != shown.first());
        QVERIFY(!feed->state()->bannerFailureMessage);
    }
};

MZ_TEST(HomeFeedIntegrationTest)
#include "HomeFeedIntegrationTest.moc"
