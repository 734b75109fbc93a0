/*
 * Turns each inspiration operation into one HTTP request and one typed value. An operation checks
 * its arguments, builds a path for the official or the user family, sends the call through a
 * guarded helper, unwraps the reply with requireApiResultObject and hands the object to a reader
 * from InspirationReaders. Failures at any of these steps leave as exceptions; since the
 * operations are coroutines, the caller meets them when it awaits the task. The shared API client
 * is the only member, so calls do not depend on each other's order.
 */
#include "features/home/data/InspirationRemoteDataSource.h"

#include "features/home/data/InspirationReaders.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiResult.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString inspirationsPath = QStringLiteral("/api/mobile/inspirations");

// Official work 7 gives "/api/mobile/inspirations/official/7" and user work 7 gives
// "/api/mobile/inspirations/7". Detail, play token and fork requests extend or use this path, so
// the family chosen here decides which of two works with the same id is meant.
QString familyPath(const InspirationWorkRef& ref) {
    return ref.source == InspirationSource::official
               ? inspirationsPath + QStringLiteral("/official/") + QString::number(ref.id)
               : inspirationsPath + QLatin1Char('/') + QString::number(ref.id);
}

QString contextOf(const char* operation) {
    return QStringLiteral("InspirationRemoteDataSource.") + QLatin1String(operation);
}

// Every coroutine below is called in a statement of its own and then awaited (g++ 12 and temporaries of a
// co_await expression).
QCoro::Task<HttpResponse> getGuarded(std::shared_ptr<ApiClient> api, QString label, QString path, QueryParams query) {
    // The lambda owns copies of the client, path and query, so it stays valid wherever the guard
    // keeps it while the request is running.
    auto action = [api, path, query]() { return api->get(path, query); };
    auto guarded = guardRequest(std::move(label), std::move(action));
    co_return co_await std::move(guarded);
}

QCoro::Task<HttpResponse> postGuarded(std::shared_ptr<ApiClient> api, QString label, QString path,
                                      RequestOptions options) {
    // Posts carry an empty JSON object as body; whatever an operation has to add, such as the
    // fork's idempotency header, travels in `options`.
    auto action = [api, path, options]() { return api->post(path, Json::object(), CancelToken(), options); };
    auto guarded = guardRequest(std::move(label), std::move(action));
    co_return co_await std::move(guarded);
}

// Comparing the parsed key with its own text form is what makes this stricter than parse:
// "user:007" parses to id 7 but prints as "user:7", so it is refused.
InspirationWorkRef requireWorkKey(const QString& workKey) {
    // Only the plain text of a positive id: no sign, leading zero or blank.
    const std::optional<InspirationWorkRef> ref = InspirationWorkRef::parse(workKey);
    if (!ref || ref->toString() != workKey)
        throw ValidationFailure(QStringLiteral("Inspiration id must be a positive integer"));
    return *ref;
}

} // namespace

InspirationRemoteDataSource::InspirationRemoteDataSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

InspirationRemoteDataSource::~InspirationRemoteDataSource() = default;

QCoro::Task<InspirationPage> InspirationRemoteDataSource::fetchInspirations(int page, int pageSize,
                                                                            std::optional<QString> cursor,
                                                                            std::optional<QString> querySnapshotId) {
    if (page < 1 || pageSize < 1)
        throw ValidationFailure(QStringLiteral("Inspiration pagination must be positive"));
    // Both or neither: the block that fills the query tests only `querySnapshotId` and then
    // dereferences `cursor`, which relies on this check.
    if (cursor.has_value() != querySnapshotId.has_value())
        throw ValidationFailure(QStringLiteral("Inspiration snapshot and cursor must be provided together"));
    // Neither `page` nor `pageSize` is sent. The position in the list comes from the snapshot and
    // cursor alone; the two numbers only label the result and size the cut of page 1.
    QueryParams query{{QStringLiteral("limit"), QStringLiteral("20")}};
    if (querySnapshotId) {
        query.append({QStringLiteral("querySnapshotId"), *querySnapshotId});
        query.append({QStringLiteral("cursor"), *cursor});
    }
    auto request = getGuarded(m_api, QStringLiteral("Failed to fetch inspirations"), inspirationsPath, query);
    HttpResponse response = co_await std::move(request);
    const Json data = requireApiResultObject(std::move(response), contextOf("fetchInspirations"));
    InspirationPage result = readInspirationListData(data, page, pageSize);
    // With `pageSize` 12 and 20 works in the reply, the first 12 stay and hasMore becomes true
    // even if the service reported no further page. Later pages are returned whole, whatever their
    // length.
    if (page == 1 && result.items.size() > pageSize) {
        result.items = result.items.mid(0, pageSize);
        result.hasMore = true;
    }
    co_return result;
}

// The episode id is checked before the path is built; user work 7 with episode 3 posts to
// "/api/mobile/inspirations/7/episodes/3/play-token".
QCoro::Task<InspirationPlayToken> InspirationRemoteDataSource::issuePlayToken(InspirationWorkRef workRef,
                                                                              qint64 episodeId) {
    if (episodeId < 1)
        throw ValidationFailure(QStringLiteral("Inspiration episode id must be positive"));
    const QString path =
        familyPath(workRef) + QStringLiteral("/episodes/") + QString::number(episodeId) + QStringLiteral("/play-token");
    auto request = postGuarded(m_api, QStringLiteral("Failed to issue inspiration play token"), path, RequestOptions());
    HttpResponse response = co_await std::move(request);
    co_return readInspirationPlayToken(requireApiResultObject(std::move(response), contextOf("issuePlayToken")));
}

// Both keys are checked before anything is sent, so a refused fork has created nothing on the
// service.
QCoro::Task<ForkedProject> InspirationRemoteDataSource::forkInspiration(QString workKey, QString idempotencyKey) {
    const InspirationWorkRef ref = requireWorkKey(workKey);
    if (idempotencyKey.trimmed().isEmpty())
        throw ValidationFailure(QStringLiteral("Inspiration fork idempotency key is required"));
    RequestOptions options;
    // The key goes out exactly as given, in UTF-8: trimming serves only the check for a blank key
    // above.
    options.headers.append({QByteArrayLiteral("X-Idempotency-Key"), idempotencyKey.toUtf8()});
    auto request = postGuarded(m_api, QStringLiteral("Failed to fork inspiration"),
                               familyPath(ref) + QStringLiteral("/fork"), options);
    HttpResponse response = co_await std::move(request);
    co_return readForkedProject(requireApiResultObject(std::move(response), contextOf("forkInspiration")));
}

QCoro::Task<InspirationWork> InspirationRemoteDataSource::getWorkDetail(InspirationWorkRef workRef) {
    auto request =
        getGuarded(m_api, QStringLiteral("Failed to fetch inspiration detail"), familyPath(workRef), QueryParams());
    HttpResponse response = co_await std::move(request);
    const Json data = requireApiResultObject(std::move(response), contextOf("getWorkDetail"));
    // The reader must follow the same source that chose the path, because each family's detail
    // reply has its own reader.
    co_return workRef.source == InspirationSource::official ? readOfficialInspirationDetail(data)
                                                            : readUserInspirationDetail(data);
}

QCoro::Task<InspirationWork> InspirationRemoteDataSource::getDetail(QString inspirationKey) {
    // The key is placed in the path as text, so only plain digits may pass; a slash or a prefix
    // such as "user:" would change the address. Unlike getWorkDetail, this operation always asks
    // the user family.
    if (!isPlainPositiveDecimal(inspirationKey))
        throw ValidationFailure(QStringLiteral("Inspiration id must be a positive integer"));
    auto request = getGuarded(m_api, QStringLiteral("Failed to fetch inspiration detail"),
                              inspirationsPath + QLatin1Char('/') + inspirationKey, QueryParams());
    HttpResponse response = co_await std::move(request);
    co_return readUserInspirationDetail(requireApiResultObject(std::move(response), contextOf("getDetail")));
}

} // namespace mz
