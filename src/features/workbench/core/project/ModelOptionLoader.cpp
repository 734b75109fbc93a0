/*
 * Loads the model options of the workbench and publishes them as an async value. The options
 * provider asks a loader function, the loader calls the client, and the client sends the request,
 * unwraps the envelope and reads the options. The client keeps no result, so each fetch sends a
 * request.
 */
#include "ModelOptionLoader.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/NetworkProviders.h"
#include "core/result/GuardedCall.h"
#include "features/account/api/AuthSessionView.h"
#include "features/workbench/core/project/ModelOptionReader.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

QCoro::Task<WorkbenchModelOptions> fetchOptions(std::shared_ptr<ApiClient> api, CancelToken cancelToken) {
    // Captured by value, so the request holds its own references to the client and the token.
    auto send = [api, cancelToken]() { return api->get(WorkbenchModelOptionsClient::path, {}, cancelToken); };
    auto guarded = guardRequest(QStringLiteral("Failed to load V2 workbench model options"), std::move(send));
    HttpResponse response = co_await std::move(guarded);
    // Read outside the guard, which would turn a malformed reply into a plain error.
    const Json data = unwrapApiEnvelope(std::move(response).takeJson(), QStringLiteral("workbench model options"));
    co_return readWorkbenchModelOptions(data);
}

} // namespace

WorkbenchModelOptionsClient::WorkbenchModelOptionsClient(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QCoro::Task<WorkbenchModelOptions> WorkbenchModelOptionsClient::fetch(CancelToken cancelToken) {
    return fetchOptions(m_api, std::move(cancelToken));
}

const Provider<std::shared_ptr<WorkbenchModelOptionsClient>> workbenchModelOptionsClientProvider{
    "workbenchModelOptionsClientProvider",
    [](Ref& ref) { return std::make_shared<WorkbenchModelOptionsClient>(ref.watch(apiClientProvider)); }};

const Provider<WorkbenchModelOptionsLoader> workbenchModelOptionsLoaderProvider{
    "workbenchModelOptionsLoaderProvider", [](Ref& ref) -> WorkbenchModelOptionsLoader {
        auto client = ref.watch(workbenchModelOptionsClientProvider);
        // The function shares ownership of the client, so it stays callable for as long as someone
        // holds it.
        return [client](CancelToken cancelToken) { return client->fetch(std::move(cancelToken)); };
    }};

const Provider<AsyncValue<WorkbenchModelOptions>> workbenchModelOptionsProvider =
    makeAsyncProvider<WorkbenchModelOptions>("workbenchModelOptionsProvider", [](Ref& ref) {
        // The value is not used; watching it makes this provider run again when the session
        // identity changes, which reloads the options.
        ref.watch(sessionIdentityProvider);
        WorkbenchModelOptionsLoader load = ref.watch(workbenchModelOptionsLoaderProvider);
        // A new token that is not kept, so this provider has no handle for cancelling the load.
        return load(CancelToken());
    });

} // namespace mz
