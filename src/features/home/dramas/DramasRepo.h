/*
 * Declares the interface through which the project list, the delete preflight and the delete are
 * reached as Result values. Callers hold the abstract type, which dramasRepoProvider supplies,
 * while the implementation forwards to a shared MyDramasRemoteDataSource.
 */
#pragma once

#include "features/home/dramas/MyDramaReaders.h"

#include "core/result/Result.h"
#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// A forward declaration is enough here because shared_ptr accepts an incomplete type; code that
// calls the source needs its full header.
class MyDramasRemoteDataSource;

// The user's projects behind guarded calls: nothing throws past it.
class DramasRepo {
public:
    virtual ~DramasRepo();
    // A first page passes neither cursor nor snapshot id. A later page passes both from the page
    // before it, with the same keyword and status.
    virtual QCoro::Task<Result<MyDramaProjectPage>> fetchMyProjects(std::optional<QString> cursor,
                                                                    std::optional<QString> keyword,
                                                                    std::optional<QString> querySnapshotId,
                                                                    std::optional<QString> status) = 0;
    virtual QCoro::Task<Result<ProjectDeletePreflight>> deletePreflight(qint64 projectId) = 0;
    // The mutation id must not be blank and both numbers must be above 0, or the data source
    // refuses before sending a request.
    virtual QCoro::Task<Result<ProjectDeletion>> deleteProject(QString clientMutationId, qint64 expectedProjectVersion,
                                                               qint64 projectId) = 0;
};

class RemoteDramasRepo final : public DramasRepo {
public:
    // `source` must not be null: the operations dereference it without a check.
    explicit RemoteDramasRepo(std::shared_ptr<MyDramasRemoteDataSource> source);

    QCoro::Task<Result<MyDramaProjectPage>> fetchMyProjects(std::optional<QString> cursor,
                                                            std::optional<QString> keyword,
                                                            std::optional<QString> querySnapshotId,
                                                            std::optional<QString> status) override;
    QCoro::Task<Result<ProjectDeletePreflight>> deletePreflight(qint64 projectId) override;
    QCoro::Task<Result<ProjectDeletion>> deleteProject(QString clientMutationId, qint64 expectedProjectVersion,
                                                       qint64 projectId) override;

private:
    std::shared_ptr<MyDramasRemoteDataSource> m_source;
};

extern const Provider<std::shared_ptr<DramasRepo>> dramasRepoProvider;

} // namespace mz
