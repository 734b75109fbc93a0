/*
 * Checks the readers that turn the JSON of a script copy and of the copy list into records, the
 * message each bad field gives, and the choice of the default copy. The builders make one
 * well-formed body, patched() changes a single value in it, and readDetailBothWays() reads the
 * result as a Json value and through a tape of its text and reports any disagreement. Reads from a
 * tape share state: the records of the copy read last are kept for the next read. The tests of
 * that reuse therefore depend on the order of their reads.
 */
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "core/result/JsonTape.h"
#include "core/result/JsonValues.h"
#include "features/workbench/core/copy/ScriptCopyReaders.h"

#include <nlohmann/json.hpp>

using namespace mz;
using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// The parameters are what the default choice compares, plus the id that it returns. Both lock
// flags start false, so a test turns on just the one it is about.
Json summaryJson(qint64 id, int copyNo, bool current, qint64 createdAt) {
    return {{"scriptCopyId", id},   {"scriptCopyName", "副本"}, {"copyNo", copyNo},
            {"scriptVersion", 3},   {"isScriptLocked", false},  {"isStoryboardGenerated", false},
            {"isCurrent", current}, {"createdAt", createdAt}};
}

// The kind is a parameter because the reader checks it against the list that holds the asset. The
// rest is the same for each asset, so a person's JSON is well formed among the scenes except for
// its kind.
Json assetJson(const char* kind, qint64 id) {
    return {{"kind", kind},
            {"assetId", id},
            {"name", "林舟"},
            {"description", "主角"},
            {"sourceType", "generated"},
            {"mainImageId", 7},
            {"mainImage", {{"url", "https://img/1.png"}, {"thumbnailUrl", "https://img/1s.png"}}},
            {"selectedVideoReferenceImageId", nullptr},
            {"generationStatus", "success"},
            {"assetVersion", 2},
            {"voiceId", nullptr}};
}

// The scene and person ids, 12 and 11, are those of the assets in detailJson(). There is no lock
// field: a shot's lock has to come from the copy.
Json shotJson() {
    return {{"shotId", 31},
            {"shotNo", 1},
            {"sceneId", 12},
            {"peopleIds", {11}},
            {"propIds", Json::array()},
            {"composition", "中景"},
            {"camera", nullptr},
            {"cameraId", nullptr},
            {"visual", "雨夜"},
            {"voiceLanguage", "zh"},
            {"voiceRole", "旁白"},
            {"voicePersonId", nullptr},
            {"dialogue", "走吧"},
            {"soundEffect", ""},
            {"durationSeconds", 4.5},
            {"contentVersion", 1}};
}

// Each list holds one item, so the pointers in the test rows can use index 0. Json is the ordered
// form and keeps the members in the order written here, which puts projectId first in the dumped
// text.
Json detailJson() {
    Json episode = {
        {"episodeId", 21}, {"episodeNo", 1}, {"title", "第一集"}, {"summary", "开端"}, {"shots", {shotJson()}}};
    return {{"projectId", 5},
            {"title", "雨夜"},
            {"projectVersion", 4},
            {"scriptCopy",
             {{"scriptCopyId", 9},
              {"scriptCopyName", "副本 1"},
              {"scriptVersion", 6},
              {"isScriptLocked", false},
              {"isStoryboardGenerated", false},
              {"isCurrent", true}}},
            {"scriptData",
             {{"brief", "简介"},
              {"outline", "大纲"},
              {"sceneCount", 1},
              {"narratorVoiceDescription", nullptr},
              {"people", {assetJson("person", 11)}},
              {"scenes", {assetJson("scene", 12)}},
              {"props", {assetJson("prop", 13)}},
              {"episodes", {episode}}}}};
}

// Catches the readers' failure and nothing else, so another exception still reaches the test. The
// text for a successful read differs from the readers' messages, so a row that expects a failure
// cannot pass by succeeding.
QString scriptCopyReadersFailureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    }
    return QStringLiteral("(no failure)");
}

// A detail read from a parsed body and from a tape of the body's text: the records or the failure of the first, and
// what the second read otherwise (empty when both agree).
struct DetailReadBothWays {
    // Empty exactly when the read of the Json value failed; failure then holds the message.
    std::optional<WorkbenchV2ScriptCopyDetail> detail;
    QString failure;
    QString mismatch;
};

// One template serves both forms, so the Json value and the tape's root go through the same call
// and the same handling of failures.
template <class Value> std::pair<std::optional<WorkbenchV2ScriptCopyDetail>, QString> detailReadOf(const Value& data) {
    try {
        return {readScriptCopyDetail(data), QString()};
    } catch (const InvalidResponseFailure& failure) {
        return {std::nullopt, failure.message()};
    }
}

DetailReadBothWays readDetailBothWays(const Json& body) {
    // The tape is made from the dump of the same body, so a difference between the reads comes
    // from the form and not from the content.
    const std::string text = body.dump();
    const std::optional<json::Tape> tape = json::Tape::parse(text);
    const auto [detail, failure] = detailReadOf(body);
    DetailReadBothWays read{detail, failure, QString()};
    if (!tape) {
        // A refused text counts as a mismatch, while the first read's result is still handed back.
        read.mismatch = QStringLiteral("the tape refuses the text");
        return read;
    }
    const auto [onTape, tapeFailure] = detailReadOf(tape->root());
    // Messages are compared before records. If the tape read succeeds where the first one failed,
    // tapeFailure is empty and the mismatch is the bare prefix.
    if (tapeFailure != failure)
        read.mismatch = QStringLiteral("on the tape: ") + tapeFailure;
    else if (onTape != detail)
        read.mismatch = QStringLiteral("other records on the tape");
    return read;
}

// Replaces (or, with a discarded value, removes) the value at a JSON pointer.
Json patched(Json body, const QString& pointer, const Json& value) {
    const Json::json_pointer at(pointer.toStdString());
    // nlohmann's discarded value marks "no value", so a row can ask for removal through its
    // ordinary value column. Removal goes by key and so works for members of an object. The
    // assignment also creates what is missing: a new key is added, and an index just past the end
    // of a list appends to it.
    if (value.is_discarded())
        body.at(at.parent_pointer()).erase(at.back());
    else
        body[at] = value;
    return body;
}

} // namespace

// Lets Qt's meta-type system hold Json, which the Json columns of the data tables go through.
Q_DECLARE_METATYPE(Json)

class ScriptCopyReadersTest : public QObject {
    Q_OBJECT

private slots:
    void aWellFormedDetailIsReadWhole() {
        const DetailReadBothWays read = readDetailBothWays(detailJson());
        // Compared first, so that a disagreement shows its reason before the records are looked
        // at.
        QCOMPARE(read.mismatch, QString());
        // Must hold before the dereference below; a failed read leaves the optional empty.
        QVERIFY(read.detail);
        const WorkbenchV2ScriptCopyDetail& detail = *read.detail;
        QCOMPARE(detail.projectId, 5);
        QCOMPARE(detail.scriptCopy.scriptVersion, 6);
        QCOMPARE(detail.scriptData.people.size(), 1);
        QCOMPARE(detail.scriptData.people[0].mainImageUrl, QStringLiteral("https://img/1.png"));
        QCOMPARE(detail.scriptData.people[0].thumbnailUrl, QStringLiteral("https://img/1s.png"));
        QVERIFY(!detail.scriptData.narratorVoiceDescription);
        const WorkbenchV2ScriptShot& shot = detail.scriptData.episodes[0].shots[0];
        // The body has null here, which reads as an empty text, while the null narrator above
        // stays unset.
        QCOMPARE(shot.camera, QString());
        QCOMPARE(shot.durationSeconds, 4.5);
        QVERIFY(!shot.durationIsInteger);
        QCOMPARE(shot.peopleIds, QList<qint64>{11});
        QVERIFY(!shot.locked);
    }

    void theLockedFlagReachesEveryShot_data() {
        QTest::addColumn<bool>("scriptLocked");
        QTest::addColumn<bool>("storyboardGenerated");
        QTest::addColumn<bool>("locked");
        QTest::newRow("neither") << false << false << false;
        // Either flag is enough: false for the script lock and true for the storyboard still give
        // a locked copy.
        QTest::newRow("storyboard generated") << false << true << true;
        QTest::newRow("script locked") << true << false << true;
    }
    void theLockedFlagReachesEveryShot() {
        QFETCH(bool, scriptLocked);
        QFETCH(bool, storyboardGenerated);
        QFETCH(bool, locked);
        Json body = detailJson();
        body["scriptCopy"]["isScriptLocked"] = scriptLocked;
        body["scriptCopy"]["isStoryboardGenerated"] = storyboardGenerated;
        const DetailReadBothWays read = readDetailBothWays(body);
        QCOMPARE(read.mismatch, QString());
        const auto detail = *read.detail;
        QCOMPARE(detail.scriptCopy.locked, locked);
        // The shot's JSON says nothing of a lock, so this value shows that the copy's flags were
        // passed down to it.
        QCOMPARE(detail.scriptData.episodes[0].shots[0].locked, locked);

        // The list reader follows the same rule. It still reports the storyboard flag by itself:
        // with the script locked alone, locked is true and storyboardGenerated false.
        Json summary = summaryJson(1, 1, true, 0);
        summary["isScriptLocked"] = scriptLocked;
        summary["isStoryboardGenerated"] = storyboardGenerated;
        const auto summaries = readScriptCopySummaries(Json{{"list", {summary}}});
        QCOMPARE(summaries[0].locked, locked);
        QCOMPARE(summaries[0].storyboardGenerated, storyboardGenerated);
    }

    void mainImageAndDurationForms_data() {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("thumbnail");
        const QString image = QStringLiteral("/scriptData/people/0/mainImage");
        // Null and absent images are both accepted and leave both addresses empty.
        QTest::newRow("null image") << image << Json(nullptr) << QString() << QString();
        QTest::newRow("absent image") << image << Json(Json::value_t::discarded) << QString() << QString();
        // An empty thumbnailUrl does not count as an answer: the reader goes on to thumbnail_url
        // and gets /t.png.
        QTest::newRow("snake thumbnail") << image
                                         << Json{{"url", "u"}, {"thumbnailUrl", ""}, {"thumbnail_url", "/t.png"}} << "u"
                                         << "/t.png";
        // With neither spelling filled, the thumbnail stays empty and does not borrow the main
        // address "u".
        QTest::newRow("null thumbnails") << image
                                         << Json{{"url", "u"}, {"thumbnailUrl", nullptr}, {"thumbnail_url", nullptr}}
                                         << "u" << QString();
    }
    void mainImageAndDurationForms() {
        QFETCH(QString, pointer);
        QFETCH(Json, value);
        QFETCH(QString, url);
        QFETCH(QString, thumbnail);
        const DetailReadBothWays read = readDetailBothWays(patched(detailJson(), pointer, value));
        QCOMPARE(read.mismatch, QString());
        const auto asset = read.detail->scriptData.people[0];
        QCOMPARE(asset.mainImageUrl, url);
        QCOMPARE(asset.thumbnailUrl, thumbnail);
    }

    void aZeroDurationIsHeldAsSent() {
        // The bare 0 is an integer in the JSON text, so it sets durationIsInteger, which 4.5 in
        // the standard body does not. Zero is accepted as a duration, while the table of malformed
        // fields has -0.5 refused.
        const auto body = patched(detailJson(), QStringLiteral("/scriptData/episodes/0/shots/0/durationSeconds"), 0);
        const DetailReadBothWays read = readDetailBothWays(body);
        QCOMPARE(read.mismatch, QString());
        const auto shot = read.detail->scriptData.episodes[0].shots[0];
        QCOMPARE(shot.durationSeconds, 0.0);
        QVERIFY(shot.durationIsInteger);
    }

    // A row breaks one value of an otherwise good body, so the message must name that field. It
    // starts with the record being read, then gives the expected form and the field's name; a bad
    // list item is named by its index.
    void eachMalformedDetailFieldHasItsMessage_data() {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("message");
        const Json gone(Json::value_t::discarded);
        const QString shot = QStringLiteral("/scriptData/episodes/0/shots/0/");
        const QString person = QStringLiteral("/scriptData/people/0/");
        // The value parameter is Json, so a quoted literal becomes a JSON string: "6" tests a
        // number sent as text.
        auto row = [](const char* name, const QString& pointer, const Json& value, const char* message) {
            QTest::newRow(name) << pointer << value << QString::fromUtf8(message);
        };
        row("scriptCopy not an object", "/scriptCopy", "x",
            "script copy detail returned invalid object field scriptCopy");
        row("scriptData missing", "/scriptData", gone, "script copy detail returned invalid object field scriptData");
        row("storyboard flag before project id", "/scriptCopy/isStoryboardGenerated", 1,
            "script copy detail returned invalid boolean field isStoryboardGenerated");
        row("projectId zero", "/projectId", 0, "script copy detail returned invalid positive integer field projectId");
        row("title number", "/title", 3, "script copy detail returned invalid string field title");
        row("copy version text", "/scriptCopy/scriptVersion", "6",
            "script copy detail returned invalid positive integer field scriptVersion");
        row("isCurrent missing", "/scriptCopy/isCurrent", gone,
            "script copy detail returned invalid boolean field isCurrent");
        // A count of zero is within the stated range, unlike ids and versions, so the bad value
        // here is negative.
        row("sceneCount negative", "/scriptData/sceneCount", -1,
            "script copy detail returned invalid non-negative integer field sceneCount");
        row("narrator number", "/scriptData/narratorVoiceDescription", 4,
            "script copy detail returned invalid nullable string field narratorVoiceDescription");
        row("people not a list", "/scriptData/people", Json::object(),
            "scriptData.people returned invalid list field people");
        row("scene item a number", "/scriptData/scenes/0", 5,
            "scriptData.scenes[0] returned invalid object field value");
        // The asset stays well formed and just claims another kind, so nothing but the check
        // against the surrounding list can refuse it.
        row("scene inside people", person + "kind", "scene", "script asset returned unexpected kind scene");
        row("asset id zero", person + "assetId", 0, "script asset returned invalid positive integer field assetId");
        row("main image a string", person + "mainImage", "https://x",
            "script asset returned invalid object field mainImage");
        // An image may be absent as a whole, but once the object is there its url is required.
        row("main image url missing", person + "mainImage/url", gone,
            "script asset mainImage returned invalid string field url");
        // The standard image already has a usable thumbnailUrl; the second spelling, added here,
        // is checked all the same.
        row("thumbnail a number", person + "mainImage/thumbnail_url", 1,
            "script asset mainImage returned invalid nullable string field thumbnail_url");
        row("asset version missing", person + "assetVersion", gone,
            "script asset returned invalid positive integer field assetVersion");
        // Null means no voice in the standard body; 0 does not mean the same and is refused.
        row("voice id zero", person + "voiceId", 0,
            "script asset returned invalid optional positive integer field voiceId");
        row("episodes not a list", "/scriptData/episodes", "x",
            "script copy detail returned invalid list field episodes");
        row("episode item a list", "/scriptData/episodes/0", Json::array(),
            "script copy detail.episodes[0] returned invalid object field value");
        row("shots not a list", "/scriptData/episodes/0/shots", nullptr,
            "script episode returned invalid list field shots");
        row("shots read before the episode id", "/scriptData/episodes/0/shots/0", true,
            "script episode.shots[0] returned invalid object field value");
        row("episode no zero", "/scriptData/episodes/0/episodeNo", 0,
            "script episode returned invalid positive integer field episodeNo");
        row("camera id zero", shot + "cameraId", 0,
            "script shot returned invalid optional positive integer field cameraId");
        // The 3 passes, so the message carries index 1, the place of the 0.
        row("people ids 3 then 0", shot + "peopleIds", Json{3, 0},
            "script shot.peopleIds[1] returned invalid positive integer");
        row("prop ids not a list", shot + "propIds", 2, "script shot returned invalid list field propIds");
        row("duration negative", shot + "durationSeconds", -0.5,
            "script shot returned invalid number field durationSeconds");
        row("duration quoted", shot + "durationSeconds", "4",
            "script shot returned invalid number field durationSeconds");
        row("camera number", shot + "camera", 1, "script shot returned invalid nullable string field camera");
        row("content version zero", shot + "contentVersion", 0,
            "script shot returned invalid optional positive integer field contentVersion");
    }
    void eachMalformedDetailFieldHasItsMessage() {
        QFETCH(QString, pointer);
        QFETCH(Json, value);
        QFETCH(QString, message);
        const DetailReadBothWays read = readDetailBothWays(patched(detailJson(), pointer, value));
        // The message is that of the Json read; the empty mismatch below then proves that the tape
        // gave the same one.
        QCOMPARE(read.failure, message);
        QCOMPARE(read.mismatch, QString());
    }

    // A copy read again from a tape keeps the records whose text is unchanged and reads the rest: each read gives
    // what the parsed body gives, whatever the copy read just before held.
    void aCopyReadAgainGivesTheRecordsOfItsOwnText_data() {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("message");
        // An empty message expects a successful read.
        const QString none;
        QTest::newRow("unchanged") << u"/title"_s << Json("雨夜") << none;
        QTest::newRow("one asset renamed") << u"/scriptData/people/0/name"_s << Json("林舟舟") << none;
        QTest::newRow("a shot edited") << u"/scriptData/episodes/0/shots/0/dialogue"_s << Json("留下") << none;
        // The shot's text is unchanged here, but its lock comes from the copy. A shot kept by its
        // text alone would still be unlocked, so reuse has to take the lock into account.
        QTest::newRow("the copy locked") << u"/scriptCopy/isScriptLocked"_s << Json(true) << none;
        QTest::newRow("the storyboard generated") << u"/scriptCopy/isStoryboardGenerated"_s << Json(true) << none;
        // This text was accepted among the people one read earlier. Reuse by text alone would let
        // it in among the scenes, where its kind must still be refused.
        QTest::newRow("a person's text among the scenes") << u"/scriptData/scenes/0"_s << assetJson("person", 11)
                                                          << u"script asset returned unexpected kind person"_s;
        // The prop now has the id of person 11. A record found by id without its kind would be the
        // wrong asset.
        QTest::newRow("a person's id on a prop") << u"/scriptData/props/0/assetId"_s << Json(11) << none;
        // Index 1 is just past the only shot, so this appends a second one, also with id 31 but
        // with another visual. Matching by id alone would return the first shot's texts twice.
        QTest::newRow("a shot's id on another shot")
            << u"/scriptData/episodes/0/shots/1"_s << patched(shotJson(), u"/visual"_s, Json("晨雾")) << none;
    }
    void aCopyReadAgainGivesTheRecordsOfItsOwnText() {
        QFETCH(QString, pointer);
        QFETCH(Json, value);
        QFETCH(QString, message);
        // This read comes first so that its records are the kept ones when the patched body is
        // read.
        const DetailReadBothWays before = readDetailBothWays(detailJson());
        QCOMPARE(before.mismatch, QString());
        const DetailReadBothWays read = readDetailBothWays(patched(detailJson(), pointer, value));
        QCOMPARE(read.failure, message);
        // The Json read is the reference: a record wrongly reused from the tape before it would
        // differ from it and show up here.
        QCOMPARE(read.mismatch, QString());
        // And back: the records of the first text again, not those of the one read between.
        const DetailReadBothWays after = readDetailBothWays(detailJson());
        QCOMPARE(after.mismatch, QString());
        // Holds for the refused row too: a failed read in between must not disturb the records of
        // the next one.
        QVERIFY(after.detail == before.detail);
    }

    // An unchanged record read again shares the texts of the one read before instead of making them anew.
    void anUnchangedRecordSharesItsTexts() {
        // Texts this long are made anew by every read that does not keep their record.
        const Json body =
            patched(detailJson(), u"/scriptData/episodes/0/shots/0/visual"_s, Json("雨夜的码头，路灯在积水里摇晃。"));
        const std::string text = body.dump();
        // One person's name differs and the other records keep their text, so the edit should cost
        // that single record.
        const std::string edited = patched(body, u"/scriptData/people/0/name"_s, Json("林舟舟")).dump();
        // The order matters: the second read can reuse just what the first one left. The first
        // result also stays alive, so its buffers are not freed and their addresses cannot turn up
        // again by chance.
        const WorkbenchV2ScriptCopyDetail first = readScriptCopyDetail(json::Tape::parse(text)->root());
        const WorkbenchV2ScriptCopyDetail second = readScriptCopyDetail(json::Tape::parse(edited)->root());
        // QString shares its buffer between copies, so equal addresses mean that the text was
        // taken over and not made again from the second tape.
        QCOMPARE(second.scriptData.scenes[0].mainImageUrl.constData(),
                 first.scriptData.scenes[0].mainImageUrl.constData());
        QCOMPARE(second.scriptData.episodes[0].shots[0].visual.constData(),
                 first.scriptData.episodes[0].shots[0].visual.constData());
        // Reuse goes by whole records: the name changed, so even the unchanged image address of
        // that person gets a new buffer.
        QVERIFY(second.scriptData.people[0].mainImageUrl.constData() !=
                first.scriptData.people[0].mainImageUrl.constData());
        QCOMPARE(second.scriptData.people[0].name, QStringLiteral("林舟舟"));
    }

    // Only the last copy's records are kept: a copy read again after other copies, refused ones among them, makes its
    // records anew.
    void aCopyReadAfterOthersMakesItsRecordsAnew_data() {
        QTest::addColumn<QList<Json>>("between");
        QTest::addColumn<QStringList>("outcomes");
        // Starts from the same body and empties its four lists, so that after it is read there is
        // no asset or episode record left to share.
        Json other = detailJson();
        for (const char* list : {"people", "scenes", "props", "episodes"})
            other["scriptData"][list] = Json::array();
        // Its person and scene are read before its prop is refused.
        const Json refused = patched(detailJson(), u"/scriptData/props/0/name"_s, Json(5));
        // The outcome expected of a body that reads without failure.
        const QString read = u"(no failure)"_s;
        QTest::newRow("another copy") << QList<Json>{other} << QStringList{read};
        // The refused body has the same person as the first text. Were its records kept, the last
        // read could share them; the emptied copy after it must leave nothing either. The outcomes
        // stand in the order of the bodies.
        QTest::newRow("a refused copy, then another")
            << QList<Json>{refused, other} << QStringList{u"script asset returned invalid string field name"_s, read};
    }
    void aCopyReadAfterOthersMakesItsRecordsAnew() {
        QFETCH(QList<Json>, between);
        QFETCH(QStringList, outcomes);
        // Both compared reads use this one text, so new buffers cannot be put down to a change in
        // content.
        const std::string text = detailJson().dump();
        const WorkbenchV2ScriptCopyDetail first = readScriptCopyDetail(json::Tape::parse(text)->root());
        QStringList read;
        for (const Json& body : between) {
            const std::string otherText = body.dump();
            // The lambda borrows otherText, which is fine because the helper calls it before this
            // loop step ends.
            read << scriptCopyReadersFailureOf(
                [&otherText] { readScriptCopyDetail(json::Tape::parse(otherText)->root()); });
        }
        // Confirms that the reads in between went as planned; without that, the address check
        // below would prove nothing.
        QCOMPARE(read, outcomes);
        const WorkbenchV2ScriptCopyDetail again = readScriptCopyDetail(json::Tape::parse(text)->root());
        QVERIFY(again == first);
        // The values are equal but the addresses differ while the first result is still alive, so
        // the record was made anew.
        QVERIFY(again.scriptData.people[0].mainImageUrl.constData() !=
                first.scriptData.people[0].mainImageUrl.constData());
    }

    // A field sent twice reads as its last value, on a tape as from the parsed body.
    void aRepeatedFieldReadsItsLastValueBothWays() {
        std::string text = detailJson().dump();
        // A Json object holds a key once, so the repeat has to be written into the text. Position
        // 1 is just after the opening brace, which makes the old title the first of the two and
        // the title from detailJson() the last.
        text.insert(1, R"("title":"旧标题",)");
        const std::optional<json::Tape> tape = json::Tape::parse(text);
        const std::optional<Json> parsed = json::parse(text);
        QVERIFY(tape && parsed);
        const WorkbenchV2ScriptCopyDetail onTape = readScriptCopyDetail(tape->root());
        QCOMPARE(onTape.title, QStringLiteral("雨夜"));
        QVERIFY(onTape == readScriptCopyDetail(*parsed));
    }

    void eachMalformedSummaryFieldHasItsMessage_data() {
        QTest::addColumn<Json>("data");
        QTest::addColumn<QString>("message");
        Json good = summaryJson(1, 1, true, 0);
        // The changed entry goes second, after a good one, so the reader has to get past a valid
        // entry to reach the fault.
        auto with = [&good](const char* key, const Json& value) {
            Json item = good;
            item[key] = value;
            return Json{{"list", {good, item}}};
        };
        QTest::newRow("list missing") << Json::object() << "script copy list returned invalid list field list";
        // An item that is no object is named by its index, here 1. The rows for a bad field inside
        // an entry name the field without an index.
        QTest::newRow("item a number") << Json{{"list", {good, 4}}}
                                       << "script copy list[1] returned invalid object field value";
        QTest::newRow("id zero") << with("scriptCopyId", 0)
                                 << "script copy summary returned invalid positive integer field scriptCopyId";
        QTest::newRow("name null") << with("scriptCopyName", nullptr)
                                   << "script copy summary returned invalid string field scriptCopyName";
        QTest::newRow("copyNo zero") << with("copyNo", 0)
                                     << "script copy summary returned invalid positive integer field copyNo";
        QTest::newRow("locked text") << with("isScriptLocked", "false")
                                     << "script copy summary returned invalid boolean field isScriptLocked";
        QTest::newRow("storyboard null") << with("isStoryboardGenerated", nullptr)
                                         << "script copy summary returned invalid boolean field isStoryboardGenerated";
        // Three bad fields at once show the reading order, since the first one met gives the
        // message: here scriptVersion, before either flag.
        Json bothFlagsBad = good;
        bothFlagsBad["isScriptLocked"] = 1;
        bothFlagsBad["isStoryboardGenerated"] = 1;
        bothFlagsBad["scriptVersion"] = 0;
        QTest::newRow("version read before the flags")
            << Json{{"list", {bothFlagsBad}}}
            << "script copy summary returned invalid positive integer field scriptVersion";
        // With the version good again, two bad flags remain and isScriptLocked is reported. The
        // row above holds its own copy of the entry, so this change does not reach it.
        bothFlagsBad["scriptVersion"] = 1;
        QTest::newRow("script lock read before the storyboard flag")
            << Json{{"list", {bothFlagsBad}}} << "script copy summary returned invalid boolean field isScriptLocked";
        // The standard entry has createdAt 0 and is accepted, so the limit lies between -1 and 0.
        QTest::newRow("createdAt negative")
            << with("createdAt", -1) << "script copy summary returned invalid non-negative integer field createdAt";
    }
    void eachMalformedSummaryFieldHasItsMessage() {
        QFETCH(Json, data);
        QFETCH(QString, message);
        QCOMPARE(scriptCopyReadersFailureOf([&data] { readScriptCopySummaries(data); }), message);
    }

    void theDefaultCopy_data() {
        QTest::addColumn<Json>("list");
        QTest::addColumn<qint64>("expected");
        // Copy 11 has the lowest copyNo and the earliest createdAt, yet it wins because it is the
        // current one.
        QTest::newRow("only copy 1 current")
            << Json{summaryJson(11, 1, true, 10), summaryJson(12, 2, false, 20), summaryJson(13, 3, false, 30)}
            << qint64(11);
        // Copy 12 is the latest with createdAt 30, but copyNo 3 beats copyNo 2, so the number
        // counts before the time. The winner stands in the middle, so its place in the list cannot
        // explain the choice.
        QTest::newRow("none current: highest copyNo")
            << Json{summaryJson(11, 1, false, 10), summaryJson(13, 3, false, 5), summaryJson(12, 2, false, 30)}
            << qint64(13);
        // Copy 23 has the highest copyNo and the latest time but is not current, so it drops out.
        // The other two tie at copyNo 4, and 200 beats 100.
        QTest::newRow("two current, same copyNo: later createdAt")
            << Json{summaryJson(21, 4, true, 100), summaryJson(22, 4, true, 200), summaryJson(23, 9, false, 300)}
            << qint64(22);
    }
    void theDefaultCopy() {
        QFETCH(Json, list);
        QFETCH(qint64, expected);
        // The list goes through the reader first, so the choice is tested on records as they are
        // really read.
        const auto summaries = readScriptCopySummaries(Json{{"list", list}});
        QCOMPARE(pickDefaultScriptCopyId(summaries), std::optional<qint64>(expected));
    }

    // No copy gives an empty optional, not an id of 0.
    void anEmptyListHasNoDefaultCopy() { QCOMPARE(pickDefaultScriptCopyId({}), std::optional<qint64>()); }
};

MZ_TEST(ScriptCopyReadersTest)
#include "ScriptCopyReadersTest.moc"
