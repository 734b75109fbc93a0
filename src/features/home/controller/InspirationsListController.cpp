/*
 * Loads works page by page and signals each change to its listeners. A refresh, or a retry that
 * has to start over, runs through m_refresh into `load`, which asks for page 1; any other
 * `loadMore` goes to `loadNext`, which continues the held snapshot and cursor. Both coroutines
 * note m_generation before they wait and drop their answer if it has moved since; `load` raises
 * it, `loadNext` only reads it. The providers at the end build the controller, post its first
 * load, dispose it and expose its state.
 */
#include "features/home/controller/InspirationsListController.h"

#include "features/home/controller/InspirationPaging.h"
#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationRepository.h"

#include "core/async/Detached.h"
#include "core/async/UiDispatcher.h"
#include "core/result/AppFailure.h"
#include "core/scope/FollowState.h"
#include "core/scope/PlatformProviders.h"

namespace mz {

InspirationsListController::InspirationsListController(std::shared_ptr<InspirationRepository> repository,
                                                       QObject* parent)
    : QObject(parent), m_repository(std::move(repository)) {}

InspirationsListController::~InspirationsListController() = default;

void InspirationsListController::publish(InspirationListState state) {
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> InspirationsListController::refresh() {
    // Cancels a first load that is still posted: its callback then finds the flag down and sends
    // no second request.
    m_initialRefreshPending = false;
    QPointer<InspirationsListController> self(this);
    return m_refresh.run([self]() { return load(self, false); });
}

void InspirationsListController::scheduleInitialRefresh(UiDispatcher& dispatcher) {
    m_initialRefreshPending = true;
    QPointer<InspirationsListController> self(this);
    // The callback may run after the controller was destroyed, disposed or refreshed by hand, so
    // all three are checked.
    dispatcher.post([self]() {
        if (!self || self->m_disposed || !self->m_initialRefreshPending)
            return;
        self->m_initialRefreshPending = false;
        runDetached(QStringLiteral("inspirations_list.initial_refresh"), self->refresh());
    });
}

void InspirationsListController::dispose() {
    m_disposed = true;
    m_initialRefreshPending = false;
    // An answer still on its way now belongs to an old generation.
    ++m_generation;
    m_refresh.reset();
}

QCoro::Task<> InspirationsListController::loadMore() {
    QPointer<InspirationsListController> self(this);
    // The restart shares m_refresh with `refresh`, so it joins a first page already running
    // instead of asking for another.
    if (!m_loadMoreError.isEmpty() && m_restartOnRetry && !m_loadingMore && !m_disposed) {
        m_initialRefreshPending = false;
        return m_refresh.run([self]() { return load(self, true); });
    }
    return loadNext(self);
}

QCoro::Task<> InspirationsListController::load(QPointer<InspirationsListController> self, bool forNextPage) {
    if (!self || self->m_disposed)
        co_return;
    // Raised before the request goes out, so whatever ran earlier is overtaken: a next page that
    // noted 3 finds 4 when its answer arrives and is dropped.
    const quint64 generation = ++self->m_generation;
    if (forNextPage) {
        // Shows as the next page loading, under what stays shown.
        self->m_loadingMore = true;
        self->m_loadMoreError.clear();
        emit self->stateChanged();
    } else if (self->m_loadingMore) {
        // The next page of the old snapshot is dropped.
        self->m_loadingMore = false;
        emit self->stateChanged();
    }
    // The last list shown, whether the last load succeeded or kept it through a failure.
    const std::optional<QList<InspirationWork>> shown = self->m_state.value;
    self->m_loadingFirstPage = true;
    // The local copy keeps the repository alive across the wait even if the controller goes away.
    auto repository = self->m_repository;
    auto request = repository->fetchInspirationsPage(pageSize, 1, std::nullopt, std::nullopt);
    Result<InspirationPage> result = co_await std::move(request);
    // An overtaken load leaves the flags alone, since they now belong to the newer load.
    if (!self || self->m_disposed || self->m_generation != generation)
        co_return;
    self->m_loadingFirstPage = false;
    self->m_loadingMore = false;
    if (result.isSuccess()) {
        InspirationPage page = std::move(result).value();
        // The paging fields are stored before the publish because a listener may call `loadMore`
        // from inside the signal.
        self->m_nextPage = page.page + 1;
        self->m_querySnapshotId = page.querySnapshotId;
        self->m_nextCursor = page.nextCursor;
        self->m_hasMore = page.hasMore;
        self->m_loadMoreError.clear();
        self->m_restartOnRetry = false;
        self->publish(InspirationListState::data(std::move(page.items)));
    } else {
        // Works that stay shown get the retry under them (a new first page): the grid does not stop in silence.
        const QString message = result.failure().userMessage();
        if (shown && !shown->isEmpty()) {
            self->m_loadMoreError = message;
            self->m_restartOnRetry = true;
        }
        self->publish(InspirationListState::error(message, shown));
    }
}

// After a failed refresh the state is an error, so `isData` stops the old snapshot from being
// continued; with works still shown, `loadMore` takes the restart instead.
QCoro::Task<> InspirationsListController::loadNext(QPointer<InspirationsListController> self) {
    // Once a first page has landed its snapshot pages on, even from a listener of its publication.
    if (!self || self->m_disposed || self->m_loadingFirstPage || self->m_loadingMore || !self->m_hasMore ||
        !self->m_querySnapshotId || !self->m_nextCursor || !self->m_state.isData())
        co_return;
    const quint64 generation = self->m_generation;
    self->m_loadingMore = true;
    self->m_loadMoreError.clear();
    emit self->stateChanged();
    auto repository = self->m_repository;
    auto request =
        repository->fetchInspirationsPage(pageSize, self->m_nextPage, self->m_nextCursor, self->m_querySnapshotId);
    Result<InspirationPage> result = co_await std::move(request);
    if (!self || self->m_disposed || self->m_generation != generation)
        co_return;
    self->m_loadingMore = false;
    if (result.isFailure()) {
        self->m_loadMoreError = result.failure().userMessage();
        // When not refused, the page number, snapshot and cursor are untouched, so the next
        // `loadMore` sends the same request again.
        self->m_restartOnRetry = inspirationContinuationRefused(result.failure());
        // m_state itself has not changed here; the signal reports the flag and the message kept
        // beside it.
        emit self->stateChanged();
        co_return;
    }
    InspirationPage page = std::move(result).value();
    self->m_nextPage = page.page + 1;
    self->m_querySnapshotId = page.querySnapshotId;
    self->m_nextCursor = page.nextCursor;
    self->m_hasMore = page.hasMore;
    QList<InspirationWork> list = self->m_state.value.value_or(QList<InspirationWork>());
    // With 20 works held and a page of 20 that repeats one of them, the list grows to 39.
    appendUnseenInspirationWorks(list, std::move(page.items));
    self->publish(InspirationListState::data(std::move(list)));
}

const Provider<std::shared_ptr<InspirationsListController>> inspirationsListControllerProvider{
    "inspirationsListControllerProvider", [](Ref& ref) {
        auto controller = std::make_shared<InspirationsListController>(ref.watch(inspirationRepositoryProvider));
        // A weak pointer, so the dispose callback does not itself keep the controller alive.
        std::weak_ptr<InspirationsListController> weak = controller;
        ref.onDispose([weak]() {
            if (auto c = weak.lock())
                c->dispose();
        });
        controller->scheduleInitialRefresh(*ref.read(uiDispatcherProvider));
        return controller;
    }};

const Provider<InspirationListState> inspirationsListStateProvider{
    "inspirationsListStateProvider", [](Ref& ref) {
        auto controller = ref.watch(inspirationsListControllerProvider);
        return followState(ref, controller.get(), &InspirationsListController::stateChanged);
    }};

} // namespace mz
