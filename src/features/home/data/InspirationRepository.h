#pragma once

#include "core/async/SharedFuture.h"
#include "core/result/Result.h"
#include "features/home/data/InspirationWork.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class InspirationRemoteDataSource;

// The inspiration data behind every screen: each operation returns a Result (its failure logged under the
// operation's label), never an exception. Concurrent first-page callers share one request of the gallery's first
// page; once it has ended the next first-page call asks again (a new query snapshot).
class InspirationRepository {
public:
    explicit InspirationRepository(std::shared_ptr<InspirationRemoteDataSource> source);

    // Page 1 without cursor and snapshot joins the shared first page (20 works) and takes its first `pageSize`.
    QCoro::Task<Result<InspirationPage>> fetchInspirationsPage(int pageSize, int page = 1,
                                                               std::optional<QString> cursor = std::nullopt,
                                                               std::optional<QString> querySnapshotId = std::nullopt);
    // The first 12 works.
    QCoro::Task<Result<QList<InspirationWork>>> fetchInspirations();
    QCoro::Task<Result<InspirationPlayToken>> issuePlayToken(InspirationWorkRef workRef, qint64 episodeId);
    // `workKey` is the work's text form ("official:7", "user:7").
    QCoro::Task<Result<ForkedProject>> forkInspiration(QString workKey, QString idempotencyKey);
    QCoro::Task<Result<InspirationWork>> getWorkDetail(InspirationWorkRef workRef);
    QCoro::Task<Result<InspirationWork>> getDetail(QString inspirationKey);

private:
    using SharedPage = SharedFuture<Result<InspirationPage>>;
    struct FirstPageSlot {
        std::optional<SharedPage> future;
    };

    std::shared_ptr<InspirationRemoteDataSource> m_source;
    std::shared_ptr<FirstPageSlot> m_firstPage = std::make_shared<FirstPageSlot>();
};

} // namespace mz
