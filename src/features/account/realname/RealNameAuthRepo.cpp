/*
 * Runs each real-name request of the remote data source through guardRepositoryCall, which hands
 * its outcome back as a Result. The public methods are plain functions that pass the shared data
 * source by value to a free coroutine. That coroutine's frame then owns everything the request
 * needs, so the repository may be destroyed while a reply is still on its way.
 */
#include "features/account/realname/RealNameAuthRepo.h"

#include "features/account/realname/RealNameAuthRemoteDataSource.h"

#include "core/result/GuardedCall.h"

namespace mz {

namespace {

QCoro::Task<Result<RealNameStatus>> getStatusTask(std::shared_ptr<RealNameAuthRemoteDataSource> remote) {
    auto action = [remote]() { return remote->getStatus(); };
    auto guarded = guardRepositoryCall(QStringLiteral("RealNameAuthRepo.getStatus"), std::move(action));
    co_return co_await std::move(guarded);
}

QCoro::Task<Result<RealNameStatus>> submitTask(std::shared_ptr<RealNameAuthRemoteDataSource> remote, QString realName,
                                               QString idCard) {
    // The closure holds its own copies of both strings. It is a named local moved into the guard,
    // and the guarded task is named too, so no closure temporary sits inside the co_await
    // expression.
    auto action = [remote, realName, idCard]() { return remote->submit(realName, idCard); };
    auto guarded = guardRepositoryCall(QStringLiteral("RealNameAuthRepo.submit"), std::move(action));
    co_return co_await std::move(guarded);
}

} // namespace

RealNameAuthRepo::~RealNameAuthRepo() = default;

DefaultRealNameAuthRepo::DefaultRealNameAuthRepo(std::shared_ptr<RealNameAuthRemoteDataSource> remote)
    : m_remote(std::move(remote)) {}

QCoro::Task<Result<RealNameStatus>> DefaultRealNameAuthRepo::getStatus() {
    return getStatusTask(m_remote);
}

QCoro::Task<Result<RealNameStatus>> DefaultRealNameAuthRepo::submit(QString realName, QString idCard) {
    return submitTask(m_remote, std::move(realName), std::move(idCard));
}

const Provider<std::shared_ptr<RealNameAuthRepo>> realNameAuthRepoProvider{
    "realNameAuthRepoProvider", [](Ref& ref) -> std::shared_ptr<RealNameAuthRepo> {
        return std::make_shared<DefaultRealNameAuthRepo>(ref.watch(realNameAuthRemoteDataSourceProvider));
    }};

} // namespace mz
