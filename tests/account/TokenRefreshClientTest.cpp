/*
 * Exercises TokenRefreshClient against a session store and a scripted HTTP service, both inside
 * the process. A test signs a session in, hands its snapshot to refresh(), and then checks the
 * outcome, the requests the service saw and the tokens left in the store. Holding the service
 * keeps a call in flight, which is how sharing, a session change midway and the timeout are
 * reached. Timeouts run on the manual clock, while waitFor() lets the asynchronous steps complete.
 */
#include "TokenRefreshFixture.h"

#include "core/async/ManualClock.h"
#include "core/result/Diagnostics.h"
#include "features/account/session/TokenRefreshClient.h"

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// The refresh client with its network replaced by a scripted service, on a manual clock.
struct Refresh {
    // Declared before the client, which is built on this session's store.
    SessionFixture session;
    ManualClock clock;
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    std::shared_ptr<TokenRefreshClient> client;

    Refresh() {
        // The options carry the manual clock, so a timeout comes from advancing it and no test has
        // to wait in real time.
        HttpClientOptions options = apiHttpClientOptions(QStringLiteral("http://127.0.0.1:9"), clock);
        client = std::make_shared<TokenRefreshClient>(session.store, QStringLiteral("http://127.0.0.1:9"), options);
        // Added before a test can start a refresh, so even the first request meets the script.
        client->http()->addInterceptor(service);
    }

    // The handler keeps a copy of the reply and gives it to every request until answer() is called
    // again.
    void answer(ScriptedService::Reply reply) {
        service->handler = [reply](const HttpRequest&) { return reply; };
    }
};

// Collects diagnostic lines while it lives and puts the previous sink back afterwards. The sink
// points at this object, so it must stay in place; declare it first in a test so that it outlasts
// the objects that log.
struct TokenRefreshClientCapturedLines {
    QStringList lines;
    diagnostics::Sink previous;
    TokenRefreshClientCapturedLines() {
        previous = diagnostics::setSink([this](const QString& line) { lines << line; });
    }
    ~TokenRefreshClientCapturedLines() { diagnostics::setSink(previous); }
};

// Empty when the refresh failed with another type, which lets a test check what a failure is and
// also what it is not.
template <class E> std::optional<E> failureOf(const std::shared_ptr<Running<QString>>& running) {
    return running->errorAs<E>();
}

} // namespace

class TokenRefreshClientTest : public QObject {
    Q_OBJECT
private slots:
    void oneRefreshIsSharedBySessionAndForgottenWhenDone() {
        TokenRefreshClientCapturedLines captured;
        Refresh refresh;
        const auto snapshot =
            refresh.session.signIn(QStringLiteral("at-1"), QStringLiteral("rt-1"), QStringLiteral("7"));
        refresh.answer({200, Json{{"accessToken", "at-2"}, {"refreshToken", "rt-2"}}});
        // Held so that the first call is still in flight when the other two refreshes arrive.
        refresh.service->hold = true;

        QList<std::shared_ptr<Running<QString>>> joined;
        // The first refresh makes the request; the second and third, for the same session, wait
        // for its result.
        for (int i = 0; i < 3; ++i)
            joined << startRunning(refresh.client->refresh(snapshot));
        QVERIFY(waitFor([&] { return refresh.service->heldCount() == 1; }));
        // Three callers but one pending entry.
        QCOMPARE(refresh.client->pendingRefreshes(), 1);
        refresh.service->releaseAll();
        QVERIFY(waitFor([&] { return joined[0]->done && joined[1]->done && joined[2]->done; }));

        for (const auto& one : joined)
            QCOMPARE(one->value, QStringLiteral("at-2"));
        QCOMPARE(refresh.service->paths, QStringList{TokenRefreshClient::refreshPath});
        // The single request carries the old refresh token in its body, and the next check shows
        // that it goes out without an authorization value.
        QVERIFY(refresh.service->bodies[0] == Json({{"refreshToken", "rt-1"}}));
        QCOMPARE(refresh.service->authorizations, QList<QByteArray>{QByteArray()});
        // The entry has to go when the refresh is done, or a later refresh would be handed the old
        // result.
        QCOMPARE(refresh.client->pendingRefreshes(), 0);
        QCOMPARE(refresh.session.storedAccess(), QStringLiteral("at-2"));
        QCOMPARE(refresh.session.storedRefresh(), QStringLiteral("rt-2"));
        // The lines exist only while diagnostics are enabled. Of three callers one starts the call
        // and two share it, hence 2.
        if (diagnostics::enabled()) {
            QCOMPARE(captured.lines.count(QStringLiteral("refresh() sharing in-flight refresh for epoch %1, subject 7")
                                              .arg(snapshot.generation)),
                     2);
        }

        // A refresh after the last one finished makes a call of its own, with the rotated refresh token.
        refresh.service->hold = false;
        refresh.answer({200, Json{{"accessToken", "at-3"}}});
        // The snapshot from before the first refresh is still accepted: new tokens do not make a
        // new session.
        QCOMPARE(test::await(refresh.client->refresh(snapshot)), QStringLiteral("at-3"));
        QCOMPARE(refresh.service->paths.size(), 2);
        QVERIFY(refresh.service->bodies[1] == Json({{"refreshToken", "rt-2"}}));
        QCOMPARE(refresh.session.storedRefresh(), QStringLiteral("rt-2")); // no new one given: kept
    }

    void replyFormsOfTheRefresh_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("access");  // empty: the refresh fails
        QTest::addColumn<QString>("refresh"); // the refresh token stored afterwards
        QTest::addColumn<QString>("failure");
        QTest::newRow("camel case") << 200 << QByteArray(R"({"accessToken":"at-2","refreshToken":"rt-2"})") << "at-2"
                                    << "rt-2"
                                    << "";
        // Both spellings of the keys give the same stored tokens.
        QTest::newRow("snake case") << 200 << QByteArray(R"({"access_token":"at-2","refresh_token":"rt-2"})") << "at-2"
                                    << "rt-2"
                                    << "";
        QTest::newRow("no refresh token keeps the stored one")
            << 200 << QByteArray(R"({"accessToken":"at-2"})") << "at-2"
            << "rt-1"
            << "";
        // The JSON number 12345 is accepted and stored as the text "12345".
        QTest::newRow("a number is taken as its text") << 200 << QByteArray(R"({"accessToken":12345})") << "12345"
                                                       << "rt-1"
                                                       << "";
        // The reply does bring a new refresh token, but rt-1 stays: without a usable access token
        // nothing from the reply is stored.
        QTest::newRow("empty access token") << 200 << QByteArray(R"({"accessToken":"","refreshToken":"rt-2"})") << ""
                                            << "rt-1"
                                            << "TokenRefreshException: Invalid refresh response";
        QTest::newRow("no access token") << 200 << QByteArray(R"({"refreshToken":"rt-2"})") << ""
                                         << "rt-1"
                                         << "TokenRefreshException: Invalid refresh response";
        QTest::newRow("not an object") << 200 << QByteArray(R"(["at-2"])") << ""
                                       << "rt-1"
                                       << "TokenRefreshException: Invalid refresh response";
        // The body would do with status 200, but 201 is refused, so the status is checked as well
        // as the content.
        QTest::newRow("another 2xx status") << 201 << QByteArray(R"({"accessToken":"at-2"})") << ""
                                            << "rt-1"
                                            << "TokenRefreshException: Invalid refresh response";
        // An error status reaches the caller as the HttpError itself, not wrapped in a
        // TokenRefreshException.
        QTest::newRow("HTTP error unchanged") << 500 << QByteArray(R"({"code":500})") << ""
                                              << "rt-1"
                                              << "HttpError 500";
    }
    void replyFormsOfTheRefresh() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, access);
        QFETCH(QString, refresh);
        QFETCH(QString, failure);
        Refresh client;
        const auto snapshot =
            client.session.signIn(QStringLiteral("at-1"), QStringLiteral("rt-1"), QStringLiteral("7"));
        client.answer({status, Json::parse(body.toStdString())});
        const auto running = startRunning(client.client->refresh(snapshot));
        QVERIFY(waitFor([&] { return running->done; }));
        // The expected columns choose the branch: an access token means success, a failure
        // starting with "HttpError" means the service's own error, and anything else means an
        // invalid reply.
        if (!access.isEmpty()) {
            QCOMPARE(running->value, access);
            QCOMPARE(client.session.storedAccess(), access);
        } else if (failure.startsWith(QLatin1String("HttpError"))) {
            QCOMPARE(failureOf<HttpError>(running)->statusCode(), status);
            QVERIFY(!failureOf<TokenRefreshException>(running));
            // Neither kind of failure may touch the stored access token.
            QCOMPARE(client.session.storedAccess(), QStringLiteral("at-1"));
        } else {
            QCOMPARE(failureOf<TokenRefreshException>(running)->toString(), failure);
            // An invalid reply must not look like a changed session, since callers can tell the
            // two apart by type.
            QVERIFY(!failureOf<TokenRefreshSessionChangedException>(running));
            QCOMPARE(client.session.storedAccess(), QStringLiteral("at-1"));
        }
        // Checked for every row: the refresh token changes only when a successful reply brought a
        // new one.
        QCOMPARE(client.session.storedRefresh(), refresh);
    }

    void missingRefreshTokenAndChangedSessionsAreToldApart() {
        Refresh refresh;
        refresh.answer({200, Json{{"accessToken", "at-2"}}});
        // A session may have an access token and no refresh token.
        const auto withoutRefresh = refresh.session.signIn(QStringLiteral("at-1"), QString(), QStringLiteral("7"));
        auto none = startRunning(refresh.client->refresh(withoutRefresh));
        QVERIFY(waitFor([&] { return none->done; }));
        QCOMPARE(failureOf<TokenRefreshException>(none)->message(), QStringLiteral("No refresh token available"));
        QVERIFY(!failureOf<TokenRefreshSessionChangedException>(none));
        // Without a refresh token the client fails before it sends anything.
        QVERIFY(refresh.service->paths.isEmpty());

        // A snapshot that is stale before the refresh starts.
        const auto current =
            refresh.session.signIn(QStringLiteral("at-b"), QStringLiteral("rt-b"), QStringLiteral("8"));
        // The signed-in session now does have a refresh token, rt-b, so the refusal can only come
        // from the outdated snapshot. The failure has its own type, unlike the missing token
        // above.
        auto stale = startRunning(refresh.client->refresh(withoutRefresh));
        QVERIFY(waitFor([&] { return stale->done; }));
        QCOMPARE(failureOf<TokenRefreshSessionChangedException>(stale)->toString(),
                 QStringLiteral("TokenRefreshException: Authentication session changed during token refresh"));
        QVERIFY(refresh.service->paths.isEmpty());

        // The session changes while the call is on its way: its tokens are not applied to the new one.
        refresh.service->hold = true;
        auto late = startRunning(refresh.client->refresh(current));
        QVERIFY(waitFor([&] { return refresh.service->heldCount() == 1; }));
        // Signing in as 9 while the call is held makes the snapshot stale only after the request
        // has left, so the check before sending cannot catch it.
        refresh.session.signIn(QStringLiteral("at-c"), QStringLiteral("rt-c"), QStringLiteral("9"));
        refresh.service->releaseAll();
        QVERIFY(waitFor([&] { return late->done; }));
        QVERIFY(failureOf<TokenRefreshSessionChangedException>(late));
        // The late reply carried at-2; storing it would have given user 9 a token fetched for user
        // 8.
        QCOMPARE(refresh.session.storedAccess(), QStringLiteral("at-c"));
        // A refresh that ends in failure is removed from the pending ones too.
        QCOMPARE(refresh.client->pendingRefreshes(), 0);
    }

    void refreshTakingLongerThanTwelveSecondsTimesOut() {
        Refresh refresh;
        const auto snapshot =
            refresh.session.signIn(QStringLiteral("at-1"), QStringLiteral("rt-1"), QStringLiteral("7"));
        // Never released in this test, so only the timeout can end the refresh.
        refresh.service->hold = true;
        auto running = startRunning(refresh.client->refresh(snapshot));
        QVERIFY(waitFor([&] { return refresh.service->heldCount() == 1; }));
        // One millisecond short of the limit. Processing events afterwards gives a timeout that
        // came too early the chance to show.
        refresh.clock.advance(11'999ms);
        test::processEvents();
        QVERIFY(!running->done);
        // 11,999 + 1 = 12,000 ms, exactly the limit.
        refresh.clock.advance(1ms);
        QVERIFY(waitFor([&] { return running->done; }));

        const auto error = failureOf<HttpError>(running);
        QVERIFY(error);
        // The timeout is reported as an HttpError that carries its request, so callers can treat
        // it like other transport failures.
        QCOMPARE(error->kind(), HttpErrorKind::connectionTimeout);
        QCOMPARE(error->message(), QStringLiteral("Token refresh timeout"));
        QCOMPARE(error->request()->path, TokenRefreshClient::refreshPath);
        // A timeout leaves the session signed in with its old token.
        QCOMPARE(refresh.session.storedAccess(), QStringLiteral("at-1"));
        QCOMPARE(refresh.client->pendingRefreshes(), 0);
    }

    void expiryRevokesAndDisposalClosesTheClient() {
        Refresh refresh;
        const auto snapshot =
            refresh.session.signIn(QStringLiteral("at-1"), QStringLiteral("rt-1"), QStringLiteral("7"));
        // True means that this call ended the session; the snapshot stops being current with it.
        QVERIFY(test::await(refresh.client->expireSession(snapshot)));
        QVERIFY(!refresh.session.store->isSnapshotCurrent(snapshot));
        // A second expiry of the same snapshot finds nothing left to end and answers false.
        QVERIFY(!test::await(refresh.client->expireSession(snapshot)));

        // Called twice because disposing again must be harmless. The HTTP client is closed along
        // with its owner.
        refresh.client->dispose();
        refresh.client->dispose();
        QVERIFY(refresh.client->isDisposed());
        QVERIFY(refresh.client->http()->isClosed());
    }
};

// Registers the test class; the include that follows supplies the moc output its Q_OBJECT needs.
MZ_TEST(TokenRefreshClientTest)
#include "TokenRefreshClientTest.moc"
