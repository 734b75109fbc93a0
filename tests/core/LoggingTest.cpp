/*
 * Checks what may reach a log line and in which form: numbered event lines, JSON bodies with
 * masked values and bounded size, and the lines written for a failed request. Secrets are hidden
 * in two ways, by key name while a JSON body is copied for the log, and by their shape in free
 * text when a line passes through the diagnostics output. Tests that look at written lines swap
 * the diagnostics sink for one that collects them, and put the old one back on leaving scope. The
 * event counter is shared by the whole process, so it is reset after each test.
 */
#include "support/TestSupport.h"

#include "core/async/ManualClock.h"
#include "core/logging/LogEvent.h"
#include "core/logging/LogRedaction.h"
#include "core/network/ApiLogInterceptor.h"
#include "core/result/Diagnostics.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// Collects diagnostic lines for as long as it lives. The sink it installs captures this, so the
// object has to stay where it was built and must not be copied or moved. Restoring the previous
// sink in the destructor also covers a test that leaves early on a failed check.
struct LoggingCapturedLines {
    QStringList lines;
    diagnostics::Sink previous;
    LoggingCapturedLines() {
        previous = diagnostics::setSink([this](const QString& line) { lines << line; });
    }
    ~LoggingCapturedLines() { diagnostics::setSink(previous); }
};

// Builds k0, k1 and so on in rising order. The truncation test expects k19 to be kept and k20 to
// be cut, which holds only if the object keeps insertion order: sorted by name, k20 would come
// right after k2.
Json objectOfSize(int entries) {
    Json object = Json::object();
    for (int i = 0; i < entries; ++i)
        object["k" + std::to_string(i)] = i;
    return object;
}

// Builds a failed response the way the interceptor meets it, with the same request reachable from
// both the response and the error.
HttpError errorWithBody(const QString& path, int status, const Json& body) {
    auto request = HttpRequest::make("POST", path);
    HttpResponse response;
    response.statusCode = status;
    response.body = std::make_shared<Json>(body);
    response.request = request;
    return HttpError(HttpErrorKind::badResponse, request, response);
}

} // namespace

class LoggingTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, so event numbers do not carry
    // over into the next one.
    void cleanup() { logging::resetEventCounter(); }

    void eventLineFormat_data() {
        QTest::addColumn<QString>("expected");
        QTest::newRow("fields") << "#1 +0ms app_shell.real_name_auth_preload.failed | a=1 c=x y flag=true";
        QTest::newRow("no fields") << "#1 +0ms app_shell.real_name_auth_preload.failed";
    }
    void eventLineFormat() {
        QFETCH(QString, expected);
        const bool withFields = QTest::currentDataTag() == QByteArray("fields");
        // Field b holds a null QVariant and must vanish from the line. In the second list it is
        // the only field, so the separator has to vanish with it.
        const LogFields fields = withFields ? LogFields{{QStringLiteral("a"), 1},
                                                        {QStringLiteral("b"), QVariant()},
                                                        {QStringLiteral("c"), QStringLiteral("x y")},
                                                        {QStringLiteral("flag"), true}}
                                            : LogFields{{QStringLiteral("b"), QVariant()}};
        QCOMPARE(formatLogEvent(1, 0, QStringLiteral("app_shell.real_name_auth_preload.failed"), fields), expected);
    }

    void eventsCountAndTime() {
        if (!diagnostics::enabled())
            QSKIP("release build writes no lines");
        ManualClock clock;
        logging::resetEventCounter(&clock);
        LoggingCapturedLines captured;
        // The line shows the running number and the time passed on the injected clock. One event
        // at 0 ms, ten fillers at 1200 ms and a last one after another 2250 ms give 12 lines,
        // ending with #12 at +3450ms.
        logEvent(QStringLiteral("first"));
        clock.advance(1200ms);
        for (int i = 0; i < 10; ++i)
            logEvent(QStringLiteral("filler"));
        clock.advance(2250ms);
        logEvent(QStringLiteral("app_shell.real_name_auth_preload.failed"),
                 {{QStringLiteral("scope"), QStringLiteral("account")}});
        QCOMPARE(captured.lines.size(), 12);
        QCOMPARE(captured.lines.first(), QStringLiteral("#1 +0ms first"));
        QCOMPARE(captured.lines[1], QStringLiteral("#2 +1200ms filler"));
        QCOMPARE(captured.lines.last(),
                 QStringLiteral("#12 +3450ms app_shell.real_name_auth_preload.failed | scope=account"));
    }

    void redactsSecretsAndPersonalData() {
        const Json body = Json::parse(R"({"code":401,"data":{"accessToken":"t-123","phone":"13800000000","name":"x",
            "Refresh_Token":"r","nested":[{"smsCode":"1234","sign":"s","point_quote_token":"q"}],"realName":"张三",
            "idCard":"110","Authorization":"Bearer t","mobile":"139","tokenCount":2}})");
        const Json redacted = redactForLog(body);
        const Json& data = redacted["data"];
        // These keys differ in case and in underscores, as Refresh_Token does, and are still
        // masked. The nested entries checked further down show that masking also goes through
        // arrays within objects.
        for (const char* key :
             {"accessToken", "phone", "Refresh_Token", "realName", "idCard", "Authorization", "mobile"})
            QVERIFY2(data[key] == "***", key);
        QVERIFY(data["name"] == "x");
        QVERIFY(data["tokenCount"] == 2); // only exact key names are redacted
        QVERIFY(data["nested"][0]["smsCode"] == "***");
        QVERIFY(data["nested"][0]["sign"] == "***");
        QVERIFY(data["nested"][0]["point_quote_token"] == "***");
        QVERIFY(redacted["code"] == 401);
        // Pins the size of the key list, so adding or removing a key means changing this number as
        // well.
        QCOMPARE(redactedLogKeys().size(), 32);
        QVERIFY(redactForLog(Json{{"downloadToken", "d"}})["downloadToken"] == "***");
        // A download token is a path segment: the log shows the path without it.
        QCOMPARE(redactLogPath(QStringLiteral("/api/mobile/v2/workbench/images/download/tok-1?x=1")),
                 QStringLiteral("/api/mobile/v2/workbench/images/download/***?x=1"));
        // An encoded slash belongs to the segment, so everything after downloads/ is replaced as
        // one piece.
        QCOMPARE(redactLogPath(QStringLiteral("/api/mobile/v2/workbench/downloads/..%2Fvid-1")),
                 QStringLiteral("/api/mobile/v2/workbench/downloads/***"));
        QCOMPARE(redactLogPath(QStringLiteral("/api/mobile/v2/workbench/projects/3")),
                 QStringLiteral("/api/mobile/v2/workbench/projects/3"));
    }

    void boundsWidthLengthAndDepth() {
        Json list = Json::array();
        for (int i = 0; i < 25; ++i)
            list.push_back(i);
        // Twenty items are kept and one text entry stands for the rest: 25 items become 20 plus
        // "<5 more items>", 21 in all.
        const Json cutList = redactForLog(list);
        QCOMPARE(cutList.size(), size_t(21));
        QVERIFY(cutList[19] == 19);
        QVERIFY(cutList[20] == "<5 more items>");

        // Objects follow the same limit, with the marker stored under a key of its own: 23 fields
        // become 20 plus one entry that counts the 3 left out. Exactly 20 fields pass without a
        // marker.
        const Json cutObject = redactForLog(objectOfSize(23));
        QCOMPARE(cutObject.size(), size_t(21));
        QVERIFY(cutObject.contains("k19") && !cutObject.contains("k20"));
        QVERIFY(cutObject["<truncated>"] == "<3 more fields>");
        QCOMPARE(redactForLog(objectOfSize(20)).size(), size_t(20));

        // The limit is 240 characters for the kept text, and the marker comes on top of it. With
        // 241 characters one is cut and counted; with 240 the text is returned as it was.
        const std::string text241(241, 'a');
        QVERIFY(redactForLog(Json(text241)) == std::string(240, 'a') + "<truncated 1 chars>");
        QVERIFY(redactForLog(Json(std::string(240, 'a'))) == std::string(240, 'a'));
        // This character takes three bytes in UTF-8, so the text has 300 characters but 900 bytes.
        // Cutting by bytes would keep only 80 characters, or could split one in the middle.
        const QString chinese(300, QChar(0x5267)); // counted in characters, not bytes
        QCOMPARE(QString::fromStdString(redactForLog(Json(chinese.toStdString())).get<std::string>()),
                 chinese.left(240) + QStringLiteral("<truncated 60 chars>"));

        // Ten wraps put the leaf at depth 10 and the innermost array at depth 9, so the array and
        // the leaf in it are replaced together.
        Json deep = "leaf";
        for (int i = 0; i < 10; ++i)
            deep = Json::array({deep});
        // Levels 0..8 are kept; what sits at depth 9 is replaced.
        Json walk = redactForLog(deep);
        // Each step replaces the value by its first element, and nine steps lead from the outer
        // array to depth 9. The json type takes the assigned value by copy, so the child outlives
        // the parent it replaces.
        for (int i = 0; i < 9; ++i)
            walk = walk[0];
        QVERIFY(walk == "<max depth>");
    }

    void prettyLinesAreCut() {
        // An array of n numbers prints as n + 2 lines.
        Json list54 = Json::array();
        for (int i = 0; i < 54; ++i)
            list54.push_back(i);
        // 54 numbers plus the two brackets make 56 lines, the longest output that is returned
        // uncut. Number i stands at index i + 1, after the opening bracket.
        const QStringList whole = prettyLogLines(list54);
        QCOMPARE(whole.size(), 56);
        QCOMPARE(whole[1], QStringLiteral("  0,"));
        Json list55 = list54;
        list55.push_back(54);
        // 55 numbers would print as 57 lines. The first 55 lines are kept and the marker counts
        // the other 2, so the result is again 56 long. The last kept line, at index 54, holds 53
        // and still ends in a comma because 54 followed it.
        const QStringList cut = prettyLogLines(list55);
        QCOMPARE(cut.size(), 56);
        QCOMPARE(cut.last(), QStringLiteral("<truncated 2 more lines>"));
        QCOMPARE(cut[54], QStringLiteral("  53,"));
        QCOMPARE(prettyLogLines(Json::object()), QStringList{QStringLiteral("{}")});
        QCOMPARE(prettyLogLines(Json::parse(R"({"a":{"b":1}})")),
                 QStringList({"{", "  \"a\": {", "    \"b\": 1", "  }", "}"}));
        // Not encodable (invalid UTF-8 inside): one line of its text.
        QCOMPARE(prettyLogLines(Json(std::string("ab\xff"))).size(), 1);
    }

    // Paths whose bodies must stay out of the log altogether. Matching works on the path even when
    // a whole URL is given, and it is narrow: the addon package list is not sensitive while prepay
    // and orders below it are, and payment counts only with a slash after it.
    void sensitivePaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("sensitive");
        QTest::newRow("payment") << "/api/mobile/payment/wechat/prepay" << true;
        QTest::newRow("prepay") << "/api/mobile/addon-packages/prepay" << true;
        QTest::newRow("orders") << "/api/mobile/addon-packages/orders/12" << true;
        QTest::newRow("full URL") << "https://api.example.com/api/mobile/payment/x?y=1" << true;
        QTest::newRow("package list") << "/api/mobile/addon-packages" << false;
        QTest::newRow("user orders") << "/api/mobile/user/orders" << false;
        QTest::newRow("payment without slash") << "/api/mobile/payment" << false;
    }
    void sensitivePaths() {
        QFETCH(QString, path);
        QFETCH(bool, sensitive);
        QCOMPARE(isSensitiveLogPath(path), sensitive);
    }

    // Covers the three forms of an error entry: with a masked body, with a status but no body, and
    // with neither.
    void interceptorLines() {
        const Json body = Json::parse(R"({"code":401,"data":{"accessToken":"tok","phone":"138","name":"x"}})");
        const HttpError error = errorWithBody(QStringLiteral("/api/mobile/auth/me/42"), 401, body);
        const QStringList lines = ApiLogInterceptor::errorLines(*error.request(), error);
        // The heading uses the route form of the path, so the number 42 appears as {id} and the
        // real id stays out of the line.
        QCOMPARE(lines.value(0), QStringLiteral("│ ❌ BADRESPONSE POST /api/mobile/auth/me/{id}"));
        QCOMPARE(lines.value(1), QStringLiteral("│ 📊 Status: 401"));
        QCOMPARE(lines.value(2), QStringLiteral("│   {"));
        const QString all = lines.join(QLatin1Char('\n'));
        // Body lines are the pretty-printed JSON behind a bar and three blanks. A member of data
        // is indented by four more, which gives the seven blanks expected here.
        QVERIFY(all.contains(QStringLiteral("│       \"accessToken\": \"***\",")));
        QVERIFY(all.contains(QStringLiteral("│       \"phone\": \"***\",")));
        QVERIFY(all.contains(QStringLiteral("│       \"name\": \"x\"")));
        QVERIFY(!all.contains(QStringLiteral("tok\"")));

        // The same body as above is left out completely because the path is a sensitive one; only
        // the heading and the status remain.
        const HttpError payment = errorWithBody(QStringLiteral("/api/mobile/payment/alipay"), 500, body);
        QCOMPARE(ApiLogInterceptor::errorLines(*payment.request(), payment),
                 QStringList({"│ ❌ BADRESPONSE POST /api/mobile/payment/alipay", "│ 📊 Status: 500"}));

        // A timeout carries no response, so there is no status line and no body, only the heading.
        const HttpError timeout(HttpErrorKind::connectionTimeout, HttpRequest::make("GET", QStringLiteral("/a/1")));
        QCOMPARE(ApiLogInterceptor::errorLines(*timeout.request(), timeout),
                 QStringList{QStringLiteral("│ ❌ CONNECTIONTIMEOUT GET /a/{id}")});
    }

    // Credentials quoted inside free text (a service's message, an exception's text) never reach a log line.
    void tokenShapedValuesInTextAreHidden_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("a named token") << "quote refused: pointQuoteToken=pq_7f3a9c1 expired"
                                       << "quote refused: pointQuoteToken=*** expired";
        QTest::newRow("a quoted json member") << R"(bad body {"refresh_token": "r-81"})"
                                              << R"(bad body {"refresh_token": "***"})";
        QTest::newRow("a bearer header") << "Authorization: Bearer abc.def-9"
                                         << "Authorization: Bearer ***";
        // Here the word token after Bearer is plain wording, followed by a numeric length, and it
        // is kept. The two rows after this one mark the border of that exception.
        QTest::newRow("the chat's own wording stays")
            << "[WS] connecting to ws://h/ws/chat/connect with Bearer token (len=39), audience=mobile_app"
            << "[WS] connecting to ws://h/ws/chat/connect with Bearer token (len=39), audience=mobile_app";
        // The exception holds for the bare word only. A credential that merely starts with token,
        // whether a dash, a dot or a letter follows, is masked.
        QTest::newRow("a bearer token that begins with token")
            << "Authorization: Bearer token-5f3a.9c, Bearer token.x1 and Bearer tokenAb12"
            << "Authorization: Bearer ***, Bearer *** and Bearer ***";
        // Without digits in the length, or with nothing behind it, the word token is taken for a
        // credential and masked.
        QTest::newRow("a bearer token named token") << "ws refused: Bearer token (len=oops) and Bearer token"
                                                    << "ws refused: Bearer *** (len=oops) and Bearer ***";
        QTest::newRow("a password") << "password: hunter2, retry"
                                    << "password: ***, retry";
        QTest::newRow("a web token") << "token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOjF9.sig1 is invalid"
                                     << "token *** is invalid";
        QTest::newRow("an opaque run") << "session 9f8e7d6c5b4a39281706f5e4d3c2b1a0ffee not found"
                                       << "session *** not found";
        // A UUID is 36 characters long, just like the opaque run in the row above, so length alone
        // cannot decide what is hidden.
        QTest::newRow("a uuid stays") << "key 0d7c6a52-7f1e-4b9a-9a57-0c3b5b7e1f20 reused"
                                      << "key 0d7c6a52-7f1e-4b9a-9a57-0c3b5b7e1f20 reused";
        QTest::newRow("plain words stay") << "积分不足，请先充值 (code 40021, design: flat)"
                                          << "积分不足，请先充值 (code 40021, design: flat)";
        // A long path also has to survive, although it holds many letters and digits in a row of
        // segments.
        QTest::newRow("a path stays") << "GET /api/mobile/v2/workbench/projects/12/script-copies/7"
                                      << "GET /api/mobile/v2/workbench/projects/12/script-copies/7";
    }
    void tokenShapedValuesInTextAreHidden() {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        LoggingCapturedLines captured;
        // The sink receives the line already masked, so the hiding happens inside debugLine and
        // callers need not prepare their text.
        diagnostics::debugLine(text);
        QCOMPARE(captured.lines, QStringList{logged});
    }

    // Masking by key does not help here, because message is an ordinary key whose text happens to
    // quote a token. The lines are sent through debugLine so that the masking of free text applies
    // as well, and the words around the token must remain readable.
    void aTokenInAnErrorMessageIsHidden() {
        const Json body = Json::parse(R"({"code":401,"message":"token=tk_51a9 is no longer valid","data":null})");
        const HttpError error = errorWithBody(QStringLiteral("/api/mobile/auth/me"), 401, body);
        LoggingCapturedLines captured;
        for (const QString& line : ApiLogInterceptor::errorLines(*error.request(), error))
            diagnostics::debugLine(line);
        const QString all = captured.lines.join(QLatin1Char('\n'));
        QVERIFY(all.contains(QStringLiteral("\"message\": \"token=*** is no longer valid\"")));
        QVERIFY(!all.contains(QStringLiteral("tk_51a9")));
    }

    void interceptorPassesTheErrorOn() {
        LoggingCapturedLines captured;
        ApiLogInterceptor interceptor;
        const HttpError error(HttpErrorKind::cancel, HttpRequest::make("GET", QStringLiteral("/x")));
        // The error only gives out a const request while the interceptor step takes a mutable one,
        // so the cast bridges the two.
        auto request = std::const_pointer_cast<HttpRequest>(error.request());
        const InterceptorStep step = test::await(interceptor.onError(request, error));
        // Logging must not change the outcome: the action is next, and an empty error in the step
        // means that the original error goes on.
        QVERIFY(step.action == InterceptorStep::Action::next);
        QVERIFY(!step.error); // unchanged
        // Lines are written only where diagnostics are enabled, so the text is compared under that
        // condition, while the checks on the step hold in every build.
        if (diagnostics::enabled())
            QCOMPARE(captured.lines, QStringList{QStringLiteral("│ ❌ CANCEL GET /x")});
    }
};

MZ_TEST(LoggingTest)
#include "LoggingTest.moc"
