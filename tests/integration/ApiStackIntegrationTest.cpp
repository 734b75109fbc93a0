#include "core/async/TimerSource.h"
#include "support/TestSupport.h"

#include "IntegrationSupport.h"

#include "StandinServer.h"
#include "account/TokenRefreshFixture.h"
#include "core/async/ManualClock.h"
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiConcurrencyLimiter.h"
#include "core/network/ApiLogInterceptor.h"
#include "core/network/CreateHttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/FailureMapping.h"
#include "core/scope/Scope.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"

#include <QNetworkReply>
#include <QUrlQuery>

#include <thread>

#include <nlohmann/json.hpp>

using namespace mz;
using namespace std::chrono_literals;

namespace {

const QString ping = QStringLiteral("/standin/ping");

// The API's client with all its stages against the stand-in; the client's waits and time-outs run on one manual
// clock, the stand-in's fault delays on another, and the retry back-off always takes its upper bound.
struct ApiStack {
    // Declared first: the stand-in and the client cancel their timers on them when they go.
    ManualClock clock;
    ManualClock serverClock;
    StandinServer server{TimerSource::system()};
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<ApiClient> api;

    ApiStack() {
        server.setTimers(&serverClock);
        if (!server.listen())
            throw std::runtime_error("stand-in did not start");
        HttpClientOptions options = apiHttpClientOptions(server.baseUrl(), clock);
        // A request can reach the stand-in before the client has heard it leave (Qt tells from its own thread). A
        // connect limit of its own keeps a timer due in 10 s the send or receive one, never a connect not yet ended.
        options.timeouts.connect = 15s;
        http = createHttpClient(server.baseUrl(), options, {}, [](qint64 bound) { return bound; });
        api = std::make_unique<ApiClient>(http);
    }
    // Requests still under way end (as cancelled) while everything they use is still here.
    ~ApiStack() {
        http->close(true);
        test::waitFor([&] { return http->activeTransfers() == 0; });
        test::processEvents();
    }

    ApiConcurrencyLimiter& limiter() { return dynamic_cast<ApiConcurrencyLimiter&>(*http->interceptors().front()); }

    int arrived(const QByteArray& method = "GET", const QString& path = ping) {
        return static_cast<int>(server.requestLog().matching(method, path).size());
    }
    // Waits until the client waits for nothing but one timer due in `due` (and the reply deadline of each transfer
    // under way, which is further off).
    bool onlyTimerDueIn(std::chrono::milliseconds due) {
        return test::waitFor(
            [&] { return clock.pendingTimers() == 1 + http->activeTransfers() && clock.nextDue() == due; });
    }
};

// The last stage of the chain: notes the "n" query item of each request that the stages before it let through, in
// the order they let it through. The stand-in's log cannot tell that order: requests sent close together reach it in
// whatever order the sockets deliver them.
class SendOrder : public HttpInterceptor {
public:
    explicit SendOrder(std::shared_ptr<QStringList> order) : m_order(std::move(order)) {}
    QCoro::Task<InterceptorStep> onRequest(std::shared_ptr<HttpRequest> request) override {
        *m_order << QUrlQuery(request->url()).queryItemValue(QStringLiteral("n"));
        co_return InterceptorStep::next();
    }

private:
    std::shared_ptr<QStringList> m_order;
};

// An app thread that is slow to take in replies: every delivery from the network thread to a reply waits a moment
// first, so the network thread goes on reading while the app thread has not looked at what it already has.
class SlowReplyDeliveries : public QObject {
public:
    SlowReplyDeliveries() { QCoreApplication::instance()->installEventFilter(this); }
    ~SlowReplyDeliveries() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && qobject_cast<QNetworkReply*>(watched))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
    }
};

} // namespace

class ApiStackIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    // The API client of a scope without any override of it, and as the app builds it (the root scope gives the
    // authentication stage its expiry callback): limiter, authentication, retry, log; and the authentication stage
    // works on the scope's session store.
    void productionClientRunsLimiterAuthenticationRetryLog_data() {
        QTest::addColumn<bool>("rootOverride");
        QTest::newRow("default") << false;
        QTest::newRow("with the expiry callback") << true;
    }
    void productionClientRunsLimiterAuthenticationRetryLog() {
        QFETCH(bool, rootOverride);
        StandinServer server{TimerSource::system()};
        QVERIFY(server.listen());
        test::SessionFixture session;
        auto secure = std::make_shared<SecureStorage>(session.backend, [](const QString&) { return true; });
        std::vector<Override> overrides{appConfigProvider.overrideWithValue(AppConfig{server.baseUrl(), {}}),
                                        secureStorageProvider.overrideWithValue(secure),
                                        keyValueStoreProvider.overrideWithValue(session.keyValue)};
        if (rootOverride)
            overrides.push_back(apiAuthSessionInterceptorOverride());
        Scope scope(std::move(overrides));
        const auto api = scope.read(apiClientProvider);
        const auto& stages = api->http()->interceptors();
        QCOMPARE(stages.size(), size_t(4));
        QVERIFY(dynamic_cast<ApiConcurrencyLimiter*>(stages[0].get()));
        QVERIFY(dynamic_cast<AuthSessionInterceptor*>(stages[1].get()));
        QVERIFY(dynamic_cast<RetryInterceptor*>(stages[2].get()));
        QVERIFY(dynamic_cast<ApiLogInterceptor*>(stages[3].get()));

        auto store = scope.read(authSessionStoreProvider);
        QVERIFY(test::await(store->beginSession(test::await(store->captureSnapshot()), "T1", "R1", "1")));
        QCOMPARE(test::await(api->get(ping)).statusCode, 200);
        QCOMPARE(server.requestLog().last().header("Authorization"), QByteArray("Bearer T1"));
        scope.dispose();
    }

    // Fail closed: an empty authentication stage leaves the scope without an API client rather than with one that
    // sends requests outside any session.
    void anApiClientWithoutItsAuthenticationStageIsRefused() {
        Scope scope({appConfigProvider.overrideWithValue(AppConfig{QStringLiteral("http://127.0.0.1:9"), {}}),
                     apiAuthInterceptorProvider.overrideWithValue(HttpInterceptorFactory())});
        QVERIFY_THROWS_EXCEPTION(StateError, scope.read(apiClientProvider));
    }

    // A reply larger than the cap (16 MiB) fails as a network failure as soon as it is known to be larger: by the
    // length it announces, or by the bytes of a chunked body. The stand-in makes the 200 MB as it sends them, and
    // stops when the client lets go; the network thread takes no more of it than the client has room for, however
    // slow the app thread is to read it (the bound leaves room for the loopback socket buffers, up to 32 MiB).
    void anOversizedReplyFailsAsANetworkFailure_data() {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("200 MB announced") << false << QByteArray("POST");
        QTest::newRow("200 MB chunked") << true << QByteArray("POST");
        // Idempotent, yet not sent again: a second try would only fetch the same oversized body.
        QTest::newRow("200 MB to a GET") << false << QByteArray("GET");
    }
    void anOversizedReplyFailsAsANetworkFailure() {
        QFETCH(bool, chunked);
        QFETCH(QByteArray, method);
        ApiStack stack;
        SlowReplyDeliveries slowAppThread;
        const QString echo = QStringLiteral("/standin/echo");
        StandinFault huge;
        huge.streamedBodyBytes = 200'000'000;
        huge.chunked = chunked;
        stack.server.faults().push(method, echo, huge, 4);
        auto pending = method == "GET" ? test::startPending(stack.api->get(echo))
                                       : test::startPending(stack.api->post(echo, Json{{"a", 1}}));
        QVERIFY(test::waitFor([&] { return pending->done; }, 60s));
        const auto error = pending->httpError();
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::connectionError);
        QCOMPARE(error->message(), QStringLiteral("Reply larger than 16777216 bytes"));
        QCOMPARE(failureFromHttpError(*error).kind(), AppFailureKind::network);
        // Qt's network thread bounds an announced body by the client's room; a chunked one it reads on as fast as the
        // loopback gives it, and an optimized build's stand-in has sent all 200 MB by the time the client lets go:
        // there only the client's own limit (above) holds.
        if (!chunked)
            QVERIFY2(stack.server.streamedBodyBytes() < 64 * 1024 * 1024,
                     qPrintable(QString::number(stack.server.streamedBodyBytes())));
        QCOMPARE(stack.arrived(method, echo), 1);
    }

    // A body trickled in faster than the 10 s phase time-out, but slower than the whole reply may take, ends at the
    // reply's deadline (60 s) as a time-out.
    void aTrickledReplyEndsAtTheReplyDeadline() {
        ApiStack stack;
        const QString echo = QStringLiteral("/standin/echo");
        StandinFault trickle;
        trickle.trickleInterval = 5s;
        trickle.trickleBytes = 1;
        stack.server.faults().push("POST", echo, trickle);
        auto pending = test::startPending(stack.api->post(echo, Json{{"padding", std::string(200, 'p')}}));
        // Each piece that arrives restarts the 10 s receive time-out: once the client has taken it in, the next timer
        // is due in 10 s again (or the overall deadline, once that is nearer).
        std::chrono::milliseconds elapsed{0};
        const auto pieceTakenIn = [&] {
            const auto due = std::min<std::chrono::milliseconds>(10s, 60s - elapsed);
            return test::waitFor([&] { return stack.clock.nextDue() == due; });
        };
        QVERIFY(test::waitFor([&] { return stack.arrived("POST", echo) == 1; }));
        QVERIFY(pieceTakenIn());
        for (int piece = 2; piece <= 12; ++piece) {
            stack.clock.advance(5s);
            elapsed += 5s;
            test::processEvents();
            QVERIFY(!pending->done);
            stack.serverClock.advance(5s);
            QVERIFY(pieceTakenIn());
        }
        stack.clock.advance(4'999ms); // 59.999 s since the transfer started
        test::processEvents();
        QVERIFY(!pending->done);
        stack.clock.advance(1ms);
        QVERIFY(test::waitFor([&] { return pending->done; }));
        const auto error = pending->httpError();
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::receiveTimeout);
        QCOMPARE(error->message(), QStringLiteral("Reply deadline of 60000 ms passed"));
        QCOMPARE(failureFromHttpError(*error).kind(), AppFailureKind::network);
        QCOMPARE(stack.arrived("POST", echo), 1); // a POST is not retried
    }

    void theFortyFirstRequestIsTurnedAwayAtOnce() {
        ApiStack stack;
        StandinFault slow;
        slow.delay = 1s;
        stack.server.faults().push("GET", ping, slow, 40);
        QList<std::shared_ptr<test::Pending<HttpResponse>>> requests;
        for (int i = 0; i < 40; ++i)
            requests << test::startPending(stack.api->get(ping));
        QCOMPARE(stack.limiter().inFlight(), 8);
        QCOMPARE(stack.limiter().waiting(), 32);

        auto extra = test::startPending(stack.api->get(ping));
        QVERIFY(extra->done);
        const auto error = extra->httpError();
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::connectionError);
        QCOMPARE(failureFromHttpError(*error).kind(), AppFailureKind::network);
        QCOMPARE(describeException(error->cause()),
                 QStringLiteral("ApiConcurrencyRejected(maxConcurrent: 8, maxQueued: 32)"));
        QCOMPARE(stack.limiter().inFlight(), 8);
        QCOMPARE(stack.limiter().waiting(), 32);

        // Each answer lets one waiter go, until every request has had its turn.
        const auto allDone = [&] {
            return std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r->done; });
        };
        QVERIFY(test::waitFor([&] {
            stack.serverClock.advance(1s);
            return allDone();
        }));
        for (const auto& request : requests)
            QVERIFY(request->value);
        QCOMPARE(stack.arrived(), 40);
        QCOMPARE(stack.limiter().inFlight(), 0);
    }

    // Waiters start in arrival order; a cancelled waiter leaves the queue without a permit, and a holder cancelled
    // mid-transfer frees its permit at once and only once (its transfer's error later frees nothing more).
    void waitersStartInArrivalOrderAndCancellationsFreeOnePermitEach() {
        ApiStack stack;
        auto sent = std::make_shared<QStringList>();
        stack.http->addInterceptor(std::make_shared<SendOrder>(sent));
        StandinFault slow;
        slow.delay = 1s;
        stack.server.faults().push("GET", ping, slow, 11);
        QList<CancelToken> tokens;
        QList<std::shared_ptr<test::Pending<HttpResponse>>> requests;
        for (int i = 0; i < 11; ++i) {
            tokens << CancelToken::create();
            requests << test::startPending(
                stack.api->get(ping, {{QStringLiteral("n"), QString::number(i)}}, tokens.last()));
        }
        QCOMPARE(stack.limiter().inFlight(), 8);
        QCOMPARE(stack.limiter().waiting(), 3);

        tokens[9].cancel(); // the middle waiter
        QCOMPARE(stack.limiter().waiting(), 2);
        QVERIFY(test::waitFor([&] { return requests[9]->done; }));
        QCOMPARE(requests[9]->httpError()->kind(), HttpErrorKind::cancel);
        QCOMPARE(stack.limiter().inFlight(), 8);

        tokens[0].cancel(); // a holder: its permit goes to the first waiter (8), not the last (10)
        QCOMPARE(stack.limiter().inFlight(), 8);
        QCOMPARE(stack.limiter().waiting(), 1);
        QVERIFY(test::waitFor([&] { return requests[0]->done; }));
        QCOMPARE(requests[0]->httpError()->kind(), HttpErrorKind::cancel);
        QCOMPARE(stack.limiter().inFlight(), 8);
        QCOMPARE(stack.limiter().waiting(), 1);

        QVERIFY(test::waitFor([&] {
            stack.serverClock.advance(1s);
            return std::all_of(requests.begin() + 1, requests.end(), [](const auto& r) { return r->done; });
        }));
        QStringList arrived;
        for (const auto& entry : stack.server.requestLog().matching("GET", ping))
            arrived << entry.query.queryItemValue(QStringLiteral("n"));
        QVERIFY2(!arrived.contains(QStringLiteral("9")), qPrintable(arrived.join(u',')));
        QCOMPARE(sent->join(u','), QStringLiteral("0,1,2,3,4,5,6,7,8,10"));
        QCOMPARE(stack.limiter().inFlight(), 0);
    }

    void serverErrorsAreRetriedWithBackOffUntilSuccess() {
        ApiStack stack;
        stack.server.faults().pushStatuses("GET", ping, {500, 503, 502});
        auto pending = test::startPending(stack.api->get(ping));
        for (const auto wait : {2'000ms, 4'000ms, 8'000ms}) {
            QVERIFY(stack.onlyTimerDueIn(wait));
            stack.clock.advance(wait - 1ms);
            test::processEvents();
            const int before = stack.arrived();
            stack.clock.advance(1ms);
            QVERIFY(test::waitFor([&] { return stack.arrived() == before + 1; }));
        }
        QVERIFY(test::waitFor([&] { return pending->done; }));
        QVERIFY(pending->value);
        QCOMPARE(pending->value->statusCode, 200);
        QCOMPARE(stack.arrived(), 4);
    }

    void everyAttemptFailingGivesTheFirstError() {
        ApiStack stack;
        stack.server.faults().pushStatuses("GET", ping, {500, 502, 503, 504});
        auto pending = test::startPending(stack.api->get(ping));
        for (const auto wait : {2'000ms, 4'000ms, 8'000ms}) {
            QVERIFY(stack.onlyTimerDueIn(wait));
            stack.clock.advance(wait);
        }
        QVERIFY(test::waitFor([&] { return pending->done; }));
        QCOMPARE(pending->httpError()->statusCode(), 500);
        QCOMPARE(stack.arrived(), 4);
    }

    // A client closed by its scope while a request waits for its next attempt ends the wait at once: the request
    // fails with its first error and no timer of it is left behind (its frame would never be released).
    void aForcedCloseEndsTheWaitBetweenAttempts() {
        ApiStack stack;
        stack.server.faults().pushStatuses("GET", ping, {500, 500});
        auto pending = test::startPending(stack.api->get(ping));
        QVERIFY(stack.onlyTimerDueIn(2'000ms));
        stack.http->close(true);
        QVERIFY(test::waitFor([&] { return pending->done; }));
        QCOMPARE(pending->httpError()->statusCode(), 500);
        QCOMPARE(stack.clock.pendingTimers(), 0);
        QCOMPARE(stack.arrived(), 1);
    }

    void retryAfterIsCappedAtThirtySecondsAndZeroRetriesAtOnce() {
        ApiStack stack;
        StandinFault busy;
        busy.status = 503;
        busy.retryAfter = "120";
        stack.server.faults().push("GET", ping, busy);
        busy.retryAfter = "0";
        stack.server.faults().push("GET", ping, busy);
        auto pending = test::startPending(stack.api->get(ping));
        QVERIFY(stack.onlyTimerDueIn(30'000ms));
        stack.clock.advance(29'999ms);
        test::processEvents();
        QCOMPARE(stack.arrived(), 1);
        stack.clock.advance(1ms);
        // The second answer asks for no wait at all: the third attempt follows without any timer.
        QVERIFY(test::waitFor([&] { return pending->done; }));
        QVERIFY(pending->value);
        QCOMPARE(stack.arrived(), 3);
    }

    void aTimedOutPostIsNotRetriedButAGetIs_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("POST") << QByteArray("POST");
        QTest::newRow("GET") << QByteArray("GET");
    }
    void aTimedOutPostIsNotRetriedButAGetIs() {
        QFETCH(QByteArray, method);
        ApiStack stack;
        const QString echo = QStringLiteral("/standin/echo");
        StandinFault silent;
        silent.delay = 1h;
        stack.server.faults().push(method, echo, silent, 4);
        auto pending =
            test::startPending(method == "POST" ? stack.api->post(echo, Json{{"a", 1}}) : stack.api->get(echo));
        // Once the client has seen the request out only its phase time-out (10 s) runs. Whether it has seen its body
        // leave (send) or is waiting for the answer (receive) when it fires is up to the socket; either is a time-out.
        QVERIFY(test::waitFor([&] { return stack.arrived(method, echo) == 1; }));
        QVERIFY(stack.onlyTimerDueIn(10'000ms));
        stack.clock.advance(10'000ms);
        if (method == "POST") {
            QVERIFY(test::waitFor([&] { return pending->done; }));
            const HttpErrorKind kind = pending->httpError()->kind();
            QVERIFY2(kind == HttpErrorKind::receiveTimeout || kind == HttpErrorKind::sendTimeout,
                     qPrintable(toString(kind)));
            QCOMPARE(stack.clock.pendingTimers(), 0);
        } else {
            QVERIFY(stack.onlyTimerDueIn(2'000ms)); // the first back-off
            QVERIFY(!pending->done);
            QCOMPARE(stack.arrived(method, echo), 1);
            stack.clock.advance(2'000ms);
            QVERIFY(test::waitFor([&] { return stack.arrived(method, echo) == 2; }));
            return;
        }
        QCOMPARE(stack.arrived(method, echo), 1);
    }
};

MZ_TEST(ApiStackIntegrationTest)
#include "ApiStackIntegrationTest.moc"
