#pragma once

#include "core/async/CancelToken.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/project/ModelOptions.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class ApiClient;

// The client of the model catalogue.
class WorkbenchModelOptionsClient {
public:
    static inline const QString path = QStringLiteral("/api/mobile/v2/workbench/model-options");

    explicit WorkbenchModelOptionsClient(std::shared_ptr<ApiClient> api);

    // GET of the catalogue. HTTP failures pass unchanged; a malformed catalogue fails with InvalidResponseFailure.
    QCoro::Task<WorkbenchModelOptions> fetch(CancelToken cancelToken = {});

private:
    std::shared_ptr<ApiClient> m_api;
};

using WorkbenchModelOptionsLoader = std::function<QCoro::Task<WorkbenchModelOptions>(CancelToken cancelToken)>;

extern const Provider<std::shared_ptr<WorkbenchModelOptionsClient>> workbenchModelOptionsClientProvider;
extern const Provider<WorkbenchModelOptionsLoader> workbenchModelOptionsLoaderProvider;
// The catalogue, fetched on first read and again when the signed-in identity changes or the provider is
// invalidated.
extern const Provider<AsyncValue<WorkbenchModelOptions>> workbenchModelOptionsProvider;

} // namespace mz
