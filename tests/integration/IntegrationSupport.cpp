#include "IntegrationSupport.h"

#include "StandinConsole.h"
#include "routes/AuthRefreshRoutes.h"
#include "support/TestSupport.h"

#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/network/HttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/session/TokenRefreshClient.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace mz::test {

namespace {

TimerSource& serverTimersOf(const SignedInStandin::Options& options, ManualClock& serverClock) {
    return options.manualServerTimers ? static_cast<TimerSource&>(serverClock) : TimerSource::system();
}

} // namespace

SignedInStandin::SignedInStandin(Options options)
    : m_quiet(options.quietDiagnostics), server(serverTimersOf(options, serverClock)),
      clock(options.clockStart.value_or(ManualClock().now())) {
    if (m_quiet)
        m_previousSink = diagnostics::setSink([](const QString&) {});
    if (options.manualServerTimers)
        server.setTimers(&serverClock);
    server.setConsoleSink([this](const QString& line) { console << line; });
    if (!server.listen())
        throw std::runtime_error("stand-in did not start");
    keyValue = KeyValueStore::open(dir.path());
    auto kv = keyValue;
    secure = std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                             [kv](const QString& key) { return kv->remove(key); });
    session = std::make_shared<AuthSessionStore>(std::make_shared<AuthSessionStorage>(secure, keyValue));
    TimerSource& clientTimers = options.manualClientTimers ? static_cast<TimerSource&>(clock) : TimerSource::system();
    refresh = std::make_shared<TokenRefreshClient>(session, server.baseUrl(), apiHttpClientOptions({}, clientTimers));
    api = std::make_shared<ApiClient>(createHttpClient(server.baseUrl(), apiHttpClientOptions({}, clientTimers),
                                                       authSessionInterceptorFactory(session, refresh)));
    auto repo = std::make_shared<DefaultAuthRepo>(std::make_shared<ApiAuthRemoteDataSource>(api),
                                                  std::make_shared<KeyValueCachedUserStore>(keyValue), session);
    controller = std::make_shared<AuthController>(repo, clock);
}

SignedInStandin::~SignedInStandin() {
    controller.reset();
    const auto http = api->http();
    http->close(true);
    waitFor([&] { return http->activeTransfers() == 0; });
    processEvents();
    if (m_quiet)
        diagnostics::setSink(m_previousSink);
}

qint64 SignedInStandin::signIn(const QString& phone) {
    if (!await(controller->sendSmsCode(phone)))
        throw std::runtime_error("code not sent");
    clock.advance(std::chrono::seconds(60));
    const auto result = await(controller->loginWithSms(phone, lastSmsCode(console), {}));
    if (!result)
        throw std::runtime_error("sign-in failed");
    userId = result->identity.id.toLongLong();
    return userId;
}

qint64 SignedInStandin::signInDirectly(const QString& mobile, const QString& username) {
    const qint64 id = server.store().nextId();
    server.store()
        .table("auth_users")
        .push_back(Json{{"id", id},
                        {"username", username.toStdString()},
                        {"mobile", mobile.toStdString()},
                        {"email", ""},
                        {"cancelled", false}});
    const StandinTokenPair tokens = standinIssueTokens(server, id);
    if (!await(session->beginSession(await(session->captureSnapshot()), tokens.accessToken, tokens.refreshToken,
                                     QString::number(id))))
        throw std::runtime_error("no session");
    userId = id;
    return id;
}

std::vector<Override> SignedInStandin::clientOverrides() const {
    return {appConfigProvider.overrideWithValue(AppConfig{server.baseUrl(), {}}),
            keyValueStoreProvider.overrideWithValue(keyValue), secureStorageProvider.overrideWithValue(secure),
            authSessionStoreProvider.overrideWithValue(session), apiClientProvider.overrideWithValue(api)};
}

int SignedInStandin::count(const QByteArray& method, const QString& path) {
    return int(server.requestLog().matching(method, path).size());
}

void SignedInStandin::replaceNextBody(const QByteArray& method, const QString& path, const Json& body) {
    StandinFault fault;
    fault.jsonBody = QByteArray::fromStdString(body.dump());
    server.faults().push(method, path, fault);
}

} // namespace mz::test
