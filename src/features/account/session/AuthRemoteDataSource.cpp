/*
 * Sends the account requests to the service and turns the replies into identities, login results
 * or exceptions. Each public method hands its arguments and the shared client to a free coroutine,
 * so the data source itself need not outlive the call. The coroutine builds the body and options,
 * and checkedRequest sends them and rejects a reply whose envelope reports an error. Only then
 * does the coroutine look at the envelope's "data". Logout and cancellation also attach request
 * attributes that concern the session.
 */
#include "features/account/session/AuthRemoteDataSource.h"

#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/FailureMessage.h"

#include "core/network/ApiClient.h"
#include "core/network/ApiResult.h"
#include "core/network/FieldReaders.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/GuardedCall.h"

#include <nlohmann/json.hpp>

namespace mz {

namespace {

const QString mePath = QStringLiteral("/api/mobile/auth/me");
const QString smsLoginPath = QStringLiteral("/api/mobile/auth/sms/login");
const QString smsSendPath = QStringLiteral("/api/common/sms/send");
const QString logoutPath = QStringLiteral("/api/mobile/auth/logout");
const QString cancelPath = QStringLiteral("/api/mobile/user/cancel");
const QString userInfoPath = QStringLiteral("/api/mobile/user/info");

std::string authRemoteDataSourceUtf8(const QString& text) {
    return text.toStdString();
}

// Whether a refusal the service explains reaches the user in its words: only for the user's own actions (the
// code, the sign-in, the cancellation), not for the app's background reads.
enum class Refusal { generic, explained };

// Sends the request under its label and applies the reply check (after the guard, which would turn an explained
// refusal into a plain error). Callers hand in named callables: GCC 12 destroys aggregate temporaries (closures
// included) of a co_await expression twice.
template <class Send>
QCoro::Task<HttpResponse> checkedRequest(QString label, Send send, Refusal refusal = Refusal::generic) {
    // The label is handed to the guard with the request, so each caller's text names its own
    // operation.
    auto guarded = guardRequest(std::move(label), std::move(send));
    HttpResponse response = co_await std::move(guarded);
    // Runs ahead of the general check, which would otherwise throw its HttpError for the same
    // reply first. When it returns, the general check still applies.
    if (refusal == Refusal::explained)
        throwExplainedRefusal(response.json());
    ApiAuthRemoteDataSource::checkResponse(response);
    co_return response;
}

// The envelope's "data" when it is an object, else null.
Json envelopeData(const HttpResponse& response) {
    const Json& data = jsonField(response.json(), "data");
    // Returns a value and not a reference, so the result does not depend on the response. A
    // missing "data", a list or a string all come out as null.
    return data.is_object() ? data : Json(nullptr);
}

QCoro::Task<AuthIdentity> fetchCurrentUserTask(std::shared_ptr<ApiClient> api) {
    auto send = [api]() { return api->get(mePath); };
    const HttpResponse response = co_await checkedRequest(QStringLiteral("Failed to get user"), std::move(send));
    const Json data = envelopeData(response);
    // Code 0 alone does not prove that there is a user: the reply check accepts an envelope
    // without "data", so this has to be tested before parsing.
    if (data.is_null())
        throw Exception(QStringLiteral("User data is null"));
    co_return parseAuthIdentity(data);
}

QCoro::Task<SmsLoginResponse> loginTask(std::shared_ptr<ApiClient> api, QString phone, QString code,
                                        QString inviteCode) {
    Json body = Json::object();
    body["phone"] = authRemoteDataSourceUtf8(phone);
    body["code"] = authRemoteDataSourceUtf8(code);
    // A blank invite code is left out of the body altogether, and " AB12 " is sent as "AB12". The
    // phone and the code go out exactly as given.
    const QString invite = inviteCode.trimmed();
    if (!invite.isEmpty())
        body["invite_code"] = authRemoteDataSourceUtf8(invite);
    auto send = [api, body]() { return api->post(smsLoginPath, body); };
    auto request = checkedRequest(QStringLiteral("SMS login failed"), std::move(send), Refusal::explained);
    const HttpResponse response = co_await std::move(request);
    const Json data = envelopeData(response);
    if (data.is_null()) {
        // The envelope's own message is added, since code 0 was accepted and nothing else would
        // report what the service said.
        throw Exception(QStringLiteral("Auth response data is null: ") + parseApiResult(response.json()).message);
    }
    SmsLoginResponse login = parseSmsLoginResponse(data);
    // The identity gets the number the user signed in with, whatever the reply holds for it.
    login.user = login.user.withMobile(phone);
    co_return login;
}

// Serves both the sign-in and the cancellation code: the endpoint is the same, and "type" tells
// the service which one is wanted.
QCoro::Task<> sendCodeTask(std::shared_ptr<ApiClient> api, QString label, QString phone, QString type) {
    Json body = Json::object();
    // This endpoint calls the number "mobile", whereas the sign-in calls it "phone"; the two keys
    // are not interchangeable.
    body["mobile"] = authRemoteDataSourceUtf8(phone);
    body["type"] = authRemoteDataSourceUtf8(type);
    auto send = [api, body]() { return api->post(smsSendPath, body); };
    auto request = checkedRequest(std::move(label), std::move(send), Refusal::explained);
    co_await std::move(request);
}

QCoro::Task<> logoutTask(std::shared_ptr<ApiClient> api, std::optional<QString> accessToken) {
    RequestOptions options;
    // The session is revoked locally by now: the request goes out on its own token, and its answer (a 401 too) can
    // neither refresh nor expire anything.
    options.attributes.set(AuthSessionInterceptor::ownCredentialsKey, true);
    // With no token, or an empty one, the request still goes out but without an Authorization
    // header, rather than with a bare "Bearer ".
    if (accessToken && !accessToken->isEmpty()) {
        options.headers.append(
            {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken->toUtf8()});
    }
    auto send = [api, options]() { return api->post(logoutPath, Json(nullptr), CancelToken(), options); };
    co_await checkedRequest(QStringLiteral("Logout failed"), std::move(send));
}

QCoro::Task<> cancelTask(std::shared_ptr<ApiClient> api, QString code, AuthSessionSnapshot snapshot) {
    Json body = Json::object();
    body["code"] = authRemoteDataSourceUtf8(code);
    RequestOptions options;
    // The snapshot travels as an attribute of the request and is not part of the JSON body. It
    // ties the cancellation to the session the caller captured.
    options.attributes.set(QStringLiteral("authSessionSnapshot"), snapshot);
    auto send = [api, body, options]() { return api->post(cancelPath, body, CancelToken(), options); };
    auto request = checkedRequest(QStringLiteral("Account cancellation failed"), std::move(send), Refusal::explained);
    co_await std::move(request);
}

QCoro::Task<QString> cancellationPhoneTask(std::shared_ptr<ApiClient> api) {
    auto send = [api]() { return api->get(userInfoPath); };
    const HttpResponse response =
        co_await checkedRequest(QStringLiteral("Failed to load account cancellation user info"), std::move(send));
    const Json data = envelopeData(response);
    const Json& phone = jsonField(data, "phone");
    // The type is tested before the value is read, because get<std::string>() throws a JSON type
    // error on anything else. A phone sent as a number is therefore refused as an invalid
    // response, just like an empty one.
    if (!phone.is_string() || phone.get<std::string>().empty()) {
        throw InvalidResponseFailure(QStringLiteral("Account cancellation user info must contain a non-empty phone."));
    }
    co_return QString::fromStdString(phone.get<std::string>());
}

} // namespace

AuthRemoteDataSource::~AuthRemoteDataSource() = default;

ApiAuthRemoteDataSource::ApiAuthRemoteDataSource(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

// Decides whether a reply counts as a success, judging by its envelope and not by the HTTP status.
// It is static and uses no member, which lets checkedRequest call it without a data source.
ApiResult ApiAuthRemoteDataSource::checkResponse(const HttpResponse& response) {
    const Json& body = response.json();
    // Tested first, so a body such as a list or plain text fails with a clear error before the
    // envelope is parsed.
    if (!body.is_object())
        throw Exception(QStringLiteral("type error: the reply body is not a JSON object"));
    const ApiResult result = parseApiResult(response.body);
    // Any code but 0 is a failure, even under HTTP 200. The error carries the request, the
    // response and the service's message, so whoever handles it can still inspect the reply.
    if (result.code != 0)
        throw HttpError(HttpErrorKind::unknown, response.request, response, result.message);
    return result;
}

QCoro::Task<AuthIdentity> ApiAuthRemoteDataSource::fetchCurrentUser() {
    return fetchCurrentUserTask(m_api);
}

QCoro::Task<SmsLoginResponse> ApiAuthRemoteDataSource::loginWithSms(QString phone, QString code, QString inviteCode) {
    return loginTask(m_api, std::move(phone), std::move(code), std::move(inviteCode));
}

QCoro::Task<> ApiAuthRemoteDataSource::sendSmsCode(QString phone) {
    return sendCodeTask(m_api, QStringLiteral("Failed to send SMS code"), std::move(phone), QStringLiteral("login"));
}

QCoro::Task<> ApiAuthRemoteDataSource::logout(std::optional<QString> accessToken) {
    return logoutTask(m_api, std::move(accessToken));
}

// The snapshot comes from the caller and is not looked up here, so the request stays bound to that
// session even if another one begins meanwhile.
QCoro::Task<> ApiAuthRemoteDataSource::cancelAccount(QString code, AuthSessionSnapshot snapshot) {
    return cancelTask(m_api, std::move(code), std::move(snapshot));
}

QCoro::Task<> ApiAuthRemoteDataSource::sendAccountCancellationCode(QString phone) {
    return sendCodeTask(m_api, QStringLiteral("Failed to send account cancellation SMS code"), std::move(phone),
                        QStringLiteral("cancel"));
}

QCoro::Task<QString> ApiAuthRemoteDataSource::fetchAccountCancellationPhone() {
    return cancellationPhoneTask(m_api);
}

// Watches the client's provider, so the data source follows a replaced client.
const Provider<std::shared_ptr<AuthRemoteDataSource>> authRemoteDataSourceProvider{
    "authRemoteDataSourceProvider", [](Ref& ref) -> std::shared_ptr<AuthRemoteDataSource> {
        return std::make_shared<ApiAuthRemoteDataSource>(ref.watch(apiClientProvider));
    }};

} // namespace mz
