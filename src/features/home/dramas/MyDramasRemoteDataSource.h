#pragma once

#include "features/home/dramas/MyDramaReaders.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;

// The workbench project list of the signed-in user, its delete preflight and its delete. Every operation throws:
// argument checks as ValidationFailure before any request, refusals of the service as BusinessFailure, malformed
// replies as InvalidResponseFailure.
class MyDramasRemoteDataSource {
public:
    virtual ~MyDramasRemoteDataSource();
    virtual QCoro::Task<MyDramaProjectPage> fetchProjects(std::optional<QString> cursor, std::optional<QString> keyword,
                                                          std::optional<QString> querySnapshotId,
                                                          std::optional<QString> status) = 0;
    virtual QCoro::Task<ProjectDeletePreflight> deletePreflight(qint64 projectId) = 0;
    virtual QCoro::Task<ProjectDeletion> deleteProject(QString clientMutationId, qint64 expectedProjectVersion,
                                                       qint64 projectId) = 0;
};

class ApiMyDramasRemoteDataSource final : public MyDramasRemoteDataSource {
public:
    explicit ApiMyDramasRemoteDataSource(std::shared_ptr<ApiClient> api);

    QCoro::Task<MyDramaProjectPage> fetchProjects(std::optional<QString> cursor, std::optional<QString> keyword,
                                                  std::optional<QString> querySnapshotId,
                                                  std::optional<QString> status) override;
    QCoro::Task<ProjectDeletePreflight> deletePreflight(qint64 projectId) override;
    QCoro::Task<ProjectDeletion> deleteProject(QString clientMutationId, qint64 expectedProjectVersion,
                                               qint64 projectId) override;

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<MyDramasRemoteDataSource>> myDramasRemoteDataSourceProvider;

} // namespace mz
