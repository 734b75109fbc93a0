#pragma once

#include "features/account/api/AuthIdentity.h"
#include "features/account/session/AuthSessionSnapshot.h"
#include "features/account/signin/SmsLoginResult.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

class ApiClient;
struct ApiResult;
struct HttpResponse;

// The account's requests to the service. Replies are the older envelope; a code other than 0 fails as an HTTP
// error of kind unknown carrying the envelope's message.
class AuthRemoteDataSource {
public:
    virtual ~AuthRemoteDataSource();

    // GET "/api/mobile/auth/me".
    virtual QCoro::Task<AuthIdentity> fetchCurrentUser() = 0;
    // POST "/api/mobile/auth/sms/login"; the user's mobile is the phone that was sent.
    virtual QCoro::Task<SmsLoginResponse> loginWithSms(QString phone, QString code, QString inviteCode) = 0;
    // POST "/api/common/sms/send" with type "login".
    virtual QCoro::Task<> sendSmsCode(QString phone) = 0;
    // POST "/api/mobile/auth/logout", with the old session's bearer token when there is one.
    virtual QCoro::Task<> logout(std::optional<QString> accessToken) = 0;
    // POST "/api/mobile/user/cancel"; the request belongs to `snapshot`'s session.
    virtual QCoro::Task<> cancelAccount(QString code, AuthSessionSnapshot snapshot) = 0;
    // POST "/api/common/sms/send" with type "cancel".
    virtual QCoro::Task<> sendAccountCancellationCode(QString phone) = 0;
    // GET "/api/mobile/user/info": the phone bound to the account.
    virtual QCoro::Task<QString> fetchAccountCancellationPhone() = 0;
};

// The data source over the API client.
class ApiAuthRemoteDataSource final : public AuthRemoteDataSource {
public:
    explicit ApiAuthRemoteDataSource(std::shared_ptr<ApiClient> api);

    QCoro::Task<AuthIdentity> fetchCurrentUser() override;
    QCoro::Task<SmsLoginResponse> loginWithSms(QString phone, QString code, QString inviteCode) override;
    QCoro::Task<> sendSmsCode(QString phone) override;
    QCoro::Task<> logout(std::optional<QString> accessToken) override;
    QCoro::Task<> cancelAccount(QString code, AuthSessionSnapshot snapshot) override;
    QCoro::Task<> sendAccountCancellationCode(QString phone) override;
    QCoro::Task<QString> fetchAccountCancellationPhone() override;

    // The reply check of every account request: the body must be a JSON object; its older envelope must carry
    // code 0, else an HttpError of kind unknown with the envelope's message.
    static ApiResult checkResponse(const HttpResponse& response);

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<AuthRemoteDataSource>> authRemoteDataSourceProvider;

} // namespace mz
