#include "support/TestSupport.h"

#include "core/network/ApiEnvelope.h"
#include "core/network/ApiResult.h"
#include "core/result/HttpError.h"
#include "core/result/JsonValues.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>

#include <cmath>

using namespace mz;
using namespace Qt::StringLiterals;

namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

Json parsed(const char* text) {
    return Json::parse(text);
}

} // namespace

class JsonValuesTest : public QObject {
    Q_OBJECT

private slots:
    void equality_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("keys in another order") << R"({"a":1,"b":{"x":[1,2],"y":null}})"
                                               << R"({"b":{"y":null,"x":[1,2]},"a":1})" << true;
        QTest::newRow("integer and real") << R"({"n":1})"
                                          << R"({"n":1.0})" << true;
        QTest::newRow("list order matters") << "[1,2]"
                                            << "[2,1]" << false;
        QTest::newRow("a key more") << R"({"a":1})"
                                    << R"({"a":1,"b":2})" << false;
        QTest::newRow("same size, other key") << R"({"a":1,"b":2})"
                                              << R"({"a":1,"c":2})" << false;
        QTest::newRow("deep difference") << R"({"a":{"b":{"c":[{"d":1}]}}})"
                                         << R"({"a":{"b":{"c":[{"d":2}]}}})" << false;
        QTest::newRow("text and number") << R"({"a":"1"})"
                                         << R"({"a":1})" << false;
        QTest::newRow("object and list") << "{}"
                                         << "[]" << false;
    }
    void equality() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        const Json x = Json::parse(a.toStdString());
        const Json y = Json::parse(b.toStdString());
        QCOMPARE(json::equal(x, y), equal);
        QCOMPARE(json::equal(y, x), equal);
    }

    // Records holding JSON compare it by content: the same data with its keys in another order is the same result.
    void apiResultsCompareTheirDataByContent() {
        const ApiResult a = parseApiResult(parsed(R"({"code":0,"message":"ok","data":{"id":7,"name":"墨"}})"));
        const ApiResult b = parseApiResult(parsed(R"({"code":0,"message":"ok","data":{"name":"墨","id":7}})"));
        const ApiResult c = parseApiResult(parsed(R"({"code":0,"message":"ok","data":{"name":"墨","id":8}})"));
        QVERIFY(a == b);
        QVERIFY(!(a == c));
    }

    void parseRefusesWhatNestsTooDeeply_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("depth");
        const int limit = int(jsonDepthLimit);
        QTest::newRow("lists at the limit") << QByteArray::fromStdString(nested(jsonDepthLimit)) << true << limit;
        QTest::newRow("lists past the limit") << QByteArray::fromStdString(nested(jsonDepthLimit + 1)) << false << 0;
        std::string objects;
        for (std::size_t i = 0; i < jsonDepthLimit; ++i)
            objects += R"({"a":)";
        objects += "1" + std::string(jsonDepthLimit, '}');
        QTest::newRow("objects at the limit") << QByteArray::fromStdString(objects) << true << limit;
        QTest::newRow("objects past the limit") << QByteArray::fromStdString(R"({"a":)" + objects + "}") << false << 0;
        QTest::newRow("10,000 deep") << QByteArray::fromStdString(nested(10'000)) << false << 0;
        QTest::newRow("10,000 deep, unclosed") << QByteArray(10'000, '[') << false << 0;
        QTest::newRow("not JSON") << QByteArray("{oops") << false << 0;
        QTest::newRow("trailing text") << QByteArray("{} x") << false << 0;
        QTest::newRow("a scalar") << QByteArray("2.0") << true << 0;
    }
    void parseRefusesWhatNestsTooDeeply() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QFETCH(int, depth);
        const std::optional<Json> value = json::parse(std::string_view(text.constData(), std::size_t(text.size())));
        QCOMPARE(value.has_value(), accepted);
        if (value)
            QCOMPARE(json::depth(*value), std::size_t(depth));
    }

    // A reply is parsed on the UI thread: an object of many members must cost about as much as a list of the same
    // values (timed side by side, so a loaded machine slows both alike).
    void aWideObjectParsesInLinearTime() {
        constexpr int members = 40000;
        std::string object = "{";
        std::string list = "[";
        for (int i = 0; i < members; ++i) {
            const std::string value = "{\"assetId\":" + std::to_string(i + 1) + "}";
            object += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + value;
            list += (i ? "," : "") + value;
        }
        object += "}";
        list += "]";
        QElapsedTimer timer;
        timer.start();
        const std::optional<Json> listed = json::parse(list);
        const qint64 listTime = timer.restart();
        const std::optional<Json> value = json::parse(object);
        const qint64 objectTime = timer.elapsed();
        QVERIFY(listed && value);
        QCOMPARE(value->size(), std::size_t(members));
        QCOMPARE(value->begin().key(), std::string("0"));
        QCOMPARE(std::prev(value->end()).key(), std::to_string(members - 1));
        QCOMPARE(value->at(std::to_string(members / 2)).at("assetId").get<int>(), members / 2 + 1);
        // A member-by-member search takes a hundred times the list's time here; one pass about as long as the list.
        QVERIFY2(objectTime <= 4 * listTime + 300,
                 qPrintable(QStringLiteral("object %1 ms, list %2 ms").arg(objectTime).arg(listTime)));
    }

    void repeatedKeysKeepTheFirstPlaceAndTheLastValue_data() {
        QTest::addColumn<int>("members");
        QTest::newRow("a small object") << 3;
        QTest::newRow("a wide object") << 40;
    }
    void repeatedKeysKeepTheFirstPlaceAndTheLastValue() {
        QFETCH(int, members);
        std::string text = "{\"k\":1";
        for (int i = 0; i < members; ++i)
            text += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
        text += ",\"k\":2,\"z\":3}";
        const std::optional<Json> value = json::parse(text);
        QVERIFY(value);
        QCOMPARE(value->size(), std::size_t(members + 2));
        QCOMPARE(value->begin().key(), std::string("k"));
        QCOMPARE(value->at("k").get<int>(), 2);
        QCOMPARE(std::prev(value->end()).key(), std::string("z"));
        QCOMPARE(value->dump(), Json::parse(text).dump());
    }

    // The decoder reads exactly what the library's strict parser reads, to the same value: the kind of every number,
    // the bytes of every text, the order of every member; and refuses what it refuses.
    void parseReadsWhatTheLibraryReads_data() {
        QTest::addColumn<QByteArray>("text");
        const auto row = [](const char* name, QByteArray text) { QTest::newRow(name) << text; };
        row("an object of every kind",
            R"( {"s":"墨舟","i":-7,"u":7,"f":2.5,"e":1E3,"t":true,"n":null,"l":[1,[2,{}],[]]} )");
        row("a bare scalar", "2");
        row("a bare text", R"("a")");
        row("spaces of every kind", " \t\r\n[ 1 ,\t2 ]\n");
        row("escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\u4e2d\\ud83d\\ude00\\u0000\"]");
        row("texts of every width", "[\"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\x7F\"]");
        row("a byte order mark", "\xEF\xBB\xBF{\"a\":1}");
        row("integers at their edges", "[9223372036854775807,-9223372036854775808,18446744073709551615]");
        row("integers past them", "[18446744073709551616,-9223372036854775809,123456789012345678901234567890]");
        row("numbers of every shape", "[0,-0,0.0,-0.5,1e5,1E+5,1e-5,12.75e-2,4.9e-324,1.7976931348623157e308]");
        row("a number too small to show", "[1e-400,-1e-400,0.000001e-330]");
        row("a repeated key", R"({"a":1,"b":2,"a":3})");
        row("empty containers", R"({"a":{},"b":[],"c":[{}]})");
        row("empty", "");
        row("only spaces", "  ");
        row("a number too large", "[1e400]");
        row("a negative number too large", "-1e999");
        row("a leading zero", "01");
        row("a lone minus", "-");
        row("a point without digits", "1.");
        row("an exponent without digits", "1e+");
        row("a leading plus", "+1");
        row("a trailing comma in a list", "[1,]");
        row("a trailing comma in an object", R"({"a":1,})");
        row("a missing colon", R"({"a" 1})");
        row("a key that is no text", "{1:2}");
        row("an unclosed list", "[1,2");
        row("an unclosed object", R"({"a":1)");
        row("an unclosed text", "[\"abc");
        row("a closer of the other kind", "[1}");
        row("two values", "1 2");
        row("text after the value", R"({"a":1}x)");
        row("a control character in a text", "[\"a\x01\"]");
        row("a raw new line in a text", "[\"a\nb\"]");
        row("an unknown escape", "[\"\\x\"]");
        row("a short unicode escape", "[\"\\u12\"]");
        row("a broken byte sequence", "[\"\xC3\x28\"]");
        row("an overlong encoding", "[\"\xC0\xAF\"]");
        row("an encoded surrogate", "[\"\xED\xA0\x80\"]");
        row("a code point past the last", "[\"\xF4\x90\x80\x80\"]");
        row("a cut sequence", "[\"\xE4\xB8\"]");
        row("a byte outside a text", "[1]\xC3\xA9");
        row("a half byte order mark", "\xEF\xBB{}");
        row("a misspelt literal", "[tru]");
        row("a literal cut short", "nul");
        row("a zero byte after the value", QByteArray("[1]\0", 4));
        row("a zero byte before more", QByteArray("[1] \0x", 6));
        row("a zero byte inside a list", QByteArray("[1,\0]", 5));
        row("a zero byte in a text", QByteArray("[\"a\0\"]", 6));
    }
    void parseReadsWhatTheLibraryReads() {
        QFETCH(QByteArray, text);
        const std::string_view view(text.constData(), std::size_t(text.size()));
        std::optional<Json> expected;
        try {
            expected = Json::parse(view);
        } catch (const Json::exception&) {
        }
        const std::optional<Json> value = json::parse(view);
        QCOMPARE(bool(value), bool(expected));
        if (!value)
            return;
        // The dump tells 2 from 2.0 and keeps member order; the types of the numbers are compared as well.
        QCOMPARE(value->dump(), expected->dump());
        std::vector<std::pair<const Json*, const Json*>> pending{{&*value, &*expected}};
        while (!pending.empty()) {
            const auto [x, y] = pending.back();
            pending.pop_back();
            QCOMPARE(int(x->type()), int(y->type()));
            if (x->is_number_float())
                QCOMPARE(std::signbit(x->get<double>()), std::signbit(y->get<double>()));
            if (x->is_structured()) {
                auto yi = y->begin();
                for (auto xi = x->begin(); xi != x->end(); ++xi, ++yi)
                    pending.emplace_back(&*xi, &*yi);
            }
        }
    }

    // Texts parsed one after another share the parser's scratch room: what a refused one left open is not found in
    // the next.
    void aRefusedTextLeavesNothingForTheNext() {
        QVERIFY(!json::parse(R"({"a":[1,2,{"b":[3,{"c":4)"));
        QVERIFY(!json::parse(nested(jsonDepthLimit + 1)));
        const std::optional<Json> value = json::parse(R"({"d":[5,{"e":[6]}],"f":{}})");
        QVERIFY(value);
        QCOMPARE(value->dump(), std::string(R"({"d":[5,{"e":[6]}],"f":{}})"));
    }

    void unpairedSurrogateEscapesCostOnlyTheirOwnText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("a high half at the end") << QByteArray(R"({"title":"雨\ud83d","n":1})") << u"雨\uFFFD"_s;
        QTest::newRow("a low half alone") << QByteArray(R"({"title":"\ude00夜","n":1})") << u"\uFFFD夜"_s;
        QTest::newRow("a high half before text") << QByteArray(R"({"title":"\ud83dx","n":1})") << u"\uFFFDx"_s;
        QTest::newRow("two high halves") << QByteArray(R"({"title":"\ud83d\ud83d\ude00","n":1})")
                                         << u"\uFFFD\U0001F600"_s;
        QTest::newRow("a pair stays") << QByteArray(R"({"title":"\ud83d\ude00","n":1})") << u"\U0001F600"_s;
        QTest::newRow("an escaped reverse solidus") << QByteArray(R"({"title":"\\ud83d","n":1})") << u"\\ud83d"_s;
        QTest::newRow("in a key") << QByteArray(R"({"title":"a","\udc00":0,"n":1})") << u"a"_s;
    }
    void unpairedSurrogateEscapesCostOnlyTheirOwnText() {
        QFETCH(QByteArray, text);
        QFETCH(QString, title);
        const std::optional<Json> value = json::parse(std::string_view(text.constData(), std::size_t(text.size())));
        QVERIFY(value);
        QCOMPARE(QString::fromStdString(value->at("title").get<std::string>()), title);
        QCOMPARE(value->at("n").get<int>(), 1);
    }

    // The readers hand the data on without copying it when the caller gives the response up.
    void aResponseGivenUpHasItsDataMovedOut() {
        HttpResponse response;
        response.statusCode = 200;
        response.body = std::make_shared<Json>(parsed(R"({"code":0,"message":"ok","data":{"list":[1,2,3]}})"));
        const Json* first = &response.body->at("data").at("list")[0];
        const Json data = requireApiResultObject(std::move(response), QStringLiteral("L"));
        // Moved, not copied: the elements are the very ones the body held.
        QCOMPARE(&data.at("list")[0], first);

        // A response still shared keeps its body and gives a copy.
        HttpResponse shared;
        shared.statusCode = 200;
        shared.body = std::make_shared<Json>(parsed(R"({"code":0,"message":"ok","data":{"a":1}})"));
        const HttpResponse keep = shared;
        const Json copy = requireApiResultObject(std::move(shared), QStringLiteral("L"));
        QVERIFY(keep.json()["data"] == copy);

        Json envelope = parsed(R"({"code":0,"message":"","data":{"a":[1]}})");
        const Json payload = unwrapApiEnvelope(std::move(envelope), QStringLiteral("E"));
        QVERIFY(payload == parsed(R"({"a":[1]})"));
    }
};

MZ_TEST(JsonValuesTest)
#include "JsonValuesTest.moc"
