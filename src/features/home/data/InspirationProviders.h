#pragma once

#include "core/result/Result.h"
#include "core/scope/Scope.h"
#include "features/home/data/InspirationWork.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class InspirationRemoteDataSource;
class InspirationRepository;

using InspirationWorkDetailLoader = std::function<QCoro::Task<Result<InspirationWork>>(InspirationWorkRef)>;
using InspirationDetailByIdLoader = std::function<QCoro::Task<Result<InspirationWork>>(QString inspirationKey)>;

// Over the watched API client.
extern const Provider<std::shared_ptr<InspirationRemoteDataSource>> inspirationRemoteDataSourceProvider;
// A new repository (with no shared first page) whenever the data source is rebuilt.
extern const Provider<std::shared_ptr<InspirationRepository>> inspirationRepositoryProvider;
// A work's detail from its own family.
extern const Provider<InspirationWorkDetailLoader> inspirationWorkDetailProvider;
// A user work's detail by its decimal id.
extern const Provider<InspirationDetailByIdLoader> inspirationDetailByIdProvider;

} // namespace mz
