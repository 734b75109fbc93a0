/*
 * Drives RetryInterceptor through a real HttpClient whose network side is replaced by a scripted
 * service and whose timers run on a manual clock. A test gives the harness a list of answers,
 * starts a fetch, moves the clock by hand where a wait is expected, and then reads the attempt
 * count and the shared Outcome. The random source is replaced too, so back-off lengths are exact.
 * Together the tests fix which failures are retried, how long each wait lasts, and which error
 * comes out when all attempts fail or the wait is cancelled.
 */
#include "support/TestSupport.h"

#include "core/async/ManualClock.h"
#include "core/network/HttpClient.h"
#include "core/network/RetryInterceptor.h"

#include <deque>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// What the service does to one attempt.
struct Answer {
    // When this is set, status and retryAfter are ignored. The helpers further down fill the
    // struct by position, so the order of the fields matters.
    std::optional<HttpErrorKind> kind; // a transport failure
    int status = 200;
    // The raw header value; empty means that no Retry-After header is sent.
    QByteArray retryAfter;
};

// Stands in for the network in front of the retry stage: each attempt takes the next scripted answer (the last one
// repeats) and fails or succeeds through the whole chain, as a real transfer would.
class ScriptedService final : public HttpInterceptor {
public:
    // Must hold at least one answer before a request arrives, because front() on an empty deque is
    // undefined.
    std::deque<Answer> answers;
    int attempts = 0;

    QCoro::Task<InterceptorStep> onRequest(std::shared_ptr<HttpRequest> request) override {
        ++attempts;
        // The last answer is read but never removed. With {500, connectionError}, attempt 1 gets
        // the 500 and attempts 2, 3 and 4 all get the connection error.
        const Answer answer = answers.size() > 1 ? takeFront() : answers.front();
        if (answer.kind)
            co_return InterceptorStep::reject(HttpError(*answer.kind, request, std::nullopt, attemptText()), true);
        // A status outside 200 to 299 is rejected with the response attached, so the retry stage
        // can read both the status and the Retry-After header from the error.
        HttpResponse response;
        response.statusCode = answer.status;
        if (!answer.retryAfter.isEmpty())
            response.headers.append({"Retry-After", answer.retryAfter});
        if (answer.status >= 200 && answer.status < 300)
            co_return InterceptorStep::resolve(response, true);
        co_return InterceptorStep::reject(HttpError(HttpErrorKind::badResponse, request, response, attemptText()),
                                          true);
    }

private:
    // The copy has to be taken before pop_front, which destroys the element that front() refers
    // to.
    Answer takeFront() {
        Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The counter is raised before this is called, so the first error reads "attempt 1". That
    // number is how a test tells which attempt an error came from.
    QString attemptText() const { return QStringLiteral("attempt %1").arg(attempts); }
};

// The client holds a pointer to clock and a callback that captures this, so the harness must not
// be copied or moved. The client is declared last and thus released before the members it points
// to.
struct RetryInterceptorHarness {
    ManualClock clock;
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    // Keeps each upper limit the interceptor asked for, in order; it stays empty when no random
    // delay was needed.
    QList<qint64> randomBounds;
    // What the random source answers: the bound itself when set, else 0.
    bool randomAtBound = false;
    std::shared_ptr<HttpClient> client;

    explicit RetryInterceptorHarness(std::initializer_list<Answer> script) {
        service->answers = script;
        HttpClientOptions options;
        // Retry waits are scheduled on the manual clock, so a wait of 30 seconds costs no real
        // time.
        options.timers = &clock;
        client = HttpClient::create(options);
        client->addInterceptor(service);
        // The interceptor needs the client to send again, while the client owns the interceptor.
        // Handing it a weak_ptr avoids an ownership cycle that would keep both alive.
        client->addInterceptor([this](std::weak_ptr<HttpClient> self) {
            return std::make_shared<RetryInterceptor>(std::move(self), nullptr, [this](qint64 bound) {
                randomBounds << bound;
                // Answering 0 makes back-off waits vanish, so tests that only count attempts need
                // not touch the clock. Answering the bound gives the longest wait allowed.
                return randomAtBound ? bound : 0;
            });
        });
    }

    std::shared_ptr<HttpRequest> request(QByteArray method = "GET") {
        return HttpRequest::make(std::move(method), QStringLiteral("http://127.0.0.1:1/api/mobile/x"));
    }
};

// Shared between the test and the coroutine, which may still be running after start has returned.
struct Outcome {
    bool done = false;
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
};

// The parameters are taken by value so that the coroutine frame owns them. References could dangle
// once the caller's locals are gone while the fetch is suspended.
QCoro::Task<> run(std::shared_ptr<HttpClient> client, std::shared_ptr<HttpRequest> request,
                  std::shared_ptr<Outcome> outcome) {
    try {
        outcome->response = co_await client->fetch(request);
    } catch (const HttpError& error) {
        outcome->error = error;
    }
    // Set last on both the success and the error path, so a test that sees done can read the other
    // two fields.
    outcome->done = true;
}

std::shared_ptr<Outcome> start(RetryInterceptorHarness& harness, std::shared_ptr<HttpRequest> request) {
    auto outcome = std::make_shared<Outcome>();
    // The task is dropped on purpose: a QCoro task starts at once and keeps running without its
    // handle. It runs up to its first suspension before start returns, which is why some tests can
    // look at pending timers straight away.
    run(harness.client, std::move(request), outcome);
    return outcome;
}

Answer failure(HttpErrorKind kind) {
    return Answer{kind};
}
Answer status(int code, QByteArray retryAfter = {}) {
    return Answer{std::nullopt, code, std::move(retryAfter)};
}

} // namespace

class RetryInterceptorTest : public QObject {
    Q_OBJECT
private slots:
    // Retrying is expected only for GET and HEAD. PUT and DELETE are left out although HTTP calls
    // them idempotent.
    void retriesOnlyIdempotentTransportAndServerFailures_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("kind"); // -1: an HTTP status instead
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("retried");
        const int none = -1;
        QTest::newRow("GET connect time-out")
            << QByteArray("GET") << int(HttpErrorKind::connectionTimeout) << 0 << true;
        QTest::newRow("GET send time-out") << QByteArray("GET") << int(HttpErrorKind::sendTimeout) << 0 << true;
        QTest::newRow("GET receive time-out") << QByteArray("GET") << int(HttpErrorKind::receiveTimeout) << 0 << true;
        QTest::newRow("GET connection error") << QByteArray("GET") << int(HttpErrorKind::connectionError) << 0 << true;
        QTest::newRow("GET unknown") << QByteArray("GET") << int(HttpErrorKind::unknown) << 0 << true;
        QTest::newRow("GET cancel") << QByteArray("GET") << int(HttpErrorKind::cancel) << 0 << false;
        // The method would allow a retry here, so this row and the cancel row show that the error
        // kind can rule it out alone.
        QTest::newRow("HEAD bad certificate") << QByteArray("HEAD") << int(HttpErrorKind::badCertificate) << 0 << false;
        QTest::newRow("POST time-out") << QByteArray("POST") << int(HttpErrorKind::receiveTimeout) << 0 << false;
        QTest::newRow("PUT 503") << QByteArray("PUT") << none << 503 << false;
        QTest::newRow("DELETE connection error")
            << QByteArray("DELETE") << int(HttpErrorKind::connectionError) << 0 << false;
        QTest::newRow("GET 500") << QByteArray("GET") << none << 500 << true;
        QTest::newRow("HEAD 599") << QByteArray("HEAD") << none << 599 << true;
        // The only status below 500 that is retried; the loop that follows checks that its
        // neighbours, 408 among them, are not.
        QTest::newRow("GET 429") << QByteArray("GET") << none << 429 << true;
        for (int code : {400, 401, 403, 404, 408, 409, 422})
            QTest::newRow(qPrintable(QStringLiteral("GET %1").arg(code))) << QByteArray("GET") << none << code << false;
    }
    void retriesOnlyIdempotentTransportAndServerFailures() {
        QFETCH(QByteArray, method);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(bool, retried);
        // The second answer is a success, so a retry always shows as two attempts and a response.
        // Without one the first failure stands and there is no response.
        RetryInterceptorHarness harness{kind >= 0 ? failure(HttpErrorKind(kind)) : status(code), status(200)};
        const auto outcome = start(harness, harness.request(method));
        QVERIFY(test::waitFor([&] { return outcome->done; }));
        QCOMPARE(harness.service->attempts, retried ? 2 : 1);
        QCOMPARE(outcome->response.has_value(), retried);
    }

    void serverErrorsThenSuccessYieldTheSuccess() {
        RetryInterceptorHarness harness{status(500), status(500), status(500), status(200)};
        auto request = harness.request();
        const auto outcome = start(harness, request);
        QVERIFY(test::waitFor([&] { return outcome->done; }));
        QVERIFY(outcome->response);
        QCOMPARE(outcome->response->statusCode, 200);
        QCOMPARE(harness.service->attempts, 4);
        // The count is kept in the attributes of the caller's own request object. Three failures
        // before the success leave it at 3.
        QCOMPARE(request->attributes.value(QStringLiteral("retryCount"), 0), 3);
    }

    void everyAttemptFailingGivesTheFirstError() {
        // The two answers differ in kind, so returning a later error instead of the first would be
        // noticed.
        RetryInterceptorHarness harness{status(500), failure(HttpErrorKind::connectionError)};
        const auto outcome = start(harness, harness.request());
        QVERIFY(test::waitFor([&] { return outcome->done; }));
        QCOMPARE(harness.service->attempts, 4); // the first attempt and three retries
        QVERIFY(outcome->error);
        QCOMPARE(outcome->error->kind(), HttpErrorKind::badResponse);
        QCOMPARE(outcome->error->statusCode(), 500);
        QCOMPARE(outcome->error->message(), QStringLiteral("attempt 1"));
    }

    // The wait is in milliseconds. Rows marked randomised expect 2000, the upper bound of the
    // first back-off, since a value that is not a plain non-negative whole number of seconds is
    // not used.
    void retryAfterIsHonouredUpToThirtySeconds_data() {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("randomised");
        QTest::newRow("120 s is capped") << QByteArray("120") << 30'000 << false;
        QTest::newRow("7 s") << QByteArray("7") << 7'000 << false;
        QTest::newRow("0 retries at once") << QByteArray("0") << 0 << false;
        QTest::newRow("a date falls back") << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << 2'000 << true;
        QTest::newRow("negative falls back") << QByteArray("-5") << 2'000 << true;
        QTest::newRow("a fraction falls back") << QByteArray("1.5") << 2'000 << true;
    }
    void retryAfterIsHonouredUpToThirtySeconds() {
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, waitMs);
        QFETCH(bool, randomised);
        RetryInterceptorHarness harness{status(503, retryAfter), status(200)};
        // Makes the fallback wait exactly 2000 ms; with the default answer of 0 there would be no
        // wait to measure.
        harness.randomAtBound = true;
        const auto outcome = start(harness, harness.request());
        test::processEvents();
        if (waitMs > 0) {
            QCOMPARE(harness.service->attempts, 1);
            QCOMPARE(harness.clock.nextDue(), std::chrono::milliseconds(waitMs));
            // Stopping one millisecond short shows that the retry does not come early; for the 7 s
            // row, 6999 ms still leaves one attempt.
            harness.clock.advance(std::chrono::milliseconds(waitMs - 1));
            QCOMPARE(harness.service->attempts, 1);
            harness.clock.advance(1ms);
        } else {
            // A wait of zero must not schedule a timer at all, as nobody would advance the clock
            // to fire it.
            QCOMPARE(harness.clock.pendingTimers(), 0);
        }
        QVERIFY(test::waitFor([&] { return outcome->done; }));
        QCOMPARE(harness.service->attempts, 2);
        QVERIFY(outcome->response);
        // A usable Retry-After is taken as it stands, so the random source is asked only in the
        // fallback rows.
        QCOMPARE(harness.randomBounds.size(), randomised ? 1 : 0);
    }

    void backOffIsRandomWithinDoublingBoundsCappedAtTenSeconds() {
        // Four different failures in a row show that the bound grows with the number of retries,
        // whatever caused each one.
        RetryInterceptorHarness harness{status(429), failure(HttpErrorKind::receiveTimeout), status(502), status(500)};
        harness.randomAtBound = true;
        const auto outcome = start(harness, harness.request("HEAD"));
        for (int wait : {2'000, 4'000, 8'000}) {
            // nextDue counts from the current clock time: after the first 2000 ms have passed the
            // next value is 4000, not 6000. Each advance has to carry the following attempt
            // through to its new wait before the loop comes round.
            QCOMPARE(harness.clock.nextDue(), std::chrono::milliseconds(wait));
            harness.clock.advance(std::chrono::milliseconds(wait));
        }
        QVERIFY(test::waitFor([&] { return outcome->done; }));
        QCOMPARE(harness.randomBounds, (QList<qint64>{2'000, 4'000, 8'000}));
        QCOMPARE(harness.service->attempts, 4);
        QCOMPARE(outcome->error->statusCode(), 429);

        const RetryBackoffPolicy policy;
        QCOMPARE(toString(policy.jitter), QStringLiteral("JitterMode.full"));
        // The index starts at zero, so 0, 1 and 2 give the 2, 4 and 8 seconds above. Index 3 would
        // double to 16 seconds and is cut to 10.
        QCOMPARE(policy.computedDelay(3), 10'000ms);
        QCOMPARE(policy.computedDelay(40), 10'000ms);
        QCOMPARE(policy.computedDelay(63), 0ms);
    }

    void cancelledDuringTheWaitGivesTheFirstError() {
        RetryInterceptorHarness harness{status(500), status(200)};
        auto request = harness.request();
        const CancelToken token = CancelToken::create();
        request->cancelToken = token;
        // A wait longer than zero is needed here, or the retry would run at once and leave nothing
        // to cancel.
        harness.randomAtBound = true;
        const auto outcome = start(harness, request);
        QCOMPARE(harness.clock.pendingTimers(), 1);
        token.cancel();
        QVERIFY(test::waitFor([&] { return outcome->done; }));
        QCOMPARE(harness.service->attempts, 1);
        // The caller gets the 500 that led to the wait, not a cancel error, and the scripted 200
        // is never requested.
        QCOMPARE(outcome->error->statusCode(), 500);
        // Cancelling also has to remove the timer, so that no late retry fires for a fetch that
        // has already ended.
        QCOMPARE(harness.clock.pendingTimers(), 0);
    }
};

MZ_TEST(RetryInterceptorTest)
#include "RetryInterceptorTest.moc"
