/*
 * Checks the readers that take typed fields out of JSON: strict ones that throw
 * InvalidResponseFailure naming the context and the field, and lenient ones that give no value or
 * a fallback. The rows of strictReaders go through readField, which turns a result or a failure
 * into one string, so a single table covers readers of different return types. The coercion tables
 * do the same with the word none for an empty result. The other slots call the readers directly,
 * where a changed copy, another context or a default argument matters.
 */
#include "support/TestSupport.h"

#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// Runs one strict reader on {"f": <value>} (or {} for "missing") and gives "=" + the result as JSON, or "!" + the
// failure message.
QString readField(const QString& reader, const QString& value) {
    // Starts as {} and not as null, so the missing case tests an absent key in a real object.
    Json object = Json::object();
    // The word missing is a marker of the table and is not parsed: it leaves f out, while the text
    // null stores f with a null value. Other texts must be valid JSON, because the parse stands
    // outside the try and its exception would not become a failure string.
    if (value != QLatin1String("missing"))
        object["f"] = Json::parse(value.toStdString());
    const QString context = QStringLiteral("Ctx");
    // Dumping the text as JSON puts quotes around it, so a present empty string gives ="" and
    // cannot be mistaken for =none.
    auto text = [](const QString& s) {
        return QStringLiteral("=") + QString::fromStdString(Json(s.toStdString()).dump());
    };
    // Takes a qint64, so an integer too large for a double to hold exactly is still printed digit
    // for digit.
    auto number = [](qint64 n) { return QStringLiteral("=%1").arg(n); };
    try {
        if (reader == "requireString")
            return text(requireStringField(object, "f", context));
        if (reader == "optionalString")
            return text(optionalStringField(object, "f", context));
        if (reader == "nullableString") {
            const auto s = nullableStringField(object, "f", context);
            return s ? text(*s) : QStringLiteral("=none");
        }
        if (reader == "requirePositiveInt")
            return number(requirePositiveIntField(object, "f", context));
        if (reader == "optionalPositiveInt") {
            const auto n = optionalPositiveIntField(object, "f", context);
            return n ? number(*n) : QStringLiteral("=none");
        }
        if (reader == "requireNonNegativeInt")
            return number(requireNonNegativeIntField(object, "f", context));
        if (reader == "requireBool")
            return requireBoolField(object, "f", context) ? "=true" : "=false";
        if (reader == "requireObject")
            return "=" + QString::fromStdString(requireObjectField(object, "f", context).dump());
        if (reader == "requireList")
            return "=" + QString::fromStdString(requireListField(object, "f", context).dump());
    } catch (const InvalidResponseFailure& failure) {
        // Only this failure type becomes a result. Another exception leaves the function, so the
        // rows also pin the type the readers throw.
        return QStringLiteral("!") + failure.message();
    }
    // Reached when no name matched. No expected value starts with a question mark, so a misspelt
    // reader name fails its row.
    return QStringLiteral("?unknown reader");
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test runs once
// per row. QFETCH finds a column by its name, so the names and types given to addColumn must match
// those fetched.
class FieldReaderTest : public QObject {
    Q_OBJECT
private slots:
    // The rows are grouped by reader, and most groups keep their failure message in a local. The
    // message names the kind of field as well as the context and the key, so a reader that threw
    // another reader's message would fail its rows.
    void strictReaders_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        const QString s = QStringLiteral("!Ctx returned invalid string field f");
        // Text outside ASCII must come through unchanged: the value reaches the parser as UTF-8,
        // and dump() writes such characters as they are, not as escapes.
        QTest::newRow("string") << "requireString"
                                << R"("剧本")"
                                << R"(="剧本")";
        // An empty string is a valid value here; absence, null and another kind are what the rows
        // below refuse.
        QTest::newRow("string empty") << "requireString"
                                      << R"("")"
                                      << R"(="")";
        QTest::newRow("string missing") << "requireString"
                                        << "missing" << s;
        QTest::newRow("string null") << "requireString"
                                     << "null" << s;
        QTest::newRow("string number") << "requireString"
                                       << "1" << s;

        const QString o = QStringLiteral("!Ctx returned invalid optional string field f");
        // Absence and null both give an empty string, so a caller cannot tell them from a present
        // empty one. nullableString is the reader that keeps an absent field apart.
        QTest::newRow("optional string missing") << "optionalString"
                                                 << "missing"
                                                 << R"(="")";
        QTest::newRow("optional string null") << "optionalString"
                                              << "null"
                                              << R"(="")";
        QTest::newRow("optional string") << "optionalString"
                                         << R"("x")"
                                         << R"(="x")";
        // Being optional covers absence and null only: a present value of another kind still
        // fails.
        QTest::newRow("optional string number") << "optionalString"
                                                << "3" << o;

        QTest::newRow("nullable string missing") << "nullableString"
                                                 << "missing"
                                                 << "=none";
        QTest::newRow("nullable string") << "nullableString"
                                         << R"("")"
                                         << R"(="")";
        QTest::newRow("nullable string bool") << "nullableString"
                                              << "false"
                                              << "!Ctx returned invalid nullable string field f";

        const QString p = QStringLiteral("!Ctx returned invalid positive integer field f");
        QTest::newRow("positive 1") << "requirePositiveInt"
                                    << "1"
                                    << "=1";
        // The number is judged by its kind and not by its value: 1.0 parses as a real and is
        // refused although it equals 1.
        QTest::newRow("positive 1.0 is not an integer") << "requirePositiveInt"
                                                        << "1.0" << p;
        QTest::newRow("positive 1.5") << "requirePositiveInt"
                                      << "1.5" << p;
        // Zero is the nearest integer outside the range, as the row for 1 shows the smallest
        // accepted value.
        QTest::newRow("positive 0") << "requirePositiveInt"
                                    << "0" << p;
        QTest::newRow("positive -3") << "requirePositiveInt"
                                     << "-3" << p;
        QTest::newRow("positive text") << "requirePositiveInt"
                                       << R"("1")" << p;
        QTest::newRow("positive true") << "requirePositiveInt"
                                       << "true" << p;
        // This is 2 to the power of 53 plus 1, which a double cannot hold. A reader that went
        // through a double would give 9007199254740992 and fail the row.
        QTest::newRow("positive large") << "requirePositiveInt"
                                        << "9007199254740993"
                                        << "=9007199254740993";
        // The largest unsigned 64-bit value parses as an integer but does not fit the signed
        // result. A plain cast would turn it into -1, so the range has to be checked before the
        // conversion.
        QTest::newRow("positive beyond 64 bits") << "requirePositiveInt"
                                                 << "18446744073709551615" << p;
        QTest::newRow("positive missing") << "requirePositiveInt"
                                          << "missing" << p;

        const QString op = QStringLiteral("!Ctx returned invalid optional positive integer field f");
        // Only the presence is relaxed: a missing or null field gives no value, while a present 0
        // or 5.0 breaks the same rules as in the required reader and fails with the optional
        // message.
        QTest::newRow("optional positive missing") << "optionalPositiveInt"
                                                   << "missing"
                                                   << "=none";
        QTest::newRow("optional positive null") << "optionalPositiveInt"
                                                << "null"
                                                << "=none";
        QTest::newRow("optional positive 5") << "optionalPositiveInt"
                                             << "5"
                                             << "=5";
        QTest::newRow("optional positive 0") << "optionalPositiveInt"
                                             << "0" << op;
        QTest::newRow("optional positive 5.0") << "optionalPositiveInt"
                                               << "5.0" << op;

        const QString n = QStringLiteral("!Ctx returned invalid non-negative integer field f");
        QTest::newRow("non-negative 0") << "requireNonNegativeInt"
                                        << "0"
                                        << "=0";
        // Zero itself is in range, so this row is refused for its kind alone, while -1 below is
        // refused for its value.
        QTest::newRow("non-negative 0.0") << "requireNonNegativeInt"
                                          << "0.0" << n;
        QTest::newRow("non-negative -1") << "requireNonNegativeInt"
                                         << "-1" << n;

        const QString b = QStringLiteral("!Ctx returned invalid boolean field f");
        QTest::newRow("bool true") << "requireBool"
                                   << "true"
                                   << "=true";
        QTest::newRow("bool false") << "requireBool"
                                    << "false"
                                    << "=false";
        // Nothing is converted to a boolean: the number 1 and the text "true" are refused,
        // although both could be taken for true.
        QTest::newRow("bool 1") << "requireBool"
                                << "1" << b;
        QTest::newRow("bool text") << "requireBool"
                                   << R"("true")" << b;

        // The expected text has b before a, so the row also pins that members keep the order of
        // the source text. A type that sorts its keys would dump a first.
        QTest::newRow("object") << "requireObject"
                                << R"({"b":1,"a":2})"
                                << R"(={"b":1,"a":2})";
        QTest::newRow("object list") << "requireObject"
                                     << "[]"
                                     << "!Ctx returned invalid object field f";
        // Only the outer kind is checked: items of mixed kinds and null pass through in order, so
        // a caller has to check the items itself.
        QTest::newRow("list mixed") << "requireList"
                                    << R"([1,null,"x"])"
                                    << R"(=[1,null,"x"])";
        QTest::newRow("list object") << "requireList"
                                     << "{}"
                                     << "!Ctx returned invalid list field f";
        // A missing list is a failure and is not read as an empty one.
        QTest::newRow("list missing") << "requireList"
                                      << "missing"
                                      << "!Ctx returned invalid list field f";
    }
    void strictReaders() {
        QFETCH(QString, reader);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(readField(reader, value), expected);
    }

    // Changes what the readers returned and then compares the source with a fresh parse of the
    // same text. A reader that moved the value out instead of copying it would leave the source
    // changed and fail the last check.
    void readersReturnCopies() {
        Json object = Json::parse(R"({"items":[1,null,"x"],"inner":{"a":1}})");
        Json list = requireListField(object, "items", QStringLiteral("Ctx"));
        QCOMPARE(list.size(), size_t(3));
        list.push_back(4);
        Json inner = requireObjectField(object, "inner", QStringLiteral("Ctx"));
        inner["b"] = 2;
        QVERIFY(object == Json::parse(R"({"items":[1,null,"x"],"inner":{"a":1}})"));
    }

    // A list has no members to look up by name, yet it must give the same failure as an object
    // without the field. The direct call uses another context and another key than readField does,
    // so it also shows that the message is built from both arguments.
    void readersOnANonObject() {
        QCOMPARE(readField(QStringLiteral("requireString"), QStringLiteral("missing")),
                 QStringLiteral("!Ctx returned invalid string field f"));
        try {
            requireStringField(Json::array(), "name", QStringLiteral("Balance GET"));
            // Reached only when the reader did not throw; without it, a reader that accepted the
            // list would pass.
            QFAIL("expected a failure");
        } catch (const InvalidResponseFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Balance GET returned invalid string field name"));
        }
    }

    void coerceInt_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("integer") << "42"
                                 << "42";
        QTest::newRow("text") << R"("42")"
                              << "42";
        // Blanks on both sides are skipped and the sign is read, so two blanks, -42 and one more
        // blank give -42.
        QTest::newRow("text with blanks and sign") << R"("  -42 ")"
                                                   << "-42";
        QTest::newRow("text plus") << R"("+7")"
                                   << "7";
        // The prefix 0x switches to base 16: 0x1F is 1 * 16 + 15 = 31. A sign may stand before the
        // prefix, as in the next row.
        QTest::newRow("hex text") << R"("0x1F")"
                                  << "31";
        QTest::newRow("negative hex text") << R"("-0x10")"
                                           << "-16";
        // A fraction is treated differently in a text and in a number: the text 4.2 gives no
        // value, while the number 4.9 below is cut to 4.
        QTest::newRow("real text") << R"("4.2")"
                                   << "none";
        QTest::newRow("empty text") << R"("")"
                                    << "none";
        // A prefix without digits must give no value, not 0.
        QTest::newRow("0x alone") << R"("0x")"
                                  << "none";
        QTest::newRow("real") << "4.9"
                              << "4";
        // The fraction is cut toward zero. Rounding down or to the nearest integer would both give
        // -5.
        QTest::newRow("negative real") << "-4.9"
                                       << "-4";
        QTest::newRow("1.0") << "1.0"
                             << "1";
        QTest::newRow("true") << "true"
                              << "none";
        QTest::newRow("null") << "null"
                              << "none";
        QTest::newRow("list") << "[1]"
                              << "none";
        // One more than the largest signed 64-bit value: the conversion has to notice the overflow
        // and not wrap round to a negative number.
        QTest::newRow("overflowing text") << R"("9223372036854775808")"
                                          << "none";
    }
    void coerceInt() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The mz:: is needed because the slot of the same name hides the free function inside the
        // class.
        const auto result = mz::coerceInt(Json::parse(value.toStdString()));
        QCOMPARE(result ? QString::number(*result) : QStringLiteral("none"), expected);
    }

    void coerceString_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << R"("a b")"
                              << "a b";
        QTest::newRow("integer") << "42"
                                 << "42";
        QTest::newRow("real") << "4.5"
                              << "4.5";
        // The number is written by its kind, so a real that equals 1 stays 1.0 while an integer
        // has no point.
        QTest::newRow("1.0 keeps its form") << "1.0"
                                            << "1.0";
        QTest::newRow("false") << "false"
                               << "false";
        QTest::newRow("null") << "null"
                              << "none";
        QTest::newRow("object") << "{}"
                                << "none";
    }
    void coerceString() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(mz::coerceString(Json::parse(value.toStdString())).value_or(QStringLiteral("none")), expected);
    }

    // Without a second argument the fallbacks are 0 and an empty string; a given one is used as it
    // is. Json() is null, and Json("x") is a text that holds no number.
    void coerceFallbacks() {
        QCOMPARE(coerceIntOr(Json()), 0);
        QCOMPARE(coerceIntOr(Json("x"), -2), -2);
        QCOMPARE(coerceStringOr(Json::array()), QString());
        QCOMPARE(coerceStringOr(Json(), QStringLiteral("Unknown error")), QStringLiteral("Unknown error"));
    }

    // requireJsonObject throws the given message word for word, unlike the field readers, which
    // build theirs from a context and a key. asJsonMap does not fail on a list or null but gives
    // an empty object.
    void jsonObjectHelpers() {
        QVERIFY(requireJsonObject(Json::parse(R"({"a":1})"), QStringLiteral("m")) == Json::parse(R"({"a":1})"));
        for (const char* text : {"[]", "null", "\"x\"", "3"}) {
            try {
                requireJsonObject(Json::parse(text), QStringLiteral("Label returned a non-object envelope"));
                QFAIL("expected a failure");
            } catch (const InvalidResponseFailure& failure) {
                QCOMPARE(failure.message(), QStringLiteral("Label returned a non-object envelope"));
            }
        }
        QVERIFY(asJsonMap(Json::parse(R"({"a":1})")) == Json::parse(R"({"a":1})"));
        QVERIFY(asJsonMap(Json::parse("[1]")) == Json::object());
        QVERIFY(asJsonMap(Json()) == Json::object());
    }
};

MZ_TEST(FieldReaderTest)
#include "FieldReaderTest.moc"
