#pragma once

#include "features/account/agreements/AgreementDocument.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ApiClient;

// The agreement requests. Throws on failure: HTTP errors unchanged, malformed replies as InvalidResponseFailure.
class AgreementRemoteDataSource {
public:
    explicit AgreementRemoteDataSource(std::shared_ptr<ApiClient> api);

    // GET "/api/mobile/agreements/<wire code>", read as the older envelope.
    QCoro::Task<AgreementDocument> fetchDetail(AgreementCode code);

private:
    std::shared_ptr<ApiClient> m_api;
};

// Over the app's API client.
extern const Provider<std::shared_ptr<AgreementRemoteDataSource>> agreementRemoteDataSourceProvider;

} // namespace mz
