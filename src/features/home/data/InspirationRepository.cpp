/*
 * Wraps the remote data source so that its exceptions reach callers as failed Results. Each
 * operation captures the source and its arguments in a lambda and passes it with a label to
 * guardRepositoryCall. The gallery's first page takes a longer way: overlapping callers await one
 * shared future kept in a slot, and each then cuts its own page from the common result. Coroutines
 * work on local copies of the source and slot pointers, so they do not need the repository itself
 * after a suspension.
 */
#include "features/home/data/InspirationRepository.h"

#include "features/home/data/InspirationRemoteDataSource.h"

#include "core/result/GuardedCall.h"

namespace mz {

namespace {

constexpr int sharedFirstPageSize = 20;

// From 20 shared works, a `pageSize` of 12 gives 12 works and hasMore true, since 8 were left out;
// a `pageSize` of 20 keeps the shared hasMore. A larger size still gets no more works than the
// shared page holds.
InspirationPage derivedFirstPage(const InspirationPage& shared, int pageSize) {
    InspirationPage page = shared;
    page.items = shared.items.mid(0, pageSize);
    page.hasMore = shared.hasMore || pageSize < shared.items.size();
    page.pageSize = pageSize;
    return page;
}

} // namespace

InspirationRepository::InspirationRepository(std::shared_ptr<InspirationRemoteDataSource> source)
    : m_source(std::move(source)) {}

QCoro::Task<Result<InspirationPage>>
InspirationRepository::fetchInspirationsPage(int pageSize, int page, std::optional<QString> cursor,
                                             std::optional<QString> querySnapshotId) {
    auto source = m_source;
    // Any cursor, snapshot or later page makes the request specific to its caller, so it bypasses
    // the slot and goes straight to the source.
    if (page != 1 || cursor || querySnapshotId) {
        auto action = [source, page, pageSize, cursor, querySnapshotId]() {
            return source->fetchInspirations(page, pageSize, cursor, querySnapshotId);
        };
        auto guarded = guardRepositoryCall(QStringLiteral("InspirationRepository.fetchInspirationsPage"), action);
        co_return co_await std::move(guarded);
    }
    auto slot = m_firstPage;
    if (!slot->future) {
        // The request uses the fixed shared size, not this caller's `pageSize`, because callers
        // wanting other sizes may join the same future.
        auto action = [source]() {
            return source->fetchInspirations(1, sharedFirstPageSize, std::nullopt, std::nullopt);
        };
        auto guarded =
            guardRepositoryCall(QStringLiteral("InspirationRepository.fetchInspirationsPage.initial"), action);
        slot->future = SharedPage::fromTask(std::move(guarded));
    }
    // A local copy is needed because another waiter may clear or replace the slot during the
    // await. The comparison after it lets a late waiter drop only the future it awaited, never a
    // newer one.
    const SharedPage future = *slot->future;
    Result<InspirationPage> shared = co_await future;
    // Only callers that overlap share a page: a later first-page call asks for a new snapshot, since a kept one
    // may have expired on the service.
    if (slot->future && *slot->future == future)
        slot->future.reset();
    // Every waiter on this future gets the same failure; the slot is already released by now, so
    // the next call can try again.
    if (shared.isFailure())
        co_return shared;
    co_return Result<InspirationPage>(derivedFirstPage(shared.value(), pageSize));
}

// Sends its own request and never joins the shared first page. Only the works are returned; the
// cursor, snapshot and hasMore are dropped, so this result cannot be paged further.
QCoro::Task<Result<QList<InspirationWork>>> InspirationRepository::fetchInspirations() {
    auto source = m_source;
    auto action = [source]() -> QCoro::Task<QList<InspirationWork>> {
        auto request = source->fetchInspirations(1, 12, std::nullopt, std::nullopt);
        InspirationPage page = co_await std::move(request);
        co_return page.items;
    };
    auto guarded = guardRepositoryCall(QStringLiteral("InspirationRepository.fetchInspirations"), action);
    co_return co_await std::move(guarded);
}

QCoro::Task<Result<InspirationPlayToken>> InspirationRepository::issuePlayToken(InspirationWorkRef workRef,
                                                                                qint64 episodeId) {
    auto source = m_source;
    auto action = [source, workRef, episodeId]() { return source->issuePlayToken(workRef, episodeId); };
    auto guarded = guardRepositoryCall(QStringLiteral("InspirationRepository.issuePlayToken"), action);
    co_return co_await std::move(guarded);
}

// `workKey` passes through unparsed: the data source checks it inside the guarded call, so a
// malformed key comes back as a failed Result like any other error.
QCoro::Task<Result<ForkedProject>> InspirationRepository::forkInspiration(QString workKey, QString idempotencyKey) {
    auto source = m_source;
    auto action = [source, workKey, idempotencyKey]() { return source->forkInspiration(workKey, idempotencyKey); };
    auto guarded = guardRepositoryCall(QStringLiteral("InspirationRepository.forkInspiration"), action);
    co_return co_await std::move(guarded);
}

QCoro::Task<Result<InspirationWork>> InspirationRepository::getWorkDetail(InspirationWorkRef workRef) {
    auto source = m_source;
    auto action = [source, workRef]() { return source->getWorkDetail(workRef); };
    auto guarded = guardRepositoryCall(QStringLiteral("InspirationRepository.getWorkDetail"), action);
    co_return co_await std::move(guarded);
}

QCoro::Task<Result<InspirationWork>> InspirationRepository::getDetail(QString inspirationKey) {
    auto source = m_source;
    auto action = [source, inspirationKey]() { return source->getDetail(inspirationKey); };
    auto guarded = guardRepositoryCall(QStringLiteral("InspirationRepository.getDetail"), action);
    co_return co_await std::move(guarded);
}

} // namespace mz
