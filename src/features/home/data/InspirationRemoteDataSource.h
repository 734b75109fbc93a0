#pragma once

#include "features/home/data/InspirationWork.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;

// The inspiration endpoints of the service. Every operation throws on failure: argument checks as
// ValidationFailure before any request, transport and status errors as the HTTP client's error, malformed replies
// as InvalidResponseFailure. Holds no state.
class InspirationRemoteDataSource {
public:
    explicit InspirationRemoteDataSource(std::shared_ptr<ApiClient> api);
    virtual ~InspirationRemoteDataSource();

    // "limit" is always 20; page 1 is cut to `pageSize` (with hasMore when something was cut).
    virtual QCoro::Task<InspirationPage> fetchInspirations(int page, int pageSize, std::optional<QString> cursor,
                                                           std::optional<QString> querySnapshotId);
    virtual QCoro::Task<InspirationPlayToken> issuePlayToken(InspirationWorkRef workRef, qint64 episodeId);
    // The fork of the work's own family: official works fork on "/official/<id>/fork".
    virtual QCoro::Task<ForkedProject> forkInspiration(QString workKey, QString idempotencyKey);
    virtual QCoro::Task<InspirationWork> getWorkDetail(InspirationWorkRef workRef);
    // A user work by its decimal id.
    virtual QCoro::Task<InspirationWork> getDetail(QString inspirationKey);

private:
    std::shared_ptr<ApiClient> m_api;
};

} // namespace mz
