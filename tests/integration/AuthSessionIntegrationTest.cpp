#include "account/TokenRefreshFixture.h"
#include "core/async/TimerSource.h"

#include "IntegrationSupport.h"

#include "StandinConsole.h"
#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiConcurrencyLimiter.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/FailureMapping.h"
#include "features/account/session/AuthRemoteDataSource.h"
#include "features/account/session/AuthRepo.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/session/TokenRefreshClient.h"
#include "routes/AuthRefreshRoutes.h"

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

const QString probe = QStringLiteral("/standin/session");
const QString refreshPath = QStringLiteral("/api/mobile/auth/refresh");

// The real request stack (limiter, authentication, retry, log), the refresh client with its own client, and a session
// store over in-memory secrets, against the stand-in. The client's timers run on one manual clock, the stand-in's
// fault delays on another.
struct AuthStack {
    // Declared first: the stand-in and the clients cancel their timers on them when they go.
    ManualClock clock;
    ManualClock serverClock;
    QStringList console;
    StandinServer server{TimerSource::system()};
    SessionFixture session;
    // Shared with the expiry callback, which a request still under way at the end may call.
    std::shared_ptr<QList<AuthSessionSnapshot>> expired = std::make_shared<QList<AuthSessionSnapshot>>();
    std::shared_ptr<TokenRefreshClient> refresh;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<ApiClient> api;

    AuthStack() {
        server.setTimers(&serverClock);
        server.setConsoleSink([this](const QString& line) { console << line; });
        if (!server.listen())
            throw std::runtime_error("stand-in did not start");
        build();
    }
    ~AuthStack() { close(); }

    void build() {
        HttpClientOptions options = apiHttpClientOptions(server.baseUrl(), clock);
        refresh = std::make_shared<TokenRefreshClient>(session.store, server.baseUrl(), options);
        // The expiry callback of the running app signs out; here it records the snapshot and revokes.
        auto onExpire = [expired = expired, refresh = refresh](AuthSessionSnapshot snapshot) -> QCoro::Task<bool> {
            *expired << snapshot;
            return refresh->expireSession(snapshot);
        };
        http =
            createHttpClient(server.baseUrl(), options, authSessionInterceptorFactory(session.store, refresh, onExpire),
                             [](qint64) { return 0; });
        api = std::make_shared<ApiClient>(http);
    }
    // Requests still under way end (as cancelled) while everything they use is still here.
    void close() {
        if (http)
            http->close(true);
        if (refresh)
            refresh->dispose();
        waitFor([&] {
            return (!http || http->activeTransfers() == 0) && (!refresh || refresh->http()->activeTransfers() == 0);
        });
        processEvents();
    }

    AuthSessionSnapshot signIn() {
        const StandinTokenPair tokens = standinIssueTokens(server, 7);
        return session.signIn(tokens.accessToken, tokens.refreshToken, QStringLiteral("7"));
    }
    QList<StandinRequest> seen(const QByteArray& method, const QString& path) {
        return server.requestLog().matching(method, path);
    }
    // The token pair the stand-in holds for the session now.
    StandinTokenPair serverTokens() {
        const auto& entry = server.store().table("auth_tokens").back();
        return {QString::fromStdString(entry["accessToken"].get<std::string>()),
                QString::fromStdString(entry["refreshToken"].get<std::string>())};
    }
};

QByteArray bearer(const QString& token) {
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

} // namespace

class AuthSessionIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    void concurrentExpiredRequestsShareOneRefreshAndResendOnce_data() {
        QTest::addColumn<bool>("bodyCode");
        QTest::newRow("HTTP 401") << false;
        QTest::newRow("HTTP 200 with code 401") << true;
    }
    void concurrentExpiredRequestsShareOneRefreshAndResendOnce() {
        QFETCH(bool, bodyCode);
        AuthStack stack;
        stack.signIn();
        const QString oldAccess = *stack.session.storedAccess();
        const QString oldRefresh = *stack.session.storedRefresh();
        standinSetExpiryReply(stack.server, bodyCode ? StandinExpiryReply::bodyCode : StandinExpiryReply::httpStatus);
        standinExpireAccessTokens(stack.server);

        // The refresh that the first failure starts is held by the stand-in until every failure has arrived, so they
        // meet while it is pending.
        StandinFault heldRefresh;
        heldRefresh.delay = 1s;
        stack.server.faults().push("POST", refreshPath, heldRefresh);
        QList<std::shared_ptr<Pending<HttpResponse>>> requests;
        for (int i = 0; i < 3; ++i)
            requests << startPending(stack.api->get(probe));
        // All three are on their way with the old token.
        QCOMPARE(stack.http->activeTransfers(), 3);
        QVERIFY(
            waitFor([&] { return stack.http->activeTransfers() == 0 && stack.seen("POST", refreshPath).size() == 1; }));
        QCOMPARE(stack.refresh->pendingRefreshes(), 1);
        stack.serverClock.advance(1s);
        QVERIFY(
            waitFor([&] { return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->done; }); }));

        for (const auto& request : requests) {
            QVERIFY(request->value);
            QVERIFY(request->value->json()["data"]["userId"] == 7);
        }
        const auto refreshes = stack.seen("POST", refreshPath);
        QCOMPARE(refreshes.size(), 1);
        QVERIFY(refreshes[0].header("Authorization").isEmpty());
        QVERIFY(refreshes[0].json() == Json({{"refreshToken", oldRefresh.toStdString()}}));
        const auto probes = stack.seen("GET", probe);
        QCOMPARE(probes.size(), 6);
        const StandinTokenPair rotated = stack.serverTokens();
        for (int i = 0; i < 6; ++i)
            QCOMPARE(probes[i].header("Authorization"), bearer(i < 3 ? oldAccess : rotated.accessToken));
        QCOMPARE(stack.session.storedAccess(), rotated.accessToken);
        QCOMPARE(stack.session.storedRefresh(), rotated.refreshToken);
        QVERIFY(stack.expired->isEmpty());
    }

    void snakeCaseRefreshReplyIsAccepted() {
        AuthStack stack;
        stack.signIn();
        standinSetSnakeCaseRefreshReply(stack.server, true);
        standinExpireAccessTokens(stack.server);
        const HttpResponse response = test::await(stack.api->get(probe));
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(stack.session.storedAccess(), stack.serverTokens().accessToken);
        QCOMPARE(stack.session.storedRefresh(), stack.serverTokens().refreshToken);
    }

    void failedRefreshExpiresTheSession_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("refresh refused") << QStringLiteral("refused");
        QTest::newRow("refresh never answers") << QStringLiteral("silent");
    }
    void failedRefreshExpiresTheSession() {
        QFETCH(QString, how);
        AuthStack stack;
        const auto snapshot = stack.signIn();
        standinExpireAccessTokens(stack.server);
        if (how == QLatin1String("refused")) {
            stack.server.faults().pushStatuses("POST", refreshPath, {401});
        } else {
            StandinFault silent;
            silent.delay = 1h;
            stack.server.faults().push("POST", refreshPath, silent);
        }
        auto request = startPending(stack.api->get(probe));
        if (how == QLatin1String("silent")) {
            QVERIFY(waitFor([&] { return stack.seen("POST", refreshPath).size() == 1; }));
            stack.clock.advance(12'000ms);
        }
        QVERIFY(waitFor([&] { return request->done; }));

        const auto error = request->httpError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), 401);
        QCOMPARE(failureFromHttpError(*error).kind(), AppFailureKind::unauthorized);
        QCOMPARE(*stack.expired, QList<AuthSessionSnapshot>{snapshot});
        QVERIFY(!stack.session.store->isSnapshotCurrent(snapshot));
        QCOMPARE(stack.seen("GET", probe).size(), 1);
    }

    // A hung refresh call ends at the refresh's own limit (12 s) with its own message, not at the 10 s phase time-out
    // of the client it runs on.
    void aHungRefreshFailsAtItsOwnLimit() {
        AuthStack stack;
        const auto snapshot = stack.signIn();
        StandinFault silent;
        silent.delay = 1h;
        stack.server.faults().push("POST", refreshPath, silent);
        auto refresh = startPending(stack.refresh->refresh(snapshot));
        QVERIFY(waitFor([&] { return stack.seen("POST", refreshPath).size() == 1; }));
        stack.clock.advance(10'000ms);
        processEvents();
        QVERIFY(!refresh->done);
        stack.clock.advance(1'999ms);
        processEvents();
        QVERIFY(!refresh->done);
        stack.clock.advance(1ms);
        QVERIFY(waitFor([&] { return refresh->done; }));
        const auto error = refresh->httpError();
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::connectionTimeout);
        QCOMPARE(error->message(), QStringLiteral("Token refresh timeout"));
        QVERIFY(error->request()->path.endsWith(refreshPath));
    }

    // After a successful refresh, a re-send that fails for any reason but authentication hands its own failure to
    // the caller and leaves the refreshed session as it is; a full limiter queue does not turn the re-send away.
    void aRefreshedSessionOutlivesAFailedResend_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("server error") << QStringLiteral("5xx");
        QTest::newRow("time-out") << QStringLiteral("timeout");
        QTest::newRow("limiter queue full") << QStringLiteral("limiter");
    }
    void aRefreshedSessionOutlivesAFailedResend() {
        QFETCH(QString, fault);
        AuthStack stack;
        const auto snapshot = stack.signIn();
        standinExpireAccessTokens(stack.server);
        const QString ping = QStringLiteral("/standin/ping");
        QList<std::shared_ptr<Pending<HttpResponse>>> others;
        if (fault == QLatin1String("5xx")) {
            // The re-send and each of its three transport retries get a 503.
            stack.server.faults().pushStatuses("GET", probe, {0, 503, 503, 503, 503});
        } else if (fault == QLatin1String("timeout")) {
            StandinFault silent;
            silent.delay = 1h;
            stack.server.faults().push("GET", probe, StandinFault{});
            stack.server.faults().push("GET", probe, silent, 4);
        } else {
            StandinFault heldRefresh;
            heldRefresh.delay = 1s;
            stack.server.faults().push("POST", refreshPath, heldRefresh);
        }
        auto request = startPending(stack.api->get(probe));
        QVERIFY(waitFor([&] { return stack.seen("POST", refreshPath).size() == 1; }));

        if (fault == QLatin1String("limiter")) {
            // While the refresh is out, 8 other requests take every permit and 32 more wait.
            StandinFault slow;
            slow.delay = 2s;
            stack.server.faults().push("GET", ping, slow, 40);
            for (int i = 0; i < 40; ++i)
                others << startPending(stack.api->get(ping));
            auto& limiter = dynamic_cast<ApiConcurrencyLimiter&>(*stack.http->interceptors().front());
            QCOMPARE(limiter.inFlight(), 8);
            QCOMPARE(limiter.waiting(), 32);
            stack.serverClock.advance(1s); // the refresh answers; the re-send meets the full queue
            QVERIFY(waitFor([&] { return limiter.waiting() == 33; }));
            QVERIFY(!request->done);
            QVERIFY(waitFor([&] {
                stack.serverClock.advance(1s);
                return request->done && std::all_of(others.begin(), others.end(), [](auto& r) { return r->done; });
            }));
        } else {
            // At least: with 0 ms back-offs the 503 retries may already be in when this is polled.
            QVERIFY(waitFor([&] { return stack.seen("GET", probe).size() >= 2; }));
            // Back-offs are 0 ms here; a silent re-send ends at its 10 s phase time-out.
            QVERIFY(waitFor([&] {
                stack.clock.advance(fault == QLatin1String("timeout") ? 1'000ms : 0ms);
                return request->done;
            }));
        }

        if (fault == QLatin1String("limiter")) {
            QVERIFY(request->value);
            QVERIFY(request->value->json()["data"]["userId"] == 7);
        } else {
            const auto error = request->httpError();
            QVERIFY(error);
            if (fault == QLatin1String("5xx")) {
                QCOMPARE(error->statusCode(), 503);
                QCOMPARE(stack.seen("GET", probe).size(), 5);
            } else {
                QCOMPARE(failureFromHttpError(*error).kind(), AppFailureKind::network);
            }
        }
        QVERIFY(stack.expired->isEmpty());
        QVERIFY(stack.session.store->isSnapshotCurrent(snapshot));
        QCOMPARE(stack.session.storedAccess(), stack.serverTokens().accessToken);
        QCOMPARE(stack.seen("POST", refreshPath).size(), 1);
    }

    void secondAuthenticationFailureExpiresTheSession() {
        AuthStack stack;
        const auto snapshot = stack.signIn();
        standinExpireAccessTokens(stack.server);
        stack.server.faults().pushStatuses("GET", probe, {0, 401}); // the re-send is refused again
        auto request = startPending(stack.api->get(probe));
        QVERIFY(waitFor([&] { return request->done; }));

        QCOMPARE(request->httpError()->statusCode(), 401);
        QCOMPARE(stack.seen("POST", refreshPath).size(), 1);
        QCOMPARE(stack.seen("GET", probe).size(), 2);
        QCOMPARE(*stack.expired, QList<AuthSessionSnapshot>{snapshot});
        QVERIFY(!stack.session.store->isSnapshotCurrent(snapshot));
    }

    void replyOfAReplacedSessionFailsStale() {
        AuthStack stack;
        stack.signIn();
        StandinFault slow;
        slow.delay = 1s;
        stack.server.faults().push("GET", probe, slow);
        auto request = startPending(stack.api->get(probe));
        QVERIFY(waitFor([&] { return stack.seen("GET", probe).size() == 1; }));
        stack.signIn(); // another session takes over while the reply is on its way
        stack.serverClock.advance(1s);
        QVERIFY(waitFor([&] { return request->done; }));

        const auto error = request->httpError();
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::cancel);
        QCOMPARE(error->message(), QStringLiteral("Request belongs to a stale authentication session"));
        QCOMPARE(failureFromHttpError(*error).message(), QStringLiteral("请求已取消"));
        QVERIFY(stack.expired->isEmpty());
    }

    // While the store has no usable session, requests go out without one (no snapshot, no token) instead of failing
    // as stale, so the sign-in that makes the store usable again reaches the service.
    void signInGetsThroughWhileTheStoreIsUnusable_data() {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("quarantine marker found at start") << true;
        QTest::newRow("revocation whose record write failed") << false;
    }
    void signInGetsThroughWhileTheStoreIsUnusable() {
        QFETCH(bool, atStart);
        AuthStack stack;
        if (atStart) {
            stack.close();
            stack.http.reset();
            stack.refresh.reset();
            stack.api.reset();
            stack.session.startQuarantined();
            stack.build();
        } else {
            stack.signIn();
            stack.session.backend->failOn(FailingSecureStorageBackend::Operation::write, storageKeys::authSession, 1);
            QVERIFY_THROWS_EXCEPTION(AuthSessionRevocationException, test::await(stack.session.store->revokeCurrent()));
            stack.server.requestLog().clear();
        }
        const auto unusable = stack.session.capture();
        QCOMPARE(stack.session.store->snapshotStatus(unusable), AuthSessionSnapshotStatus::unusable);
        auto repo = std::make_shared<DefaultAuthRepo>(std::make_shared<ApiAuthRemoteDataSource>(stack.api),
                                                      std::make_shared<KeyValueCachedUserStore>(stack.session.keyValue),
                                                      stack.session.store);
        const QString phone = QStringLiteral("13800001234");

        const auto sent = test::await(repo->sendSmsCode(phone));
        QVERIFY2(sent.isSuccess(), qPrintable(sent.isFailure() ? sent.failure().message() : QString()));
        const QString code = lastSmsCode(stack.console);
        QVERIFY(!code.isEmpty());
        auto agreement = startPending(stack.api->get(QStringLiteral("/api/mobile/agreements/user_agreement")));
        QVERIFY(waitFor([&] { return agreement->done; }));
        QVERIFY(!agreement->httpError() || agreement->httpError()->kind() != HttpErrorKind::cancel);

        const auto login = test::await(repo->loginWithSms(phone, code, QString()));
        QVERIFY2(login.isSuccess(), qPrintable(login.isFailure() ? login.failure().message() : QString()));
        for (const auto& entry : stack.server.requestLog().entries())
            QVERIFY2(entry.header("Authorization").isEmpty(), qPrintable(entry.path));
        QVERIFY(!stack.session.keyValue->contains(storageKeys::authSessionQuarantine));

        // Signed in: requests carry the new session's token.
        const HttpResponse me = test::await(stack.api->get(probe));
        QCOMPARE(me.statusCode, 200);
        QCOMPARE(stack.seen("GET", probe).last().header("Authorization"), bearer(stack.serverTokens().accessToken));
        QVERIFY(stack.expired->isEmpty());
    }
};

MZ_TEST(AuthSessionIntegrationTest)
#include "AuthSessionIntegrationTest.moc"
