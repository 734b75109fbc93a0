#include "support/TestSupport.h"

#include "IntegrationSupport.h"

#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiConcurrencyLimiter.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/FailureMapping.h"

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
    StandinServer server;
    std::shared_ptr<HttpClient> http;
    std::unique_ptr<ApiClient> api;

    ApiStack() {
        server.setTimers(&serverClock);
        if (!server.listen())
            throw std::runtime_error("stand-in did not start");
        HttpClientOptions options = apiHttpClientOptions(server.baseUrl());
        options.timers = &clock;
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
    // Waits until the client waits for nothing but one timer due in `due`.
    bool onlyTimerDueIn(std::chrono::milliseconds due) {
        return test::waitFor([&] { return clock.pendingTimers() == 1 && clock.nextDue() == due; });
    }
};

} // namespace

class ApiStackIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    void stagesRunInOrderLimiterAuthenticationRetryLog() {
        ApiStack stack;
        const auto& stages = stack.http->interceptors();
        QCOMPARE(stages.size(), size_t(3)); // no authentication stage was given
        QVERIFY(dynamic_cast<ApiConcurrencyLimiter*>(stages[0].get()));
        QVERIFY(dynamic_cast<RetryInterceptor*>(stages[1].get()));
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
        // Once the request is out only its phase time-out (10 s) runs. Whether the client has seen its body leave
        // (send) or is waiting for the answer (receive) when it fires is up to the socket; either is a time-out.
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
