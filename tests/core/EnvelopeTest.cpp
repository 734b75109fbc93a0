/*
 * Checks how reply bodies are turned into data or a typed failure, for a strict envelope and for
 * an older, looser one. Helpers flatten each outcome, returned or thrown, into one line of text,
 * so a table row can state success and failure alike. The strict rows run twice, once over parsed
 * JSON and once over a tape, and both readings must agree. The older form goes through a
 * hand-built HttpResponse, and its failures are followed on into AppFailure.
 */
#include "support/TestSupport.h"

#include "core/network/ApiEnvelope.h"
#include "core/network/ApiResult.h"
#include "core/network/HttpRequest.h"
#include "core/result/AppFailure.h"
#include "core/result/FailureMapping.h"
#include "core/result/ReplyTape.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// Flattens the result: "=" plus compact JSON for data, "business code|message|style|label" for a
// business failure, "!" plus the message for an invalid reply. The body must be valid JSON,
// because a parse error is not caught here and would escape the test.
QString unwrap(const QString& body) {
    try {
        return QStringLiteral("=") +
               QString::fromStdString(unwrapApiEnvelope(Json::parse(body.toStdString()), QStringLiteral("Ctx")).dump());
    } catch (const WorkbenchV2BusinessException& e) {
        // The multi-argument arg() replaces the markers in one pass, so a "%1" inside a server
        // message would not be expanded.
        return QStringLiteral("business %1|%2|%3|%4")
            .arg(e.businessCode(), e.message(), e.styleId() ? QString::number(*e.styleId()) : QStringLiteral("none"),
                 e.label());
    } catch (const InvalidResponseFailure& failure) {
        return QStringLiteral("!") + failure.message();
    }
}

// The same read of a reply whose body the client read onto a tape, as for a request that asks for one.
QString unwrapOnTape(const QByteArray& body) {
    HttpResponse response;
    response.statusCode = 200;
    // The body is put only on the tape, with body and rawBody left unset, so the reader has no
    // parsed JSON to fall back on. An unreadable body leaves the tape empty.
    response.tape = ReplyTape::read(body);
    try {
        // The callback is generic because the reader may hand it either a tape value or plain
        // JSON. The branch is chosen at compile time, since only the tape value has toJson().
        return QStringLiteral("=") + readEnvelopeData(response, QStringLiteral("Ctx"), [](const auto& data) {
                   if constexpr (std::is_same_v<std::decay_t<decltype(data)>, json::TapeValue>)
                       return QString::fromStdString(data.toJson().dump());
                   else
                       return QString::fromStdString(data.dump());
               });
    } catch (const WorkbenchV2BusinessException& e) {
        // Unlike unwrap(), this adds the failure's data as a fifth field, to show that it survives
        // the tape intact.
        return QStringLiteral("business %1|%2|%3|%4|%5")
            .arg(e.businessCode(), e.message(), e.styleId() ? QString::number(*e.styleId()) : QStringLiteral("none"),
                 e.label(), QString::fromStdString(e.data().dump()));
    } catch (const InvalidResponseFailure& failure) {
        return QStringLiteral("!") + failure.message();
    }
}

HttpResponse responseOf(const QString& body, int status = 200) {
    HttpResponse response;
    response.statusCode = status;
    response.rawBody = body.toUtf8();
    // With exceptions turned off, bad JSON gives a discarded value instead of a throw. The
    // response then keeps its raw bytes but no parsed body, which is how the "<html>" row reaches
    // the non-object message.
    auto parsed = Json::parse(body.toStdString(), nullptr, false);
    if (!parsed.is_discarded())
        response.body = std::make_shared<Json>(parsed);
    // The request is attached so that an error raised from this response can name its path;
    // failureOnA200BecomesServerFailure checks that.
    response.request = HttpRequest::make("GET", QStringLiteral("/api/mobile/user/info"));
    return response;
}

// "ok <code>", "!" + message of an InvalidResponseFailure, or "http <status>|<message>" of an HttpError.
template <class F> QString outcome(F read) {
    // Success text is whatever the callable returns, so the "ok" prefix comes from the caller and
    // other callers return bare JSON.
    try {
        return read();
    } catch (const InvalidResponseFailure& failure) {
        return QStringLiteral("!") + failure.message();
    } catch (const HttpError& error) {
        // The error kind follows as a third field. The status is that of the HTTP reply, not the
        // envelope code: code 40010 on a 200 reply gives "http 200|...".
        return QStringLiteral("http %1|%2|%3").arg(error.statusCode()).arg(error.message(), toString(error.kind()));
    }
}

} // namespace

class EnvelopeTest : public QObject {
    Q_OBJECT
private slots:
    void unwrapEnvelope_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("success, empty data") << R"({"code":0,"message":"","data":{}})"
                                             << "={}";
        // Here z comes before a, so a JSON type that sorts its keys would fail this row.
        QTest::newRow("success keeps key order") << R"({"code":0,"message":"ok","data":{"z":1,"a":[2]}})"
                                                 << R"(={"z":1,"a":[2]})";
        // In the strict envelope null data is as invalid as missing data; the older one further
        // down accepts both.
        QTest::newRow("data null") << R"({"code":0,"message":"","data":null})"
                                   << "!Ctx returned invalid envelope fields";
        QTest::newRow("data missing") << R"({"code":0,"message":""})"
                                      << "!Ctx returned invalid envelope fields";
        QTest::newRow("message missing") << R"({"code":0,"data":{}})"
                                         << "!Ctx returned invalid envelope fields";
        // The code must be a JSON integer: 0.0 equals zero but is a real number, so it is refused,
        // as is the text "0".
        QTest::newRow("code 0.0") << R"({"code":0.0,"message":"","data":{}})"
                                  << "!Ctx returned invalid envelope fields";
        QTest::newRow("code as text") << R"({"code":"0","message":"","data":{}})"
                                      << "!Ctx returned invalid envelope fields";
        QTest::newRow("data a list") << R"({"code":0,"message":"","data":[]})"
                                     << "!Ctx returned invalid envelope fields";
        // The outer shape is judged before the fields, so a list or null gets a message of its
        // own.
        QTest::newRow("not an object") << R"([1,2])"
                                       << "!Ctx returned a non-object envelope";
        QTest::newRow("null body") << "null"
                                   << "!Ctx returned a non-object envelope";
        QTest::newRow("business failure")
            << R"({"code":1,"message":"积分不足","data":{"businessCode":"insufficient_credits"}})"
            << "business insufficient_credits|积分不足|none|Ctx";
        QTest::newRow("business failure with style")
            << R"({"code":1,"message":"m","data":{"businessCode":"style_missing","styleId":12}})"
            << "business style_missing|m|12|Ctx";
        // An unusable style id does not spoil the failure. It is dropped, as 12.0 is here and 0 in
        // the next row, while the business code and message still come through.
        QTest::newRow("style id 12.0 is none")
            << R"({"code":1,"message":"m","data":{"businessCode":"c","styleId":12.0}})"
            << "business c|m|none|Ctx";
        QTest::newRow("style id 0 is none") << R"({"code":1,"message":"m","data":{"businessCode":"c","styleId":0}})"
                                            << "business c|m|none|Ctx";
        // Code 1 needs a business code with visible text; blank or missing, the reply counts as
        // malformed rather than as a business failure.
        QTest::newRow("blank business code") << R"({"code":1,"message":"m","data":{"businessCode":"  "}})"
                                             << "!Ctx returned invalid business failure";
        QTest::newRow("business code missing") << R"({"code":1,"message":"m","data":{}})"
                                               << "!Ctx returned invalid business failure";
        // The data would do for a business failure, but only code 1 is read as one, so 2 is
        // refused.
        QTest::newRow("other code") << R"({"code":2,"message":"m","data":{"businessCode":"x"}})"
                                    << "!Ctx returned invalid business failure";
        QTest::newRow("negative code") << R"({"code":-1,"message":"m","data":{}})"
                                       << "!Ctx returned invalid business failure";
    }
    void unwrapEnvelope() {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QCOMPARE(unwrap(body), expected);
        // On a tape: the same data, the same failure (a business failure keeps its data as sent).
        const QString onTape = unwrapOnTape(body.toUtf8());
        // The tape text has the data appended, so the expectation is extended with the body's own
        // data, compactly dumped. For the style_missing row it ends in "|12|Ctx|" and then the
        // data object.
        if (expected.startsWith(QLatin1String("business ")))
            QCOMPARE(onTape, expected + QLatin1Char('|') +
                                 QString::fromStdString(Json::parse(body.toStdString()).at("data").dump()));
        else
            QCOMPARE(onTape, expected);
    }

    // A body the client could not read onto a tape (blank, not JSON, cut off) has no envelope, as a body it could not
    // decode has none.
    void aBodyThatIsNoJsonHasNoEnvelopeOnATape_data() {
        // The column holds bytes, not QString, because converting to QString would replace the
        // broken sequence in the last row before the reader saw it.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("blank") << QByteArray("  ");
        QTest::newRow("not JSON") << QByteArray("{oops");
        QTest::newRow("cut off") << QByteArray(R"({"code":0,"message":"","data":{"a":[1,)");
        // The envelope itself is complete here, but the reader must account for the whole body, so
        // trailing text voids it.
        QTest::newRow("text after the envelope") << QByteArray(R"({"code":0,"message":"","data":{}} x)");
        // C3 opens a two-byte UTF-8 sequence and 28 is not a valid second byte, so the message is
        // not valid text although the JSON around it is well formed.
        QTest::newRow("a broken byte sequence") << QByteArray("{\"code\":0,\"message\":\"\xC3\x28\",\"data\":{}}");
    }
    void aBodyThatIsNoJsonHasNoEnvelopeOnATape() {
        QFETCH(QByteArray, body);
        // The tape is tested on its own first, so a later mismatch points at the envelope reader
        // and not at the parser.
        QVERIFY(!ReplyTape::read(body));
        QCOMPARE(unwrapOnTape(body), QStringLiteral("!Ctx returned a non-object envelope"));
    }

    void businessExceptionCarriesItsData() {
        try {
            unwrapApiEnvelope(Json::parse(R"({"code":1,"message":"m","data":{"businessCode":"c","extra":[1]}})"),
                              QStringLiteral("workbench project context"));
            // The catch below names the base class, as a caller that knows only general business
            // failures would; the cast then proves that the richer type was thrown.
            QFAIL("expected a business failure");
        } catch (const WorkbenchBusinessFailure& failure) {
            auto* e = dynamic_cast<const WorkbenchV2BusinessException*>(&failure);
            QVERIFY(e);
            // The whole data object is kept, including fields such as "extra" that the envelope
            // reader does not use.
            QVERIFY(e->data() == Json::parse(R"({"businessCode":"c","extra":[1]})"));
            QCOMPARE(e->toString(), QStringLiteral("WorkbenchV2BusinessException(workbench project context, c, m)"));
        }
        // The base type has no label, so its text shows just the code and the message.
        QCOMPARE(
            WorkbenchBusinessFailure(QStringLiteral("formal_quote_required"), QStringLiteral("请先报价")).toString(),
            QStringLiteral("WorkbenchBusinessFailure(formal_quote_required, 请先报价)"));
    }

    void validateOlderEnvelope_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("success") << R"({"code":0,"message":"ok","data":{"a":1},"timestamp":1})" << 200
                                 << "ok 0|ok|data";
        // Missing or null message text becomes "Unknown error". The last field reads "none"
        // although data is [1], because hasData() does not count a list; objectAndListData shows
        // that the list can still be fetched from the response.
        QTest::newRow("message and timestamp null")
            << R"({"code":0,"message":null,"timestamp":null,"data":[1]})" << 200 << "ok 0|Unknown error|none";
        QTest::newRow("message and timestamp missing") << R"({"code":0})" << 200 << "ok 0|Unknown error|none";
        QTest::newRow("code 0.0") << R"({"code":0.0,"message":"ok"})" << 200 << "!L returned invalid envelope fields";
        QTest::newRow("code missing") << R"({"message":"ok"})" << 200 << "!L returned invalid envelope fields";
        QTest::newRow("message a number")
            << R"({"code":0,"message":3})" << 200 << "!L returned invalid envelope fields";
        // The timestamp may be null or absent, but a present one must be an integer, so 1.5 is
        // refused.
        QTest::newRow("timestamp real") << R"({"code":0,"timestamp":1.5})" << 200
                                        << "!L returned invalid envelope fields";
        QTest::newRow("not an object") << R"("text")" << 200 << "!L returned a non-object envelope";
        QTest::newRow("not JSON") << "<html>" << 200 << "!L returned a non-object envelope";
        // A well-formed reply with a nonzero code is not malformed: it becomes an HttpError of
        // kind badResponse, even though HTTP itself reported 200.
        QTest::newRow("failure on 200") << R"({"code":40010,"message":"验证码错误","data":null})" << 200
                                        << "http 200|验证码错误|HttpErrorKind.badResponse";
        QTest::newRow("failure without message")
            << R"({"code":5})" << 200 << "http 200|Unknown error|HttpErrorKind.badResponse";
    }
    void validateOlderEnvelope() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, expected);
        QCOMPARE(outcome([&] {
                     const ApiResult result = validateApiResult(responseOf(body, status), QStringLiteral("L"));
                     return QStringLiteral("ok %1|%2|%3")
                         .arg(result.code)
                         .arg(result.message, result.hasData() ? QStringLiteral("data") : QStringLiteral("none"));
                 }),
                 expected);
    }

    // Follows a refused envelope through both layers. The HttpError must still carry the request,
    // and the mapping must give a ServerFailure that keeps status 200 and the server's own message
    // instead of treating 200 as a success.
    void failureOnA200BecomesServerFailure() {
        try {
            validateApiResult(responseOf(R"({"code":7,"message":"busy"})"), QStringLiteral("L"));
            QFAIL("expected an HTTP error");
        } catch (const HttpError& error) {
            QVERIFY(error.request());
            QCOMPARE(error.request()->path, QStringLiteral("/api/mobile/user/info"));
            const AppFailure failure = failureFromHttpError(error);
            QVERIFY(failure.is<ServerFailure>());
            QCOMPARE(failure.statusCode(), 200);
            QCOMPARE(failure.message(), QStringLiteral("busy"));
        }
    }

    void objectAndListData() {
        // The timestamp is in milliseconds and too large for 32 bits, so a reader using a 32-bit
        // integer could not hold it. The null inside the list must also survive.
        const auto listBody = responseOf(R"({"code":0,"message":null,"timestamp":1700000000000,"data":[1,"a",null]})");
        QCOMPARE(outcome([&] {
                     return QString::fromStdString(
                         requireApiResultList(listBody, QStringLiteral("creation voices")).dump());
                 }),
                 QStringLiteral(R"([1,"a",null])"));
        // The same reply asked for as an object fails although its code is 0. The server's message
        // closes the error text, here "Unknown error" because it was null.
        QCOMPARE(outcome([&] {
                     return QString::fromStdString(
                         requireApiResultObject(listBody, QStringLiteral("creation voices")).dump());
                 }),
                 QStringLiteral("!creation voices returned success without object data: Unknown error"));

        const auto objectBody = responseOf(R"({"code":0,"message":"ok","data":{"id":1}})");
        QCOMPARE(outcome([&] {
                     return QString::fromStdString(requireApiResultObject(objectBody, QStringLiteral("P")).dump());
                 }),
                 QStringLiteral(R"({"id":1})"));
        // The mirror case: object data does not satisfy the list reader, and the reply's "ok" ends
        // up in the error text.
        QCOMPARE(outcome([&] {
                     return QString::fromStdString(requireApiResultList(objectBody, QStringLiteral("P")).dump());
                 }),
                 QStringLiteral("!P returned success without list data: ok"));
    }

    void parseIsLenient() {
        // Where validateApiResult refuses a message that is a number, this parser converts: the
        // text "12" becomes code 12 and the number 404 becomes "404".
        const ApiResult coerced = parseApiResult(Json::parse(R"({"code":"12","message":404,"data":{"a":1}})"));
        QCOMPARE(coerced.code, 12);
        QCOMPARE(coerced.message, QStringLiteral("404"));
        QVERIFY(coerced.hasData());
        QVERIFY(*coerced.data == Json::parse(R"({"a":1})"));

        // Values that cannot be converted get fallbacks instead of an exception: code -2 and
        // "Unknown error". List data again does not count for hasData().
        const ApiResult unreadable = parseApiResult(Json::parse(R"({"code":[],"message":{},"data":[1]})"));
        QCOMPARE(unreadable.code, -2);
        QCOMPARE(unreadable.message, QStringLiteral("Unknown error"));
        QVERIFY(!unreadable.hasData());
        // A null document is no error either; it equals a default-constructed result.
        QVERIFY(parseApiResult(Json()) == ApiResult());
    }
};

MZ_TEST(EnvelopeTest)
#include "EnvelopeTest.moc"
