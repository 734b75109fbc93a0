/*
 * Performs the project list, delete preflight and delete requests over HTTP. Each operation checks
 * its arguments, sends the request through guardRequest, unwraps the envelope and gives the data
 * to the matching strict reader. Failures leave as exceptions, which RemoteDramasRepo's guarded
 * calls are there to take. The API client is the only thing held between calls.
 */
#include "features/home/dramas/MyDramasRemoteDataSource.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString projectsPath = QStringLiteral("/api/mobile/v2/workbench/projects");

// The data of a current envelope; a refusal becomes the business failure of its code and message.
Json unwrapData(HttpResponse response, const QString& context) {
    // Only the business refusal is translated; any other exception from the envelope passes
    // through unchanged.
    try {
        return unwrapApiEnvelope(std::move(response).takeJson(), context);
    } catch (const WorkbenchV2BusinessException& refusal) {
        throw BusinessFailure(refusal.businessCode(), refusal.message());
    }
}

// The client is taken by value, so the coroutine and its callable keep it alive while the request
// is pending, even if the data source is released.
QCoro::Task<HttpResponse> getGuarded(std::shared_ptr<ApiClient> api, QString label, QueryParams query) {
    auto action = [api, query]() { return api->get(projectsPath, query); };
    auto guarded = guardRequest(std::move(label), std::move(action));
    co_return co_await std::move(guarded);
}

QCoro::Task<HttpResponse> postGuarded(std::shared_ptr<ApiClient> api, QString label, QString path,
                                      std::optional<Json> body) {
    // Without a body the overload that takes only a path is used, so no JSON null is sent in its
    // place; the preflight relies on this.
    auto action = [api, path, body]() { return body ? api->post(path, *body) : api->post(path); };
    auto guarded = guardRequest(std::move(label), std::move(action));
    co_return co_await std::move(guarded);
}

QString projectPath(qint64 projectId) {
    return projectsPath + QLatin1Char('/') + QString::number(projectId);
}

} // namespace

MyDramasRemoteDataSource::~MyDramasRemoteDataSource() = default;

ApiMyDramasRemoteDataSource::ApiMyDramasRemoteDataSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<MyDramaProjectPage> ApiMyDramasRemoteDataSource::fetchProjects(std::optional<QString> cursor,
                                                                           std::optional<QString> keyword,
                                                                           std::optional<QString> querySnapshotId,
                                                                           std::optional<QString> status) {
    // A padded " active " is accepted and sent trimmed, but an empty status is refused; only
    // nullopt leaves the filter out. As this is a coroutine, the throw reaches the caller when the
    // task is awaited, not at the call.
    if (status) {
        status = status->trimmed();
        if (*status != QLatin1String("all") && *status != QLatin1String("active") &&
            *status != QLatin1String("completed"))
            throw ValidationFailure(QStringLiteral("Invalid project status"));
    }
    QueryParams query;
    // A keyword of spaces alone counts as no keyword and is left out of the query.
    const QString trimmedKeyword = keyword ? keyword->trimmed() : QString();
    if (!trimmedKeyword.isEmpty())
        query.append({QStringLiteral("keyword"), trimmedKeyword});
    if (status)
        query.append({QStringLiteral("status"), *status});
    query.append({QStringLiteral("limit"), QStringLiteral("20")});
    // Snapshot id and cursor are sent exactly as given, as they came from an earlier page; a first
    // page has neither.
    if (querySnapshotId)
        query.append({QStringLiteral("querySnapshotId"), *querySnapshotId});
    if (cursor)
        query.append({QStringLiteral("cursor"), *cursor});
    auto request = getGuarded(m_api, QStringLiteral("Failed to fetch V2 workbench projects"), query);
    HttpResponse response = co_await std::move(request);
    const Json data = unwrapData(std::move(response), QStringLiteral("my drama projects"));
    co_return readMyDramaProjectPage(data);
}

QCoro::Task<ProjectDeletePreflight> ApiMyDramasRemoteDataSource::deletePreflight(qint64 projectId) {
    // Refused before the id can become part of the path.
    if (projectId <= 0)
        throw ValidationFailure(QStringLiteral("Invalid project id"));
    auto request = postGuarded(m_api, QStringLiteral("Failed to preflight project deletion"),
                               projectPath(projectId) + QStringLiteral("/delete-preflight"), std::nullopt);
    HttpResponse response = co_await std::move(request);
    const Json data = unwrapData(std::move(response), QStringLiteral("project delete preflight"));
    co_return readProjectDeletePreflight(data);
}

QCoro::Task<ProjectDeletion>
ApiMyDramasRemoteDataSource::deleteProject(QString clientMutationId, qint64 expectedProjectVersion, qint64 projectId) {
    // Trimmed before the check, so an id made of spaces is refused, and the trimmed form is the
    // one sent.
    const QString mutationId = clientMutationId.trimmed();
    if (projectId <= 0 || expectedProjectVersion <= 0 || mutationId.isEmpty())
        throw ValidationFailure(QStringLiteral("Invalid project deletion request"));
    Json body = Json::object();
    body["expectedProjectVersion"] = expectedProjectVersion;
    body["clientMutationId"] = mutationId.toStdString();
    auto request = postGuarded(m_api, QStringLiteral("Failed to delete project"),
                               projectPath(projectId) + QStringLiteral("/delete"), std::optional<Json>(body));
    HttpResponse response = co_await std::move(request);
    const Json data = unwrapData(std::move(response), QStringLiteral("project deletion"));
    // The requested id goes along so that the reader can refuse a reply about another project.
    co_return readProjectDeletion(data, projectId);
}

const Provider<std::shared_ptr<MyDramasRemoteDataSource>> myDramasRemoteDataSourceProvider{
    "myDramasRemoteDataSourceProvider", [](Ref& ref) -> std::shared_ptr<MyDramasRemoteDataSource> {
        return std::make_shared<ApiMyDramasRemoteDataSource>(ref.watch(apiClientProvider));
    }};

} // namespace mz
