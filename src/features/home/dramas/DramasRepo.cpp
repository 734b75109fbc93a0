/*
 * Adapts the throwing coroutines of the project data source into tasks that yield a Result. Each
 * operation packs its arguments and the source into a callable, gives it to guardRepositoryCall
 * under its own label and awaits the outcome. Arguments pass through unchecked and unaltered,
 * since the data source validates them.
 */
#include "features/home/dramas/DramasRepo.h"

#include "features/home/dramas/MyDramasRemoteDataSource.h"

#include "core/result/GuardedCall.h"

namespace mz {

DramasRepo::~DramasRepo() = default;

RemoteDramasRepo::RemoteDramasRepo(std::shared_ptr<MyDramasRemoteDataSource> source) : m_source(std::move(source)) {}

QCoro::Task<Result<MyDramaProjectPage>> RemoteDramasRepo::fetchMyProjects(std::optional<QString> cursor,
                                                                          std::optional<QString> keyword,
                                                                          std::optional<QString> querySnapshotId,
                                                                          std::optional<QString> status) {
    // Captured in place of `this`: the pending call shares ownership of the source and does not
    // touch the repository again, so the repository may be released meanwhile.
    auto source = m_source;
    auto action = [source, cursor, keyword, querySnapshotId, status]() {
        return source->fetchProjects(cursor, keyword, querySnapshotId, status);
    };
    auto guarded = guardRepositoryCall(QStringLiteral("DramasRepo.fetchMyProjects"), action);
    co_return co_await std::move(guarded);
}

QCoro::Task<Result<ProjectDeletePreflight>> RemoteDramasRepo::deletePreflight(qint64 projectId) {
    auto source = m_source;
    auto action = [source, projectId]() { return source->deletePreflight(projectId); };
    auto guarded = guardRepositoryCall(QStringLiteral("DramasRepo.deletePreflight"), action);
    co_return co_await std::move(guarded);
}

QCoro::Task<Result<ProjectDeletion>> RemoteDramasRepo::deleteProject(QString clientMutationId,
                                                                     qint64 expectedProjectVersion, qint64 projectId) {
    auto source = m_source;
    // The version and the project id are both qint64, so swapping them would still compile; the
    // order here has to match the data source's.
    auto action = [source, clientMutationId, expectedProjectVersion, projectId]() {
        return source->deleteProject(clientMutationId, expectedProjectVersion, projectId);
    };
    auto guarded = guardRepositoryCall(QStringLiteral("DramasRepo.deleteProject"), action);
    co_return co_await std::move(guarded);
}

const Provider<std::shared_ptr<DramasRepo>> dramasRepoProvider{
    "dramasRepoProvider", [](Ref& ref) -> std::shared_ptr<DramasRepo> {
        return std::make_shared<RemoteDramasRepo>(ref.watch(myDramasRemoteDataSourceProvider));
    }};

} // namespace mz
