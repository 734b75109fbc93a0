/*
 * Tests the authentication stage of the HTTP chain together with the session store and the token
 * refresh client. A request is stamped with the current session snapshot and its bearer token;
 * after a 401 the tokens are refreshed and the request is sent once more, and if that does not
 * help the session is expired. Scripted services stand at the end of both clients and can hold
 * replies, so a test can change the session at a chosen moment. Many cases check that a request
 * belonging to one session never affects or uses the next.
 */
#include "TokenRefreshFixture.h"

#include "core/async/TimerSource.h"
#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/FailureMapping.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/TokenRefreshClient.h"

using namespace mz;
using namespace mz::test;

namespace {

// The scripted services answer in place of the network, so nothing has to listen at this address.
const QString base = QStringLiteral("http://127.0.0.1:9");

// The API client's chain with the authentication stage, the network replaced by scripted services: one for the
// API, one behind the refresh client's own client.
struct Stack {
    SessionFixture session;
    std::shared_ptr<ScriptedService> api = std::make_shared<ScriptedService>();
    std::shared_ptr<ScriptedService> refreshService = std::make_shared<ScriptedService>();
    std::shared_ptr<TokenRefreshClient> refreshClient;
    std::shared_ptr<HttpClient> http;
    // Records each snapshot handed to the expiry callback, so a test can check both that a session
    // was expired and how often.
    QList<AuthSessionSnapshot> expired;

    Stack() { build(); }

    // Interceptors are added in the order a request passes them. The scripted API service comes
    // last, so it sees the Authorization header set by the authentication stage.
    void build() {
        refreshClient = std::make_shared<TokenRefreshClient>(session.store, base,
                                                             apiHttpClientOptions(base, TimerSource::system()));
        refreshClient->http()->addInterceptor(refreshService);
        http = HttpClient::create(apiHttpClientOptions(base, TimerSource::system()));
        http->addInterceptor(authSessionInterceptorFactory(session.store, refreshClient,
                                                           [this](AuthSessionSnapshot snapshot) -> QCoro::Task<bool> {
                                                               // The callback records the snapshot and then really
                                                               // expires the session, so later checks on the store
                                                               // see the effect. It captures this, so the Stack
                                                               // must stay in place while its client is in use.
                                                               expired << snapshot;
                                                               return refreshClient->expireSession(snapshot);
                                                           }));
        http->addInterceptor(api);
    }

    // The next run starts with the quarantine marker stored (the old run's clients let go of its store first).
    void restartQuarantined() {
        http.reset();
        refreshClient.reset();
        session.startQuarantined();
        build();
    }

    // Starts the request and returns at once; the caller waits for done. A given snapshot is
    // stored on the request beforehand, as for a request issued under an earlier session, and
    // otherwise the stage has to find the current one itself.
    std::shared_ptr<Running<HttpResponse>> send(QByteArray method, QString path,
                                                std::optional<AuthSessionSnapshot> snapshot = std::nullopt,
                                                bool replyOnTape = false) {
        auto request = HttpRequest::make(std::move(method), std::move(path));
        request->replyOnTape = replyOnTape;
        if (snapshot)
            request->attributes.set(QStringLiteral("authSessionSnapshot"), *snapshot);
        lastRequest = request;
        return startRunning(http->fetch(request));
    }
    // Kept because the stage writes its marks into the request's attributes, which tests read
    // after the reply. Each send replaces it.
    std::shared_ptr<HttpRequest> lastRequest;
};

// A stale session shows up as a cancelled request with its own message. It is told apart by
// isStaleSessionError, while the failure made from it reads like any other cancelled request.
void verifyStale(const Running<HttpResponse>& running) {
    const auto error = running.errorAs<HttpError>();
    QVERIFY(error);
    QCOMPARE(error->kind(), HttpErrorKind::cancel);
    QCOMPARE(error->message(), AuthSessionInterceptor::staleSessionMessage);
    QVERIFY(AuthSessionInterceptor::isStaleSessionError(*error));
    QCOMPARE(failureFromHttpError(*error).message(), QStringLiteral("请求已取消"));
}

} // namespace

class AuthInterceptorTest : public QObject {
    Q_OBJECT
private slots:
    void stampsTheSessionAndItsBearerToken() {
        Stack stack;
        const auto snapshot = stack.session.signIn(QStringLiteral("at-1"), QStringLiteral("rt-1"), QStringLiteral("7"));
        const auto sent = stack.send("GET", QStringLiteral("/api/mobile/auth/me"));
        QVERIFY(waitFor([&] { return sent->done; }));
        QVERIFY(sent->value);
        QCOMPARE(stack.api->authorizations, QList<QByteArray>{"Bearer at-1"});
        // The stamped snapshot equals the one from the sign-in, which is what later ties the reply
        // to this session.
        QCOMPARE(*stack.lastRequest->attributes.get<AuthSessionSnapshot>(QStringLiteral("authSessionSnapshot")),
                 snapshot);

        // The refresh call is never stamped, whichever client carries it.
        const auto refresh = stack.send("POST", TokenRefreshClient::refreshPath);
        QVERIFY(waitFor([&] { return refresh->done; }));
        // An empty entry means the request went out without a bearer token, although a session is
        // signed in. A refresh that was itself stamped would fall under the handling it serves.
        QCOMPARE(stack.api->authorizations.last(), QByteArray());
        QVERIFY(!stack.lastRequest->attributes.contains(QStringLiteral("authSessionSnapshot")));
    }

    void requestWhoseSessionIsRevokedBeforeItGoesOutFailsStale() {
        Stack stack;
        const auto first = stack.session.signIn(QStringLiteral("at-a"), QStringLiteral("rt-a"), QStringLiteral("1"));
        // Holding the storage backend keeps the revocation unfinished until the request has been
        // issued, which fixes the order of the two.
        stack.session.backend->hold();
        auto revoking = startRunning(stack.session.store->revoke(first));
        // Issued under the first session; its token read queues behind the revocation.
        const auto sent = stack.send("GET", QStringLiteral("/api/mobile/user/profile"), first);
        stack.session.backend->release();
        QVERIFY(waitFor([&] { return sent->done && revoking->done; }));
        stack.session.signIn(QStringLiteral("at-b"), QStringLiteral("rt-b"), QStringLiteral("2"));

        verifyStale(*sent);
        QVERIFY(stack.api->paths.isEmpty()); // never reached the service with any token
        // The session was already revoked by the store, so the stage has nothing to expire.
        QVERIFY(stack.expired.isEmpty());
    }

    // A 200 or 401 that arrives after another user signed in must not be used for the new session,
    // so both become stale errors. A 500 is handed on as it came.
    void replyForAReplacedSessionFailsStale_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stale");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("401") << 401 << true;
        QTest::newRow("500 passes unchanged") << 500 << false;
    }
    void replyForAReplacedSessionFailsStale() {
        QFETCH(int, status);
        QFETCH(bool, stale);
        Stack stack;
        stack.session.signIn(QStringLiteral("at-a"), QStringLiteral("rt-a"), QStringLiteral("1"));
        // The reply is held until the second sign-in is done, so the request goes out under the
        // first session and is answered under the second.
        stack.api->hold = true;
        stack.api->handler = [status](const HttpRequest&) { return ScriptedService::Reply{status}; };
        const auto sent = stack.send("GET", QStringLiteral("/api/mobile/user/profile"));
        QVERIFY(waitFor([&] { return stack.api->heldCount() == 1; }));
        stack.session.signIn(QStringLiteral("at-b"), QStringLiteral("rt-b"), QStringLiteral("2"));
        stack.api->releaseAll();
        QVERIFY(waitFor([&] { return sent->done; }));

        if (stale) {
            verifyStale(*sent);
        } else {
            QCOMPARE(sent->errorAs<HttpError>()->statusCode(), status);
        }
        // Even the 401 starts no refresh and no expiry, since it concerns the replaced session.
        // The tokens of the new session stay as they were.
        QVERIFY(stack.refreshService->paths.isEmpty());
        QVERIFY(stack.expired.isEmpty());
        QCOMPARE(stack.session.storedAccess(), QStringLiteral("at-b"));
    }

    void signInRequestsGoOutAnonymouslyWhileTheStoreIsUnusable_data() {
        QTest::addColumn<bool>("quarantinedAtStart");
        QTest::newRow("quarantine marker found at start") << true;
        QTest::newRow("revocation whose write failed") << false;
    }
    // Covers two ways to an unusable store: a quarantine marker already present when the clients
    // are built, and a revocation in this run whose write to storage failed.
    void signInRequestsGoOutAnonymouslyWhileTheStoreIsUnusable() {
        QFETCH(bool, quarantinedAtStart);
        Stack stack;
        if (quarantinedAtStart) {
            stack.session.signIn(QStringLiteral("at-old"), QStringLiteral("rt-old"), QStringLiteral("1"));
            stack.restartQuarantined();
        } else {
            const auto old =
                stack.session.signIn(QStringLiteral("at-old"), QStringLiteral("rt-old"), QStringLiteral("1"));
            // Makes the write of the stored session fail, so that the revocation below cannot be
            // completed in storage.
            stack.session.backend->failOn(FailingSecureStorageBackend::Operation::write, storageKeys::authSession, 1);
            try {
                test::await(stack.session.store->revoke(old));
            } catch (const AuthSessionRevocationException&) {
            }
        }
        // Confirms the precondition for both rows: even a snapshot captured just now does not
        // count as current. Requests after this point have no session to carry.
        QVERIFY(!stack.session.store->isSnapshotCurrent(stack.session.capture()));

        stack.api->handler = [](const HttpRequest& request) {
            // The service refuses the one protected request among them.
            return ScriptedService::Reply{request.path.endsWith(QLatin1String("/auth/me")) ? 401 : 200};
        };
        const QStringList paths{QStringLiteral("/api/common/sms/send"), QStringLiteral("/api/mobile/auth/sms/login"),
                                QStringLiteral("/api/mobile/agreements/user_agreement"),
                                QStringLiteral("/api/mobile/agreements/privacy_policy")};
        for (const QString& path : paths) {
            // The agreements are read with GET; the two sign-in steps are sent with POST.
            const auto sent = stack.send(path.contains(QLatin1String("agreements")) ? "GET" : "POST", path);
            QVERIFY(waitFor([&] { return sent->done; }));
            QVERIFY2(sent->value, qPrintable(path));
            QVERIFY(!stack.lastRequest->attributes.contains(QStringLiteral("authSessionSnapshot")));
        }
        QCOMPARE(stack.api->paths, paths);
        // One empty entry for each of the four paths: every request reached the service and none
        // carried the old token.
        QCOMPARE(stack.api->authorizations, QList<QByteArray>(paths.size(), QByteArray()));

        // A 401 of an anonymous request is the service's answer, not a stale session: no refresh, no expiry.
        const auto me = stack.send("GET", QStringLiteral("/api/mobile/auth/me"));
        QVERIFY(waitFor([&] { return me->done; }));
        // The original 401 comes through as an HTTP error, in contrast to the cancelled request of
        // a stale session.
        QCOMPARE(me->errorAs<HttpError>()->statusCode(), 401);
        QCOMPARE(failureFromHttpError(*me->errorAs<HttpError>()).kind(), AppFailureKind::unauthorized);
        QVERIFY(stack.refreshService->paths.isEmpty());
        QVERIFY(stack.expired.isEmpty());

        // An anonymous reply that arrives after the sign-in completed is still delivered; later requests carry the
        // new session.
        stack.api->hold = true;
        const auto agreement = stack.send("GET", QStringLiteral("/api/mobile/agreements/user_agreement"));
        QVERIFY(waitFor([&] { return stack.api->heldCount() == 1; }));
        // Captured while the store is still unusable. The new session is started from this
        // snapshot, which shows that an unusable store does not block a sign-in.
        const auto unusable = stack.session.capture();
        const auto signedIn = test::await(stack.session.store->beginSession(
            unusable, QStringLiteral("at-new"), QStringLiteral("rt-new"), QStringLiteral("2")));
        QVERIFY(signedIn);
        stack.api->releaseAll();
        QVERIFY(waitFor([&] { return agreement->done; }));
        // The request had no session when it was sent, so there is none that the sign-in could
        // have made stale.
        QVERIFY(agreement->value);

        stack.api->hold = false;
        const auto profile = stack.send("GET", QStringLiteral("/api/mobile/user/profile"));
        QVERIFY(waitFor([&] { return profile->done; }));
        QVERIFY(profile->value);
        QCOMPARE(stack.api->authorizations.last(), QByteArray("Bearer at-new"));
    }

    // The rows differ in how the refusal arrives: as HTTP status 401, or as status 200 with code
    // 401 in the body, the latter also with the reply on a tape. All of them must lead to one
    // refresh and one expiry.
    void secondAuthenticationFailureExpiresTheSessionOnce_data() {
        QTest::addColumn<bool>("bodyCode");
        QTest::addColumn<bool>("onTape");
        QTest::newRow("HTTP 401") << false << false;
        QTest::newRow("body code 401") << true << false;
        QTest::newRow("body code 401 on a tape") << true << true;
    }
    void secondAuthenticationFailureExpiresTheSessionOnce() {
        QFETCH(bool, bodyCode);
        QFETCH(bool, onTape);
        Stack stack;
        const auto snapshot = stack.session.signIn(QStringLiteral("at-1"), QStringLiteral("rt-1"), QStringLiteral("7"));
        // The refresh succeeds with new tokens, but the API below refuses every request, so the
        // repeated request fails as well.
        stack.refreshService->handler = [](const HttpRequest&) {
            return ScriptedService::Reply{200, Json{{"accessToken", "at-2"}, {"refreshToken", "rt-2"}}};
        };
        stack.api->handler = [bodyCode](const HttpRequest&) {
            return bodyCode ? ScriptedService::Reply{200, Json{{"code", 401}, {"message", "expired"}}}
                            : ScriptedService::Reply{401, Json{{"code", 401}}};
        };
        const auto sent = stack.send("GET", QStringLiteral("/api/mobile/user/profile"), std::nullopt, onTape);
        QVERIFY(waitFor([&] { return sent->done; }));

        // The first try carries at-1, the refresh gives at-2, and the repeat carries at-2. There
        // is no third try, which keeps a service that always refuses from causing an endless loop.
        QCOMPARE(stack.api->authorizations, (QList<QByteArray>{"Bearer at-1", "Bearer at-2"}));
        QCOMPARE(stack.refreshService->paths.size(), 1);
        // The expired snapshot still equals the one from the sign-in, although the tokens changed
        // in between: a refresh continues the same session.
        QCOMPARE(stack.expired, QList<AuthSessionSnapshot>{snapshot});
        QVERIFY(stack.lastRequest->attributes.value(QStringLiteral("terminalAuthFailure"), false));
        if (bodyCode) {
            // The service answered with status 200, so the caller receives a value whose body
            // holds the 401, not an HttpError.
            QVERIFY(sent->value);
            QVERIFY(sent->value->json()["code"] == 401);
            // The repeated request must deliver its reply in the form first asked for, on a tape
            // only if replyOnTape was set.
            QCOMPARE(bool(sent->value->tape), onTape);
        } else {
            const auto error = sent->errorAs<HttpError>();
            QVERIFY(error);
            QCOMPARE(error->statusCode(), 401);
            QCOMPARE(failureFromHttpError(*error).kind(), AppFailureKind::unauthorized);
        }
        QVERIFY(!stack.session.store->isSnapshotCurrent(snapshot));
    }

    // Each row makes the refresh fail in a different way, and the result is the same: the request
    // is not repeated, its own 401 is returned and the session is expired.
    void failedRefreshExpiresTheSessionAndGivesTheFirstFailure_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("no refresh token") << QStringLiteral("none");
        QTest::newRow("empty access token") << QStringLiteral("empty");
        QTest::newRow("refresh refused") << QStringLiteral("401");
        QTest::newRow("network error") << QStringLiteral("down");
    }
    void failedRefreshExpiresTheSessionAndGivesTheFirstFailure() {
        QFETCH(QString, how);
        Stack stack;
        // For the "none" row an empty refresh token is stored, so there is nothing to refresh
        // with.
        const auto snapshot = stack.session.signIn(QStringLiteral("at-1"),
                                                   how == QLatin1String("none") ? QString() : QStringLiteral("rt-1"),
                                                   QStringLiteral("7"));
        stack.refreshService->handler = [how](const HttpRequest&) {
            if (how == QLatin1String("down"))
                return ScriptedService::Reply{0, Json(), HttpErrorKind::connectionError};
            if (how == QLatin1String("401"))
                return ScriptedService::Reply{401, Json{{"code", 401}}};
            // A reply with status 200 but an empty access token counts as a failed refresh, even
            // though it brings a refresh token.
            return ScriptedService::Reply{200, Json{{"accessToken", ""}, {"refreshToken", "rt-2"}}};
        };
        stack.api->handler = [](const HttpRequest&) { return ScriptedService::Reply{401, Json{{"code", 401}}}; };
        const auto sent = stack.send("GET", QStringLiteral("/api/mobile/user/profile"));
        QVERIFY(waitFor([&] { return sent->done; }));

        QCOMPARE(stack.api->paths.size(), 1); // not re-sent
        // The caller sees the API's 401 and not the error of the refresh. In the "down" row the
        // refresh ends in a connection error, which is not passed on.
        QCOMPARE(sent->errorAs<HttpError>()->statusCode(), 401);
        // A network error during the refresh ends the session too, just like an outright refusal.
        QCOMPARE(stack.expired, QList<AuthSessionSnapshot>{snapshot});
        QVERIFY(!stack.session.store->isSnapshotCurrent(snapshot));
    }

    void sessionChangedDuringTheRefreshExpiresNothing() {
        Stack stack;
        stack.session.signIn(QStringLiteral("at-a"), QStringLiteral("rt-a"), QStringLiteral("1"));
        // Holding the refresh reply leaves room for the second sign-in between the first 401 and
        // the arrival of the new token.
        stack.refreshService->hold = true;
        stack.refreshService->handler = [](const HttpRequest&) {
            return ScriptedService::Reply{200, Json{{"accessToken", "at-a2"}}};
        };
        stack.api->handler = [](const HttpRequest&) { return ScriptedService::Reply{401, Json{{"code", 401}}}; };
        const auto sent = stack.send("GET", QStringLiteral("/api/mobile/user/profile"));
        QVERIFY(waitFor([&] { return stack.refreshService->heldCount() == 1; }));
        // From here at-a2, the token on its way, belongs to a session that is no longer current.
        stack.session.signIn(QStringLiteral("at-b"), QStringLiteral("rt-b"), QStringLiteral("2"));
        stack.refreshService->releaseAll();
        QVERIFY(waitFor([&] { return sent->done; }));

        verifyStale(*sent);
        // The refresh came to nothing for the first session, but expiring here could hit the
        // second user, so no expiry is requested.
        QVERIFY(stack.expired.isEmpty());
        // The request is not repeated either: neither at-a2 nor the second user's token may be
        // used for it.
        QCOMPARE(stack.api->paths.size(), 1);
        QCOMPARE(stack.session.storedAccess(), QStringLiteral("at-b")); // the late refresh changed nothing
    }
};

MZ_TEST(AuthInterceptorTest)
#include "AuthInterceptorTest.moc"
