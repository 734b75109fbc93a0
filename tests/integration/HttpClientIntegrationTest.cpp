#include "core/async/TimerSource.h"
#include "support/TestSupport.h"

#include "IntegrationSupport.h"

#include "StandinEnvelopes.h"
#include "StandinServer.h"
#include "core/async/ManualClock.h"
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/ApiResult.h"
#include "core/network/CreateHttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/AppFailure.h"
#include "core/result/Diagnostics.h"
#include "core/result/FailureMapping.h"

#include <nlohmann/json.hpp>

#include <QScopeGuard>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// Writes each step it sees into a shared journal.
class Recorder : public HttpInterceptor {
public:
    Recorder(QString name, QStringList* journal) : m_name(std::move(name)), m_journal(journal) {}
    QCoro::Task<InterceptorStep> onRequest(std::shared_ptr<HttpRequest> request) override {
        *m_journal << m_name + QStringLiteral(".request");
        // The count is kept on the request, not on the recorder, so several recorders add to one
        // number and a re-send of the same request goes on from it.
        request->attributes.set(QStringLiteral("sends"), request->attributes.value(QStringLiteral("sends"), 0) + 1);
        co_return InterceptorStep::next();
    }
    QCoro::Task<InterceptorStep> onResponse(std::shared_ptr<HttpRequest>, HttpResponse) override {
        *m_journal << m_name + QStringLiteral(".response");
        co_return InterceptorStep::next();
    }
    QCoro::Task<InterceptorStep> onError(std::shared_ptr<HttpRequest>, HttpError) override {
        *m_journal << m_name + QStringLiteral(".error");
        co_return InterceptorStep::next();
    }

private:
    QString m_name;
    // Not owned: the list belongs to the test and must outlive the client that holds this
    // recorder.
    QStringList* m_journal;
};

// Re-sends a request that failed with 503 once, through the same client, and ends it with the re-send's reply.
class ResendOnce : public HttpInterceptor {
public:
    // Weak because the client holds its interceptors: a shared pointer back to it would keep both
    // alive for good.
    explicit ResendOnce(std::weak_ptr<HttpClient> client) : m_client(std::move(client)) {}
    QCoro::Task<InterceptorStep> onError(std::shared_ptr<HttpRequest> request, HttpError error) override {
        // Other statuses pass on untouched, and so does a second 503, since the mark below travels
        // with the request into the re-send.
        if (error.statusCode() != 503 || request->attributes.value(QStringLiteral("resent"), false))
            co_return InterceptorStep::next();
        // Set before the fetch, because the re-send runs through this interceptor again; without
        // the mark a lasting 503 would be sent again and again.
        request->attributes.set(QStringLiteral("resent"), true);
        // The client may be gone by the time the error arrives; the first error then simply passes
        // on.
        auto client = m_client.lock();
        if (!client)
            co_return InterceptorStep::next();
        // The same request object is sent, so its attributes carry over. If the re-send fails too,
        // its exception leaves this coroutine here and nothing is resolved.
        co_return InterceptorStep::resolve(co_await client->fetch(request));
    }

private:
    std::weak_ptr<HttpClient> m_client;
};

// Runs the task to its end and turns a thrown HttpError into a value. An empty result means the
// task succeeded; an exception of another type goes through to the test.
template <class T> std::optional<HttpError> awaitHttpError(QCoro::Task<T> task) {
    try {
        test::await(std::move(task));
    } catch (const HttpError& error) {
        return error;
    }
    return std::nullopt;
}

// Collects diagnostic lines for as long as it lives. It nests inside init() and cleanup(): it
// replaces the silent sink and puts that one back, and cleanup() then restores the sink from
// before the test.
struct HttpClientCapturedLines {
    QStringList lines;
    diagnostics::Sink previous;
    HttpClientCapturedLines() {
        // The sink holds this object's address, so the object must stay where it was built and
        // must not be copied or moved.
        previous = diagnostics::setSink([this](const QString& line) { lines << line; });
    }
    ~HttpClientCapturedLines() { diagnostics::setSink(previous); }
};

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so queued
// faults, added routes and logged requests do not carry over from one to the next.
class HttpClientIntegrationTest : public QObject {
    Q_OBJECT

    // The stand-in's timers: a delayed answer stays held, as no test moves them. Declared first, the stand-in goes
    // before it.
    ManualClock m_serverClock;
    std::unique_ptr<StandinServer> m_server;
    // The sink that was in place before init(), kept for cleanup() to put back.
    diagnostics::Sink m_previousSink;

    std::shared_ptr<ApiClient> apiClient() {
        return std::make_shared<ApiClient>(
            createHttpClient(m_server->baseUrl(), apiHttpClientOptions({}, TimerSource::system())));
    }

private slots:
    void init() {
        // Many tests provoke failures, whose log lines would otherwise fill the test output. A
        // test that reads the lines sets its own sink on top.
        m_previousSink = diagnostics::setSink([](const QString&) {});
        m_server = std::make_unique<StandinServer>(m_serverClock);
        // A failed check in init() makes Qt Test pass over the test function, so no test runs
        // against a server that is not listening.
        QVERIFY(m_server->listen());
    }
    void cleanup() {
        m_server.reset();
        diagnostics::setSink(m_previousSink);
    }

    void defaultHeadersAndQueryArrive() {
        auto api = apiClient();
        // The value holds the query's own separators: sent unescaped, "a b&c=d+e" would arrive as
        // q = "a b" and a second parameter c = "d+e".
        const QueryParams query{{QStringLiteral("q"), QStringLiteral("a b&c=d+e")},
                                {QStringLiteral("n"), QStringLiteral("中文")}};
        const HttpResponse response = test::await(api->get(QStringLiteral("/standin/echo"), query));
        QCOMPARE(response.statusCode, 200);
        QVERIFY(response.json()["data"]["method"] == "GET");

        QCOMPARE(m_server->requestLog().count(), 1);
        const StandinRequest& seen = m_server->requestLog().last();
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        // QUrlQuery does not read a plus sign as a space, so a space sent as "+" would come back
        // as "+" and fail here.
        QCOMPARE(seen.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a b&c=d+e"));
        QCOMPARE(seen.query.queryItemValue(QStringLiteral("n"), QUrl::FullyDecoded), QStringLiteral("中文"));
        // The response carries the request it answers, with the path as the caller gave it,
        // without the base URL.
        QVERIFY(response.request);
        QCOMPARE(response.request->path, QStringLiteral("/standin/echo"));
    }

    void jsonBodyArrives() {
        auto api = apiClient();
        const Json body{{"title", "剧本"}, {"count", 2}, {"ratio", 2.0}};
        const HttpResponse response = test::await(api->post(QStringLiteral("/standin/echo"), body));
        const Json& echoed = response.json()["data"]["json"];
        QVERIFY(echoed == body);
        // The comparison above cannot tell 2 from 2.0, as the JSON library compares numbers by
        // value. These two checks show that a float is still written as a float and an integer as
        // an integer.
        QVERIFY(echoed["ratio"].is_number_float());
        QVERIFY(echoed["count"].is_number_integer());
    }

    void nonSuccessStatusIsBadResponseWithBody_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("401") << 401;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }
    void nonSuccessStatusIsBadResponseWithBody() {
        QFETCH(int, status);
        // POSTs here and below: the API client's retry stage leaves them alone.
        m_server->faults().pushStatuses("POST", QStringLiteral("/standin/echo"), {status});
        const auto error = awaitHttpError(apiClient()->post(QStringLiteral("/standin/echo")));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::badResponse);
        QCOMPARE(error->statusCode(), status);
        // The error keeps the reply's body, so a caller can still read the service's code and
        // message from a refused request.
        QVERIFY(error->response()->json()["code"] == status);
        QVERIFY(error->response()->json()["message"] == "Injected failure");
        // Only 401 and 404 have a kind of their own among these rows; 400 counts as a server
        // failure just like 500 and 503.
        QCOMPARE(failureFromHttpError(*error).kind(), status == 401   ? AppFailureKind::unauthorized
                                                      : status == 404 ? AppFailureKind::notFound
                                                                      : AppFailureKind::server);
    }

    void retryAfterHeaderReachesTheError() {
        StandinFault fault;
        fault.status = 429;
        fault.retryAfter = "7";
        m_server->faults().push("POST", QStringLiteral("/standin/echo"), fault);
        const auto error = awaitHttpError(apiClient()->post(QStringLiteral("/standin/echo")));
        QVERIFY(error);
        QCOMPARE(error->statusCode(), 429);
        // The header is found by its lower-case name and comes as raw text; turning "7" into a
        // wait is left to whoever reads it.
        QCOMPARE(error->response()->header("retry-after"), QByteArray("7"));
    }

    void cancelAbortsTheTransfer() {
        StandinFault slow;
        slow.delay = 30s;
        m_server->faults().push("GET", QStringLiteral("/standin/ping"), slow);
        auto api = apiClient();
        const CancelToken token = CancelToken::create();
        auto pending = test::startPending(api->get(QStringLiteral("/standin/ping"), {}, token));
        QVERIFY(test::waitFor([&] { return m_server->requestLog().count() == 1; }));
        QVERIFY(!pending->done);
        token.cancel();
        QVERIFY(test::waitFor([&] { return pending->done; }));
        const auto error = pending->httpError();
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::cancel);
        // The transfer itself must be gone; ending only the caller's wait would leave it open in
        // the client.
        QCOMPARE(api->http()->activeTransfers(), 0);
        QCOMPARE(failureFromHttpError(*error).message(), QStringLiteral("请求已取消"));
    }

    void cancelledTokenNeverSends() {
        const CancelToken token = CancelToken::create();
        token.cancel();
        const auto error = awaitHttpError(apiClient()->get(QStringLiteral("/standin/ping"), {}, token));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::cancel);
        QCOMPARE(m_server->requestLog().count(), 0);
    }

    // The rows differ in method and in how the body is built, so that the time limit is checked
    // for each of these ways of sending.
    void receiveTimeoutOnManualClock_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("body"); // "", "json" or "multipart"
        QTest::newRow("GET") << QByteArray("GET") << "";
        QTest::newRow("POST without body") << QByteArray("POST") << "";
        QTest::newRow("POST with JSON") << QByteArray("POST") << "json";
        QTest::newRow("POST multipart") << QByteArray("POST") << "multipart";
        QTest::newRow("DELETE") << QByteArray("DELETE") << "";
    }
    void receiveTimeoutOnManualClock() {
        QFETCH(QByteArray, method);
        QFETCH(QString, body);
        StandinFault slow;
        slow.delay = 60s;
        m_server->faults().push(method, QStringLiteral("/standin/echo"), slow);
        ManualClock clock;
        HttpClientOptions options = apiHttpClientOptions(m_server->baseUrl(), clock);
        options.timeouts.receive = 500ms;
        auto http = HttpClient::create(options);
        const auto abortOnExit = qScopeGuard([&] { http->close(true); }); // before the clock goes away

        auto request = HttpRequest::make(method, QStringLiteral("/standin/echo"));
        if (body == QLatin1String("json"))
            request->jsonBody = std::make_shared<const Json>(Json{{"a", 1}});
        if (body == QLatin1String("multipart"))
            request->multipart = MultipartBody{{{QStringLiteral("k"), QStringLiteral("v")}}, {}};
        auto pending = test::startPending(http->fetch(request));
        // Once the request is out, the receive timer (500 ms) and the reply's deadline (60 s) are left; the connect
        // timer (10 s) is gone.
        QVERIFY(test::waitFor([&] {
            // A count of two does not say which two timers are left. A nearest due time of at most
            // 500 ms rules out the pair of 10 s and 60 s, so the clock is not moved before the
            // receive timer runs.
            return m_server->requestLog().count() == 1 && clock.pendingTimers() == 2 && clock.nextDue() <= 500ms;
        }));
        // One millisecond short of the limit. Events are then processed, so a timer that fired too
        // early would have the chance to end the request before the check.
        clock.advance(499ms);
        test::processEvents();
        QVERIFY(!pending->done);
        // 499 ms and 1 ms make exactly 500 ms: the limit itself already counts as run out.
        clock.advance(1ms);
        QVERIFY(test::waitFor([&] { return pending->done; }));
        const auto error = pending->httpError();
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::receiveTimeout);
        QCOMPARE(failureFromHttpError(*error).kind(), AppFailureKind::network);
    }

    void droppedConnectionIsConnectionError() {
        // Qt re-sends a request itself when a kept-alive connection closes before any reply, so drop every try.
        StandinFault drop;
        drop.dropConnection = true;
        m_server->faults().push("*", QStringLiteral("/standin/echo"), drop, 5);
        const auto error = awaitHttpError(apiClient()->post(QStringLiteral("/standin/echo")));
        QVERIFY(error);
        QCOMPARE(error->kind(), HttpErrorKind::connectionError);
        // No reply came, so there is no response to read; code that handles this kind must check
        // before using it.
        QVERIFY(!error->response());
        QCOMPARE(failureFromHttpError(*error).kind(), AppFailureKind::network);
    }

    // A broken body does not make the request fail: the status is still 200, json() gives null and
    // the raw bytes stay readable. The failure appears only when the envelope is unwrapped.
    void malformedBodyDecodesToNothing() {
        StandinFault malformed;
        malformed.malformedBody = true;
        m_server->faults().push("GET", QStringLiteral("/standin/ping"), malformed);
        const HttpResponse response = test::await(apiClient()->get(QStringLiteral("/standin/ping")));
        QCOMPARE(response.statusCode, 200);
        QVERIFY(response.json().is_null());
        QVERIFY(!response.rawBody.isEmpty());
        try {
            // Null is not an object, so unwrapping throws, and the label passed in starts the
            // message.
            unwrapApiEnvelope(response.json(), QStringLiteral("Ping"));
            QFAIL("expected a failure");
        } catch (const AppFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Ping returned a non-object envelope"));
        }
    }

    void multipartFieldsArriveIntact() {
        MultipartBody body;
        body.fields << MultipartField{QStringLiteral("scene_key"), QStringLiteral("avatars")}
                    << MultipartField{QStringLiteral("note"), QStringLiteral("第一行\r\n\"引号\" & more")};
        QByteArray bytes;
        // Each byte value from 0 to 255, doubled below to 512 bytes. The zero byte at the front
        // would cut the data to nothing if it were handled as a C string.
        for (int i = 0; i < 256; ++i)
            bytes.append(static_cast<char>(i));
        bytes += bytes; // includes CR LF and "--" sequences
        body.files << MultipartFile{QStringLiteral("file"), QStringLiteral("头像 \"1\".png"), "image/png", bytes, {}};
        const HttpResponse response = test::await(apiClient()->post(QStringLiteral("/standin/echo"), body));
        QCOMPARE(response.statusCode, 200);

        const StandinRequest& seen = m_server->requestLog().last();
        // The multipart type with its boundary takes the place of the JSON content type that other
        // requests carry by default.
        QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data; boundary="));
        const QList<StandinPart> parts = seen.parts();
        // Two fields and one file, with the fields before the file in the order they were added.
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].name, QStringLiteral("scene_key"));
        QCOMPARE(parts[0].data, QByteArray("avatars"));
        QCOMPARE(parts[1].name, QStringLiteral("note"));
        // Line breaks and quotes inside a value stay as they are; only the file name below, which
        // sits in a header, has its quotes escaped.
        QCOMPARE(QString::fromUtf8(parts[1].data), QStringLiteral("第一行\r\n\"引号\" & more"));
        QCOMPARE(parts[2].name, QStringLiteral("file"));
        QCOMPARE(parts[2].fileName, QStringLiteral("头像 %221%22.png")); // a quote cannot end the header value
        QCOMPARE(parts[2].contentType, QByteArray("image/png"));
        QCOMPARE(parts[2].data, bytes);
    }

    void interceptorsSeeRequestsResponsesAndErrorsInOrder() {
        QStringList journal;
        auto http = HttpClient::create(apiHttpClientOptions(m_server->baseUrl(), TimerSource::system()));
        http->addInterceptor(std::make_shared<Recorder>(QStringLiteral("A"), &journal));
        http->addInterceptor(std::make_shared<Recorder>(QStringLiteral("B"), &journal));
        http->addInterceptor(std::make_shared<Recorder>(QStringLiteral("C"), &journal));

        test::await(http->fetch(HttpRequest::make("GET", QStringLiteral("/standin/ping"))));
        // Responses pass the interceptors in the order they were added, like requests, and not in
        // reverse as in nested middleware.
        QCOMPARE(journal,
                 QStringList({"A.request", "B.request", "C.request", "A.response", "B.response", "C.response"}));

        journal.clear();
        m_server->faults().pushStatuses("GET", QStringLiteral("/standin/ping"), {500});
        QVERIFY(awaitHttpError(http->fetch(HttpRequest::make("GET", QStringLiteral("/standin/ping")))));
        // A single pass although this is a GET: a client made directly with HttpClient::create
        // sends it once, and the error takes the place of the response step.
        QCOMPARE(journal, QStringList({"A.request", "B.request", "C.request", "A.error", "B.error", "C.error"}));
    }

    void resendThroughTheSameClientKeepsAttributes() {
        QStringList journal;
        auto http = HttpClient::create(apiHttpClientOptions(m_server->baseUrl(), TimerSource::system()));
        http->addInterceptor(std::make_shared<Recorder>(QStringLiteral("A"), &journal));
        // Added as a function because the interceptor needs the client it belongs to; the client
        // calls it with a weak pointer to itself.
        http->addInterceptor([](std::weak_ptr<HttpClient> client) { return std::make_shared<ResendOnce>(client); });
        http->addInterceptor(std::make_shared<Recorder>(QStringLiteral("C"), &journal));
        m_server->faults().pushStatuses("GET", QStringLiteral("/standin/ping"), {503});

        auto request = HttpRequest::make("GET", QStringLiteral("/standin/ping"));
        request->attributes.set(QStringLiteral("marker"), QStringLiteral("kept"));
        const HttpResponse response = test::await(http->fetch(request));
        QCOMPARE(response.statusCode, 200);
        // The fault was queued once, so the first send gets the 503 and the second the normal
        // reply.
        QCOMPARE(m_server->requestLog().count(), 2);
        // The first send takes the count from 0 to 2, the re-send from 2 to 4. A copied request
        // would have left this one at 2.
        QCOMPARE(request->attributes.value(QStringLiteral("sends"), 0), 4); // two recorders, two sends
        QCOMPARE(request->attributes.value(QStringLiteral("marker"), QString()), QStringLiteral("kept"));
        // The first attempt's error passes A, then B re-sends (whole chain again) and ends the request: C never sees
        // the first error.
        QCOMPARE(journal, QStringList({"A.request", "C.request", "A.error", "A.request", "C.request", "A.response",
                                       "C.response"}));
    }

    void apiClientAndLogStageWriteTheRoute() {
        HttpClientCapturedLines captured;
        // Two values that must not reach the log and one harmless value, to show that the log
        // hides by key and does not drop the whole body.
        Json failureBody{{"code", 422},
                         {"data", {{"accessToken", "secret-token"}, {"phone", "13800000000"}, {"name", "x"}}}};
        m_server->router().get(
            QStringLiteral("/api/mobile/v2/workbench/projects/:id"),
            [failureBody](const StandinRequest&) { return StandinResponse::json(failureBody, 422); });
        m_server->router().get(QStringLiteral("/api/mobile/payment/orders/:id"), [failureBody](const StandinRequest&) {
            return StandinResponse::json(failureBody, 404);
        });
        auto api = apiClient();
        // The query is written into the path on purpose: the logged route must lose both the id 42
        // and the token.
        QVERIFY(awaitHttpError(api->get(QStringLiteral("/api/mobile/v2/workbench/projects/42?token=abc"))));
        // Asked only after the request, so a build without diagnostics still checks that the 422
        // arrives as an error.
        if (!diagnostics::enabled())
            QSKIP("release build writes no lines");
        // The id is replaced by a placeholder and the query is cut off, so requests for different
        // projects give the same line.
        QCOMPARE(captured.lines.value(0), QStringLiteral("│ ❌ BADRESPONSE GET /api/mobile/v2/workbench/projects/{id}"));
        QCOMPARE(captured.lines.value(1), QStringLiteral("│ 📊 Status: 422"));
        QCOMPARE(captured.lines.last(),
                 QStringLiteral("api_client.response.error | request=GET /api/mobile/v2/workbench/projects/{id}"));
        const QString all = captured.lines.join(QLatin1Char('\n'));
        QVERIFY(all.contains(QStringLiteral("\"accessToken\": \"***\"")));
        QVERIFY(all.contains(QStringLiteral("\"phone\": \"***\"")));
        QVERIFY(all.contains(QStringLiteral("\"name\": \"x\"")));
        QVERIFY(!all.contains(QStringLiteral("secret-token")));
        // The query's token must be missing from the body and route lines alike, so the search
        // runs over all lines joined.
        QVERIFY(!all.contains(QStringLiteral("abc")));

        captured.lines.clear();
        QVERIFY(awaitHttpError(api->get(QStringLiteral("/api/mobile/payment/orders/7"))));
        // The route sends the same body as before, but the whole list is compared: for this 404
        // the route and status are written and no line of the body is.
        QCOMPARE(captured.lines,
                 QStringList({"│ ❌ BADRESPONSE GET /api/mobile/payment/orders/{id}", "│ 📊 Status: 404",
                              "api_client.response.error | request=GET /api/mobile/payment/orders/{id}"}));
    }

    void fetchApiResultListReadsTheList() {
        m_server->router().get(QStringLiteral("/api/mobile/voices"), [](const StandinRequest&) {
            return StandinResponse::json(apiResultBody(Json::array({Json{{"id", 1}}, Json{{"id", 2}}})));
        });
        m_server->router().get(QStringLiteral("/api/mobile/emotions"), [](const StandinRequest&) {
            // A successful envelope whose data is an object and not a list, which the list reader
            // must refuse rather than return as an empty list.
            return StandinResponse::json(apiResultBody(Json::object()));
        });
        auto api = apiClient();
        const Json voices = test::await(
            fetchApiResultList(api, QStringLiteral("/api/mobile/voices"), QStringLiteral("creation voices")));
        QCOMPARE(voices.size(), size_t(2));
        try {
            test::await(
                fetchApiResultList(api, QStringLiteral("/api/mobile/emotions"), QStringLiteral("creation emotions")));
            QFAIL("expected a failure");
        } catch (const InvalidResponseFailure& failure) {
            QCOMPARE(failure.message(),
                     QStringLiteral("creation emotions returned success without list data: success"));
        }
        // An HTTP error passes the request guard unchanged.
        m_server->faults().pushStatuses("GET", QStringLiteral("/api/mobile/voices"), {404});
        const auto error = awaitHttpError(
            fetchApiResultList(api, QStringLiteral("/api/mobile/voices"), QStringLiteral("creation voices")));
        QVERIFY(error);
        QCOMPARE(error->statusCode(), 404);
    }

    void providersBuildOneClientEachForTheRun() {
        QStringList journal;
        // The journal is declared before the scope, so it outlives the client whose recorder
        // writes to it. The recorder stands in the place of the auth stage, which shows that the
        // API client runs that stage.
        Scope scope({appConfigProvider.overrideWithValue(AppConfig{m_server->baseUrl(), {}}),
                     apiAuthInterceptorProvider.overrideWithValue([&journal](std::weak_ptr<HttpClient>) {
                         return std::make_shared<Recorder>(QStringLiteral("auth"), &journal);
                     })});
        const auto api = scope.read(apiClientProvider);
        // A second read gives the same object, so all readers in a scope share one client and its
        // interceptors.
        QCOMPARE(scope.read(apiClientProvider), api);
        QCOMPARE(api->http()->options().baseUrl, m_server->baseUrl());
        test::await(api->get(QStringLiteral("/standin/ping")));
        QCOMPARE(journal, QStringList({"auth.request", "auth.response"}));
        const auto downloads = scope.read(downloadHttpClientProvider);
        QCOMPARE(scope.read(downloadHttpClientProvider), downloads);
        QVERIFY(downloads->http() != api->http());
        // Downloads use a client of their own without interceptors, so neither the auth stage nor
        // the log stage touches them.
        QVERIFY(downloads->http()->interceptors().empty());
        QCOMPARE(scope.read(connectivityProvider), scope.read(connectivityProvider));

        // Held past the scope, so the client can still be asked for its state: dispose() must
        // close it even while someone keeps a pointer to it.
        const auto http = api->http();
        scope.dispose();
        QVERIFY(http->isClosed());
        QVERIFY(downloads->http()->isClosed());
    }

    void closedClientRefusesAndForceCloseAborts() {
        StandinFault slow;
        slow.delay = 30s;
        m_server->faults().push("GET", QStringLiteral("/standin/ping"), slow);
        auto http = HttpClient::create(apiHttpClientOptions(m_server->baseUrl(), TimerSource::system()));
        auto pending = test::startPending(http->fetch(HttpRequest::make("GET", QStringLiteral("/standin/ping"))));
        QVERIFY(test::waitFor([&] { return m_server->requestLog().count() == 1; }));
        // The forced close ends the transfer under way, and the waiting caller sees it as a
        // cancel, not as a connection error.
        http->close(true);
        QVERIFY(test::waitFor([&] { return pending->done; }));
        QCOMPARE(pending->httpError()->kind(), HttpErrorKind::cancel);

        const auto refused = awaitHttpError(http->fetch(HttpRequest::make("GET", QStringLiteral("/standin/ping"))));
        QVERIFY(refused);
        QCOMPARE(refused->message(), QStringLiteral("The HTTP client is closed"));
        // Still the one request from before the close: the refusal comes from the client itself
        // and nothing more is sent.
        QCOMPARE(m_server->requestLog().count(), 1);
    }
};

// The class uses Q_OBJECT inside a source file, so the .moc file must be included after it, or its
// meta-object has no definition.
MZ_TEST(HttpClientIntegrationTest)
#include "HttpClientIntegrationTest.moc"
