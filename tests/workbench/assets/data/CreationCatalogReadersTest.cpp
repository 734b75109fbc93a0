/*
 * Checks the readers of voices and emotions and the option text made from a voice. Most rows take
 * a good JSON entry, spoil one field and compare the message of the InvalidResponseFailure that
 * the reader throws. The remaining tests follow good input through: a JSON voice becomes a Voice,
 * and voiceOptionOf turns that into a VoiceOption whose label joins gender and age. A list of
 * voices is read entry by entry, and its order and its failure are checked as well.
 */
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "features/workbench/core/model/CreationCatalogRecords.h"

#include <nlohmann/json.hpp>

using namespace mz;
using Json = nlohmann::ordered_json;

namespace {

// Gender is an integer and age a text on purpose, since the reader takes both forms for either
// key. The empty URLs and the sort of 0 are valid as well, so a row fails through its patch alone.
Json goodVoice() {
    return Json{{"id", 1},    {"name", "Ava"},   {"avatar_url", ""}, {"gender", 2},
                {"age", "3"}, {"audio_url", ""}, {"sort", 0}};
}

Json goodEmotion() {
    return Json{{"id", 4}, {"name", "喜悦"}, {"prompt", "带着笑意"}, {"sort", 1}};
}

// A label other than "Voice" goes to readEmotion, so a mistyped label in a row would test the
// wrong reader. "(read)" stands for input that was accepted and matches no expected message.
QString readFailure(const QString& label, const Json& value) {
    try {
        if (label == QLatin1String("Voice"))
            readVoice(value);
        else
            readEmotion(value);
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    }
    return QStringLiteral("(read)");
}

} // namespace

class CreationCatalogReadersTest : public QObject {
    Q_OBJECT

private slots:
    // Every check of both readers, in the order they run: the first failing one names its key.
    void malformedEntriesName_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("message");
        const auto row = [](const char* name, const char* label, const char* patch, const char* message) {
            QTest::newRow(name) << QString::fromLatin1(label) << QString::fromUtf8(patch) << QString::fromUtf8(message);
        };
        row("voice not an object", "Voice", "[]", "Voice must be an object");
        row("voice id as text", "Voice", R"({"id": "1"})", "Voice id must be a positive integer");
        row("voice id 0", "Voice", R"({"id": 0})", "Voice id must be a positive integer");
        // nlohmann::json parses 1.0 as a floating-point number, so it is refused although its
        // value is whole.
        row("voice id 1.0", "Voice", R"({"id": 1.0})", "Voice id must be a positive integer");
        row("voice without name", "Voice", R"({"name": null})", "Voice name must be a string");
        // Blanks alone count as empty here, yet a name with blanks around it is kept as sent, as
        // the reading test below shows with " Ava ".
        row("voice blank name", "Voice", R"({"name": "  "})", "Voice name must not be empty");
        row("voice avatar missing", "Voice", R"({"avatar_url": null})", "Voice avatar_url must be a string");
        row("voice gender a list", "Voice", R"({"gender": []})", "Voice gender must be a string or integer");
        row("voice age a real", "Voice", R"({"age": 3.5})", "Voice age must be a string or integer");
        row("voice audio a number", "Voice", R"({"audio_url": 1})", "Voice audio_url must be a string");
        row("voice sort -1", "Voice", R"({"sort": -1})", "Voice sort must be a non-negative integer");
        row("voice sort missing", "Voice", R"({"sort": null})", "Voice sort must be a non-negative integer");
        row("emotion not an object", "Emotion", "\"x\"", "Emotion must be an object");
        row("emotion id negative", "Emotion", R"({"id": -3})", "Emotion id must be a positive integer");
        row("emotion name a number", "Emotion", R"({"name": 5})", "Emotion name must be a string");
        row("emotion without prompt", "Emotion", R"({"prompt": null})", "Emotion prompt must be a string");
        row("emotion sort text", "Emotion", R"({"sort": "1"})", "Emotion sort must be a non-negative integer");
    }
    void malformedEntriesName() {
        QFETCH(QString, label);
        QFETCH(QString, patch);
        QFETCH(QString, message);
        const Json change = Json::parse(patch.toStdString());
        Json value = label == QLatin1String("Voice") ? goodVoice() : goodEmotion();
        // A patch that is an object changes single fields of the good entry; another kind of JSON,
        // such as [] or "x", takes the place of the whole entry.
        if (change.is_object()) {
            for (const auto& [key, field] : change.items()) {
                // Null in a patch means "remove this key", so {"name": null} tests a missing name.
                // A row written this way cannot test a field that is present with the value null.
                if (field.is_null())
                    value.erase(key);
                else
                    value[key] = field;
            }
        } else {
            value = change;
        }
        QCOMPARE(readFailure(label, value), message);
    }

    // Gender and age codes become their words; anything else stays as sent.
    void optionLabels_data() {
        // An empty part is left out together with the slash: an empty gender and age "4" give
        // "中年", not "/中年", and two empty parts give an empty label.
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("label");
        QTest::newRow("2 and 3") << QStringLiteral("2") << QStringLiteral("3") << QStringLiteral("女/成年");
        QTest::newRow("1 and 4") << QStringLiteral("1") << QStringLiteral("4") << QStringLiteral("男/中年");
        QTest::newRow("empty and 4") << QString() << QStringLiteral("4") << QStringLiteral("中年");
        QTest::newRow("empty and 5") << QString() << QStringLiteral("5") << QStringLiteral("老年");
        QTest::newRow("a word alone") << QStringLiteral("低沉") << QString() << QStringLiteral("低沉");
        QTest::newRow("x and 9") << QStringLiteral("x") << QStringLiteral("9") << QStringLiteral("x/9");
        QTest::newRow("both empty") << QString() << QString() << QString();
        // Codes are matched as text, not as numbers: "03" is not taken for 3 and stays as it is
        // behind the slash.
        QTest::newRow("03 is no code") << QStringLiteral("1") << QStringLiteral("03") << QStringLiteral("男/03");
        QTest::newRow("1 and 2") << QStringLiteral("1") << QStringLiteral("2") << QStringLiteral("男/青年");
        QTest::newRow("2 and 1") << QStringLiteral("2") << QStringLiteral("1") << QStringLiteral("女/少年");
    }
    void optionLabels() {
        QFETCH(QString, gender);
        QFETCH(QString, age);
        QFETCH(QString, label);
        Voice voice;
        voice.id = 7;
        voice.gender = gender;
        voice.age = age;
        QCOMPARE(voiceOptionOf(voice).label, label);
    }

    // The voice of the edge case: integer gender 2 and text age "3"; its option carries the id as text.
    void aVoiceReadsAndBecomesItsOption() {
        Json value = goodVoice();
        value["name"] = " Ava ";
        const Voice voice = readVoice(value);
        // The integer 2 from the JSON is held as the text "2", the same form as an age that was
        // sent as text. That lets voiceOptionOf look both up alike and give "女/成年".
        QCOMPARE(voice.gender, QStringLiteral("2"));
        QCOMPARE(voice.age, QStringLiteral("3"));
        QCOMPARE(voice.name, QStringLiteral(" Ava "));
        const VoiceOption option = voiceOptionOf(voice);
        QCOMPARE(option,
                 (VoiceOption{QStringLiteral("1"), QStringLiteral(" Ava "), QStringLiteral("女/成年"), {}, {}}));
        const Emotion emotion = readEmotion(goodEmotion());
        QCOMPARE(emotion, (Emotion{4, QStringLiteral("喜悦"), QStringLiteral("带着笑意"), 1}));
    }

    // One bad element fails the whole list; the order is the service's, not "sort".
    void listsKeepTheServicesOrder() {
        Json later = goodVoice();
        later["id"] = 2;
        later["sort"] = 0;
        Json first = goodVoice();
        // The two sort values contradict the list order: 9 comes before 0. Sorting would put id 2
        // first, so finding id 1 at the front proves that the order was kept.
        first["sort"] = 9;
        const QList<Voice> voices = readVoices(Json::array({first, later}));
        QCOMPARE(voices.size(), 2);
        QCOMPARE(voices[0].id, 1);
        Json bad = goodVoice();
        bad["id"] = "3";
        try {
            // The bad entry stands second, so the valid first one must not be returned as a
            // partial list. The failure names the key but not the index of the entry.
            readVoices(Json::array({first, bad}));
            QFAIL("read");
        } catch (const InvalidResponseFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Voice id must be a positive integer"));
        }
    }
};

MZ_TEST(CreationCatalogReadersTest)
#include "CreationCatalogReadersTest.moc"
