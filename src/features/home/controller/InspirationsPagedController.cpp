/*
 * Pages through works for the script step's gallery, with list, cursor, flags and error held
 * together in m_state. First pages run through m_refresh into `loadFirstPage`, which raises
 * m_generation; `loadNextPage` continues the held snapshot and drops its answer if the generation
 * has moved meanwhile. One error text serves both kinds of load, and `loadError` and
 * `loadMoreError` share it out by whether works are held. The factory at the end creates the
 * controller, ties disposal to its provider and schedules the first load.
 */
#include "features/home/controller/InspirationsPagedController.h"

#include "features/home/controller/InspirationPaging.h"
#include "features/home/data/InspirationProviders.h"
#include "features/home/data/InspirationRepository.h"
#include "features/home/ui/InspirationDetailOpener.h"

#include "core/async/Detached.h"
#include "core/async/UiDispatcher.h"
#include "core/scope/PlatformProviders.h"
#include "features/account/api/AuthSessionView.h"

namespace mz {

// The scope is held by reference and used later by the first load and the detail opener, so it
// must outlive those calls.
InspirationsPagedController::InspirationsPagedController(Scope& scope,
                                                         std::shared_ptr<InspirationRepository> repository,
                                                         QObject* parent)
    : InspirationsPageController(parent), m_scope(scope), m_repository(std::move(repository)) {
    ++m_generation;
}

InspirationsPagedController::~InspirationsPagedController() = default;

// Callers change a copy of the state and hand it over whole, so a listener does not see a
// half-made change.
void InspirationsPagedController::publish(InspirationsPageState state) {
    m_state = std::move(state);
    emit changed();
}

void InspirationsPagedController::dispose() {
    m_disposed = true;
    // Makes answers still on their way stale, as a new first page would.
    ++m_generation;
    m_refresh.reset();
}

void InspirationsPagedController::scheduleFirstLoad(KeepAliveLink hold) {
    QPointer<InspirationsPagedController> self(this);
    m_scope.read(uiDispatcherProvider)->post([self, hold]() mutable {
        // The link has to be closed on this early way out as well, or it would go on holding the
        // provider for a load that will not run.
        if (!self || self->m_disposed) {
            hold.close();
            return;
        }
        // The controller and link are parameters, not captures: a coroutine copies its parameters
        // into its own frame, while captures live in the lambda object, which is gone once this
        // callback returns.
        auto refresh = [](QPointer<InspirationsPagedController> controller, KeepAliveLink link) -> QCoro::Task<> {
            std::exception_ptr error;
            try {
                auto first = controller->refresh();
                co_await std::move(first);
            } catch (...) {
                // The exception is kept aside so that the link is closed first, then thrown on to
                // the detached runner.
                error = std::current_exception();
            }
            link.close();
            if (error)
                std::rethrow_exception(error);
        };
        runDetached(QStringLiteral("inspirations_page.first_load"), refresh(self, hold));
    });
}

QCoro::Task<> InspirationsPagedController::refresh() {
    QPointer<InspirationsPagedController> self(this);
    return m_refresh.run([self]() { return loadFirstPage(self); });
}

QCoro::Task<> InspirationsPagedController::loadFirstPage(QPointer<InspirationsPagedController> self) {
    if (!self || self->m_disposed)
        co_return;
    const quint64 generation = ++self->m_generation;
    // Starting from a copy keeps the present works on show while the first page loads.
    InspirationsPageState loading = self->m_state;
    loading.isLoading = true;
    // A next page still running will be dropped and will not clear its own flag, so it is cleared
    // here.
    loading.isLoadingMore = false;
    loading.errorMessage.reset();
    self->publish(std::move(loading));
    auto repository = self->m_repository;
    auto request = repository->fetchInspirationsPage(pageSize, 1, std::nullopt, std::nullopt);
    Result<InspirationPage> result = co_await std::move(request);
    if (!self || self->m_disposed || self->m_generation != generation)
        co_return;
    if (result.isFailure()) {
        // The cards shown stay, with the retry under them; that retry asks for a new first page again.
        InspirationsPageState failed = self->m_state;
        failed.isLoading = false;
        failed.isLoadingMore = false;
        failed.errorMessage = result.failure().userMessage();
        failed.restartOnRetry = true;
        self->publish(std::move(failed));
        co_return;
    }
    const InspirationPage& page = result.value();
    // Built from defaults rather than from m_state, so the old works, cursor, error and restart
    // flag all go at once.
    InspirationsPageState next;
    next.isLoading = false;
    next.items = page.items;
    next.page = page.page + 1;
    next.querySnapshotId = page.querySnapshotId;
    next.nextCursor = page.nextCursor;
    next.hasMore = page.hasMore;
    self->publish(std::move(next));
}

// The state starts with isLoading set, so nothing is asked here until a first page has been
// answered. Members are used directly only before the wait; after it they are reached through
// `self`, which may have become null.
QCoro::Task<> InspirationsPagedController::loadNextPage() {
    if (m_state.isLoading || m_state.isLoadingMore || !m_state.hasMore || !m_state.querySnapshotId ||
        !m_state.nextCursor)
        co_return;
    QPointer<InspirationsPagedController> self(this);
    const quint64 generation = m_generation;
    // Copied before the publish below, because a listener may replace m_state while the signal is
    // being emitted.
    const int page = m_state.page;
    const QString cursor = *m_state.nextCursor;
    const QString snapshot = *m_state.querySnapshotId;
    InspirationsPageState loading = m_state;
    loading.isLoadingMore = true;
    loading.errorMessage.reset();
    loading.restartOnRetry = false;
    publish(std::move(loading));
    auto repository = m_repository;
    auto request = repository->fetchInspirationsPage(pageSize, page, cursor, snapshot);
    Result<InspirationPage> result = co_await std::move(request);
    if (!self || self->m_disposed || self->m_generation != generation)
        co_return;
    // Taken afresh after the wait, so the result is added to the state as it is now and not to the
    // earlier copy.
    InspirationsPageState next = self->m_state;
    next.isLoadingMore = false;
    if (result.isSuccess()) {
        const InspirationPage& loaded = result.value();
        // With 20 works held and a page of 20 that repeats two of them, 38 remain.
        appendUnseenInspirationWorks(next.items, loaded.items);
        next.page = loaded.page + 1;
        next.querySnapshotId = loaded.querySnapshotId;
        next.nextCursor = loaded.nextCursor;
        next.hasMore = loaded.hasMore;
        next.errorMessage.reset();
    } else {
        // Page, cursor and snapshot stay as they were, so a retry that need not restart repeats
        // this very request.
        next.errorMessage = result.failure().userMessage();
        next.restartOnRetry = inspirationContinuationRefused(result.failure());
    }
    self->publish(std::move(next));
}

QList<ScriptInspirationWork> InspirationsPagedController::items() const {
    QList<ScriptInspirationWork> out;
    out.reserve(m_state.items.size());
    for (const InspirationWork& work : m_state.items)
        out.append(scriptInspirationWorkOf(work));
    return out;
}

// With no works held the error stands in place of the list; with works held the same text goes to
// `loadMoreError`. The two are therefore not set together: a refresh that fails over 20 cards
// reports only through `loadMoreError`.
std::optional<QString> InspirationsPagedController::loadError() const {
    return m_state.items.isEmpty() ? m_state.errorMessage : std::nullopt;
}

std::optional<QString> InspirationsPagedController::loadMoreError() const {
    return m_state.items.isEmpty() ? std::nullopt : m_state.errorMessage;
}

void InspirationsPagedController::loadMore() {
    // A continuation the service refused (an expired query snapshot) cannot succeed again, nor can a failed first
    // page be continued: those retries ask for a new first page (the cards stay until it arrives). A network or
    // service fault asks for the same next page again.
    if (!m_state.items.isEmpty() && m_state.errorMessage && m_state.restartOnRetry && !m_state.isLoading &&
        !m_state.isLoadingMore) {
        retry();
        return;
    }
    // Presses during a running load also end up here and are turned away by the checks in
    // `loadNextPage`.
    runDetached(QStringLiteral("inspirations_page.load_more"), loadNextPage());
}

void InspirationsPagedController::retry() {
    runDetached(QStringLiteral("inspirations_page.refresh"), refresh());
}

void InspirationsPagedController::openInspirationDetail(QObject* displayContext, const ScriptInspirationWorkRef& work) {
    // The key is the text written by `scriptInspirationWorkOf`; one that does not parse is ignored
    // without a message.
    const std::optional<InspirationWorkRef> ref = InspirationWorkRef::parse(work.key);
    if (!ref)
        return;
    runDetached(QStringLiteral("inspirations_page.open_detail"),
                openInspirationDetailByRef(m_scope, displayContext, *ref));
}

ScriptInspirationWork scriptInspirationWorkOf(const InspirationWork& work) {
    ScriptInspirationWork out;
    out.id = work.workRef.id;
    out.workKey = ScriptInspirationWorkRef{work.workRef.toString()};
    out.title = work.title;
    out.creatorName = work.creatorName;
    out.creatorAvatarUrl = work.creatorAvatarUrl;
    out.coverUrl = work.coverUrl;
    out.description = work.description;
    out.viewCount = work.viewCount;
    out.forkCount = work.forkCount;
    // Only the durations go along here, the titles travel in episodeTexts. Works from
    // `readInspirationListItem` carry neither, so both lists are empty for them.
    for (const InspirationEpisode& episode : work.episodes)
        out.episodes.append(ScriptInspirationEpisode{episode.durationMs});
    out.episodeTexts = work.episodeTitles;
    return out;
}

std::shared_ptr<InspirationsPageController> makeInspirationsPageController(Ref& ref) {
    // Another account gets a controller of its own.
    ref.watch(sessionIdentityProvider);
    auto controller =
        std::make_shared<InspirationsPagedController>(ref.scope(), ref.watch(inspirationRepositoryProvider));
    // Weak, so the dispose callback does not extend the controller's life.
    std::weak_ptr<InspirationsPagedController> weak = controller;
    ref.onDispose([weak]() {
        if (auto c = weak.lock())
            c->dispose();
    });
    // The keep-alive link passed here is closed by the posted callback once the first load has
    // ended, whether it succeeded or failed.
    controller->scheduleFirstLoad(ref.keepAlive());
    return controller;
}

} // namespace mz
