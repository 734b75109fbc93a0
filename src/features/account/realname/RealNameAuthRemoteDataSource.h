#pragma once

#include "features/account/realname/RealNameStatus.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class ApiClient;

// The real-name requests to the service. Replies are the older envelope: a code other than 0 is the service's
// refusal and fails as a BusinessFailure carrying its code and message, so that the user can be told what the
// service said; code 0 without an object "data" fails as an unexpected error.
class RealNameAuthRemoteDataSource {
public:
    virtual ~RealNameAuthRemoteDataSource();
    // GET "/api/mobile/user/auth/status".
    virtual QCoro::Task<RealNameStatus> getStatus() = 0;
    // POST "/api/mobile/user/auth/submit" {"real_name", "id_card"}, both unchanged; the status afterwards.
    virtual QCoro::Task<RealNameStatus> submit(QString realName, QString idCard) = 0;
};

class ApiRealNameAuthRemoteDataSource final : public RealNameAuthRemoteDataSource {
public:
    explicit ApiRealNameAuthRemoteDataSource(std::shared_ptr<ApiClient> api);
    QCoro::Task<RealNameStatus> getStatus() override;
    QCoro::Task<RealNameStatus> submit(QString realName, QString idCard) override;

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<RealNameAuthRemoteDataSource>> realNameAuthRemoteDataSourceProvider;

} // namespace mz
