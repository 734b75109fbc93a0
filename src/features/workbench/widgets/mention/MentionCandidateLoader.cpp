/*
 * Fetches mention candidates by keyword and filter, keeps one page per source and joins them into
 * one list. load replaces both pages, while loadMore merges a further page into one of them.
 * m_requestCounter decides whether an answer may still be stored; load ids decide whose loading
 * mark may be cleared. Both coroutines hold the loader through a QPointer and check it after the
 * await, because it can be deleted meanwhile.
 */
#include "MentionCandidateLoader.h"

#include "core/async/Detached.h"

#include <exception>

namespace mz {

namespace {

// Gives a cached result the same future type as a fetched one, so callers of load need no second
// path.
SharedFuture<QList<MentionCandidate>> mentionLoaderSettledWith(QList<MentionCandidate> candidates) {
    SharedPromise<QList<MentionCandidate>> promise;
    promise.complete(std::move(candidates));
    return promise.future();
}

} // namespace

MentionCandidateLoader::MentionCandidateLoader(MentionCandidateFetch fetch, QObject* parent)
    : QObject(parent), m_fetch(std::move(fetch)) {}

MentionCandidateLoader::~MentionCandidateLoader() = default;

SharedFuture<QList<MentionCandidate>> MentionCandidateLoader::load(const QString& keyword,
                                                                   std::optional<MentionCandidateFilter> filter) {
    // A failed load leaves m_loaded false, so asking for the same keyword again starts a new
    // fetch.
    if (m_loaded && keyword == m_keyword && filter == m_filter)
        return mentionLoaderSettledWith(currentCandidates());
    // The same search already running is shared. m_filter was set together with m_inFlight, so it
    // is the running load's filter.
    if (m_inFlight && m_inFlight->keyword == keyword && filter == m_filter)
        return m_inFlight->future;

    SharedPromise<QList<MentionCandidate>> promise;
    const quint64 loadId = m_nextLoadId++;
    m_inFlight = InFlight{loadId, keyword, promise.future()};
    m_filter = filter;
    SharedFuture<QList<MentionCandidate>> future = promise.future();

    // From here on the answers of earlier loads and loadMore calls count as stale.
    const int counter = ++m_requestCounter;
    m_keyword = keyword;
    m_loaded = false;
    notify();

    if (keyword.size() > maxKeywordLength) {
        // Longer than the service accepts: nothing to ask, and the pages stay as they were.
        m_loaded = true;
        // Cleared before notify, so listeners do not see a load that has already ended.
        clearInFlight(loadId);
        notify();
        promise.complete(QList<MentionCandidate>{});
        return future;
    }

    MentionCandidateRequest request;
    request.source = filter ? filter->source : std::nullopt;
    request.kind = filter ? filter->kind : std::nullopt;
    request.keyword = keyword;
    request.limit = pageLimit;
    // A new search starts at cursor 0; runLoadMore continues from the stored page's nextCursorId.
    request.cursorId = 0;
    runDetached(QStringLiteral("mention_candidates.load"),
                runLoad(QPointer<MentionCandidateLoader>(this), m_fetch, loadId, counter, keyword, request, promise));
    return future;
}

// Takes its arguments by value, because they must live in the coroutine frame until the fetch
// ends, even if the loader does not.
QCoro::Task<> MentionCandidateLoader::runLoad(QPointer<MentionCandidateLoader> self, MentionCandidateFetch fetch,
                                              quint64 loadId, int counter, QString keyword,
                                              MentionCandidateRequest request,
                                              SharedPromise<QList<MentionCandidate>> promise) {
    std::optional<MentionCandidatePages> answer;
    std::exception_ptr error;
    try {
        QCoro::Task<MentionCandidatePages> task = fetch(request);
        answer.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }

    // The promise is settled on each way out, so whoever waits on the future is not left hanging
    // when the loader is gone.
    if (!self) {
        if (error)
            promise.fail(error);
        else
            promise.complete(QList<MentionCandidate>{});
        co_return;
    }
    // False if a newer load or a reset has taken the mark away; then there is no loading state to
    // announce.
    const bool wasInFlight = self->clearInFlight(loadId);
    // If "ca" started with counter 1 and "cat" with 2, the answer for "ca" finds 2 and is dropped:
    // its waiters get an empty list and the pages stay untouched.
    const bool current = !self->m_disposed && self->m_requestCounter == counter && self->m_keyword == keyword;
    if (error) {
        if (wasInFlight)
            self->notify();
        promise.fail(error);
        co_return;
    }
    if (!current) {
        if (wasInFlight)
            self->notify();
        promise.complete(QList<MentionCandidate>{});
        co_return;
    }
    // The pages are stored before the promise completes, so a subscriber that reads the loader
    // finds the new state.
    self->m_scriptCopyPage = std::move(answer->scriptCopy);
    self->m_personalLibraryPage = std::move(answer->personalLibrary);
    self->m_loaded = true;
    self->notify();
    promise.complete(self->currentCandidates());
}

QCoro::Task<> MentionCandidateLoader::loadMore(StoryboardPromptAssetCandidateSource source) {
    return runLoadMore(QPointer<MentionCandidateLoader>(this), source);
}

QCoro::Task<> MentionCandidateLoader::runLoadMore(QPointer<MentionCandidateLoader> self,
                                                  StoryboardPromptAssetCandidateSource source) {
    if (!self || self->m_disposed)
        co_return;
    const MentionCandidatePage page = self->pageOf(source);
    // One further page per source at a time; the two sources can load side by side, since this
    // does not raise m_requestCounter.
    if (!page.hasMore || self->isLoadingMore(source))
        co_return;
    const quint64 loadId = self->m_nextLoadId++;
    // The id marks whose entry this is, for the check after the await.
    self->m_loadingMore[source] = loadId;
    const int counter = self->m_requestCounter;
    self->notify();

    MentionCandidateRequest request;
    request.source = self->m_filter && self->m_filter->source ? self->m_filter->source : std::optional(source);
    request.kind = self->m_filter ? self->m_filter->kind : std::nullopt;
    request.keyword = self->m_keyword;
    request.limit = pageLimit;
    request.cursorId = page.nextCursorId;
    MentionCandidateFetch fetch = self->m_fetch;

    std::optional<MentionCandidatePages> answer;
    std::exception_ptr error;
    try {
        QCoro::Task<MentionCandidatePages> task = fetch(request);
        answer.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // A load or reset during the wait changed the counter; merging then would mix the results of
    // two searches.
    if (answer && !self->m_disposed && self->m_requestCounter == counter) {
        MentionCandidatePage& stored = source == StoryboardPromptAssetCandidateSource::personalLibrary
                                           ? self->m_personalLibraryPage
                                           : self->m_scriptCopyPage;
        const MentionCandidatePage& next = source == StoryboardPromptAssetCandidateSource::personalLibrary
                                               ? answer->personalLibrary
                                               : answer->scriptCopy;
        stored = mergeCandidatePages(stored, next);
        self->notify();
    }
    const auto mark = self->m_loadingMore.find(source);
    // After a reset, a newer call for this source may own the entry, and only its own id may
    // remove it.
    if (mark != self->m_loadingMore.end() && mark->second == loadId)
        self->m_loadingMore.erase(mark);
    self->notify();
    // Rethrown last, so the loading mark is gone and listeners are told before the caller sees the
    // error.
    if (error)
        std::rethrow_exception(error);
}

void MentionCandidateLoader::reset() {
    if (m_disposed)
        return;
    // Makes running fetches stale; they still settle their promises but store nothing.
    // m_nextLoadId is not reset, so an old id cannot match a new load.
    ++m_requestCounter;
    m_loaded = false;
    m_keyword.clear();
    m_filter.reset();
    m_inFlight.reset();
    m_scriptCopyPage = MentionCandidatePage{};
    m_personalLibraryPage = MentionCandidatePage{};
    m_loadingMore.clear();
    notify();
}

void MentionCandidateLoader::dispose() {
    if (m_disposed)
        return;
    // Final: no method sets this back here, and from now on notify is silent and answers are not
    // stored.
    m_disposed = true;
    disconnect(this, &MentionCandidateLoader::changed, nullptr, nullptr);
}

QList<MentionCandidate> MentionCandidateLoader::currentCandidates() const {
    // Script copy items come first, then the personal library. Row indexes follow this order.
    QList<MentionCandidate> all = m_scriptCopyPage.items;
    all.append(m_personalLibraryPage.items);
    return all;
}

std::optional<MentionCandidate> MentionCandidateLoader::candidateByRefKey(const QString& refKey) const {
    // Searches in the order of currentCandidates, so if both pages hold the key, the script copy's
    // candidate wins.
    for (const MentionCandidatePage* page : {&m_scriptCopyPage, &m_personalLibraryPage}) {
        for (const MentionCandidate& candidate : page->items) {
            if (candidateRefKey(candidate) == refKey)
                return candidate;
        }
    }
    return std::nullopt;
}

const MentionCandidatePage& MentionCandidateLoader::pageOf(StoryboardPromptAssetCandidateSource source) const {
    return source == StoryboardPromptAssetCandidateSource::personalLibrary ? m_personalLibraryPage : m_scriptCopyPage;
}

void MentionCandidateLoader::notify() {
    if (!m_disposed)
        emit changed();
}

// Clears the mark only for the load that set it, and tells the caller whether it did.
bool MentionCandidateLoader::clearInFlight(quint64 loadId) {
    if (!m_inFlight || m_inFlight->id != loadId)
        return false;
    m_inFlight.reset();
    return true;
}

} // namespace mz
