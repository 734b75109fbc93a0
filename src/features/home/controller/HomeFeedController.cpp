/*
 * Loads the home's inspiration cards and banners together and publishes them as one replaceable
 * state. The provider builds the controller and posts the first load; refresh starts later ones,
 * and both go through the static run, which refers to the controller only by QPointer. Each run
 * takes a ticket from the load counter and checks it after its waits, so a late answer cannot
 * overwrite a newer load or reach a disposed controller. The cards decide whether the feed is
 * ready or failed, while a failure Result for the banners only adds its own message.
 */
#include "features/home/controller/HomeFeedController.h"

#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationRepository.h"

#include "core/async/Detached.h"
#include "core/async/UiDispatcher.h"
#include "core/scope/PlatformProviders.h"

namespace mz {

HomeInspirationSource::HomeInspirationSource(std::shared_ptr<InspirationRepository> repository)
    : m_repository(std::move(repository)) {}

HomeInspirationSource::~HomeInspirationSource() = default;

QCoro::Task<Result<HomeInspirationCardPage>> HomeInspirationSource::homeInspirationCards() {
    auto repository = m_repository;
    auto request = repository->fetchInspirationsPage(HomeFeedController::cardCount, 1, std::nullopt, std::nullopt);
    Result<InspirationPage> page = co_await std::move(request);
    if (page.isFailure())
        co_return Result<HomeInspirationCardPage>(page.failure());
    HomeInspirationCardPage out;
    // Only the reference, title and cover are carried over; the order and the paging values stay
    // the repository's.
    for (const InspirationWork& work : page.value().items)
        out.cards.append(HomeInspirationCard{work.workRef, work.title, work.coverUrl});
    out.hasMore = page.value().hasMore;
    out.page = page.value().page;
    co_return out;
}

QCoro::Task<Result<InspirationWork>> HomeInspirationSource::workDetail(InspirationWorkRef workRef) {
    auto repository = m_repository;
    auto request = repository->getWorkDetail(workRef);
    co_return co_await std::move(request);
}

HomeFeedController::HomeFeedController(std::shared_ptr<HomeInspirationSource> cards,
                                       std::shared_ptr<HomeBannerRepository> banners, QObject* parent)
    : QObject(parent), m_cards(std::move(cards)), m_banners(std::move(banners)),
      m_state(std::make_shared<HomeFeedState>()) {}

HomeFeedController::~HomeFeedController() = default;

void HomeFeedController::publish(HomeFeedState state) {
    // The pointer is replaced before the signal, so a slot that calls state() sees the new state;
    // holders of the old pointer keep an unchanged one.
    m_state = std::make_shared<const HomeFeedState>(std::move(state));
    emit stateChanged();
}

void HomeFeedController::scheduleLoad(UiDispatcher& dispatcher) {
    QPointer<HomeFeedController> self(this);
    dispatcher.post([self]() {
        // Checked when the post runs, since the controller may have been destroyed or disposed
        // between posting and running.
        if (self && !self->m_disposed)
            runDetached(QStringLiteral("home_feed.load"), run(self, false));
    });
}

QCoro::Task<> HomeFeedController::refresh() {
    // A refused refresh still returns a task to await: run with a null pointer finishes at once.
    // The initial loading state counts as busy, so a refresh before the first load has run is
    // refused too.
    if (m_disposed || m_state->kind == HomeFeedKind::loading || m_state->kind == HomeFeedKind::refreshing)
        return run(QPointer<HomeFeedController>(), true);
    return run(QPointer<HomeFeedController>(this), true);
}

void HomeFeedController::dispose() {
    m_disposed = true;
}

QCoro::Task<> HomeFeedController::run(QPointer<HomeFeedController> self, bool refreshing) {
    if (!self || self->m_disposed)
        co_return;
    // With two overlapping loads holding tickets 1 and 2, the answer to 1 finds the counter at 2
    // and is dropped.
    const int ticket = ++self->m_loadCounter;
    const HomeFeedStatePtr previous = self->m_state;
    if (refreshing) {
        // The failure messages are left out, so an earlier error disappears while the retry runs.
        HomeFeedState busy;
        busy.kind = HomeFeedKind::refreshing;
        busy.cards = previous->cards;
        busy.hasMore = previous->hasMore;
        busy.page = previous->page;
        busy.banners = previous->banners;
        self->publish(std::move(busy));
    }
    auto cardsSource = self->m_cards;
    auto bannerSource = self->m_banners;
    try {
        // Both tasks are created before the first wait; QCoro starts a task when it is called, so
        // the two requests overlap.
        auto cardsRequest = cardsSource->homeInspirationCards();
        auto bannersRequest = bannerSource->fetchBanners();
        Result<HomeInspirationCardPage> cards = co_await std::move(cardsRequest);
        Result<HomeBanners> banners = co_await std::move(bannersRequest);
        if (!self || self->m_disposed || self->m_loadCounter != ticket)
            co_return;
        HomeFeedState next;
        if (banners.isSuccess()) {
            next.banners = banners.value();
        } else {
            // A refresh that loses only the banners ends as ready, with new cards, the old banners
            // and a banner message.
            next.bannerFailureMessage = banners.failure().userMessage();
            if (refreshing)
                next.banners = previous->banners;
        }
        if (cards.isSuccess()) {
            next.kind = HomeFeedKind::ready;
            next.cards = cards.value().cards;
            next.hasMore = cards.value().hasMore;
            next.page = cards.value().page;
        } else {
            next.kind = HomeFeedKind::failed;
            next.failureMessage = cards.failure().userMessage();
            if (refreshing) {
                next.cards = previous->cards;
                next.hasMore = previous->hasMore;
                next.page = previous->page;
            }
        }
        self->publish(std::move(next));
    } catch (...) {
        if (!self || self->m_disposed || self->m_loadCounter != ticket)
            co_return;
        // An exception, unlike a failure Result, fails the whole feed, even when the cards had
        // already arrived.
        HomeFeedState failed;
        failed.kind = HomeFeedKind::failed;
        failed.failureMessage = unexpectedFailureMessage;
        if (refreshing) {
            failed.cards = previous->cards;
            failed.banners = previous->banners;
        }
        self->publish(std::move(failed));
    }
}

const Provider<std::shared_ptr<HomeInspirationSource>> homeInspirationSourceProvider{
    "homeInspirationSourceProvider",
    [](Ref& ref) { return std::make_shared<HomeInspirationSource>(ref.watch(inspirationRepositoryProvider)); }};

const Provider<InspirationWorkDetailLoader> homeWorkDetailProvider{
    "homeWorkDetailProvider", [](Ref& ref) -> InspirationWorkDetailLoader {
        auto source = ref.watch(homeInspirationSourceProvider);
        return [source](InspirationWorkRef workRef) { return source->workDetail(workRef); };
    }};

const Provider<std::shared_ptr<HomeFeedController>> homeFeedControllerProvider{
    "homeFeedControllerProvider", [](Ref& ref) {
        auto controller = std::make_shared<HomeFeedController>(ref.watch(homeInspirationSourceProvider),
                                                               ref.watch(homeBannerRepositoryProvider));
        // A weak pointer keeps the dispose hook from prolonging the controller's life.
        std::weak_ptr<HomeFeedController> weak = controller;
        ref.onDispose([weak]() {
            if (auto c = weak.lock())
                c->dispose();
        });
        controller->scheduleLoad(*ref.read(uiDispatcherProvider));
        return controller;
    }};

} // namespace mz
