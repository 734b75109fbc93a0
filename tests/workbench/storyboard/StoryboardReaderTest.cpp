// The service's storyboards as the tolerant reader turns them into records, with their prompt documents, assets
// and local reference hashes.
#include "support/TestSupport.h"

#include "StoryboardFixtures.h"

#include "features/workbench/storyboard/data/PromptDocumentReader.h"
#include "features/workbench/storyboard/data/StoryboardJsonRules.h"
#include "features/workbench/storyboard/data/WorkbenchV2StoryboardReader.h"
#include "features/workbench/storyboard/model/PromptReferences.h"

#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>

using namespace mz;
using namespace mz::test;

namespace {

// toString writes the type name before the value, as in "StoryboardStatus.done". Cutting off that
// prefix leaves "done", the form the status fixture uses.
QString statusName(StoryboardStatus status) {
    return toString(status).mid(QStringLiteral("StoryboardStatus.").size());
}

// One field of a read storyboard as text, so one table covers fields of every type.
QString fieldText(const WorkbenchV2Storyboard& s, const QString& field) {
    // Each entry is a lambda that reads s by reference, so the table is built anew for each call
    // and just the chosen field is converted to text.
    const QHash<QString, std::function<QString()>> fields{
        {"id", [&] { return s.id; }},
        {"episodeId", [&] { return QString::number(s.episodeId); }},
        {"shotNo", [&] { return QString::number(s.shotNo); }},
        {"title", [&] { return s.title; }},
        {"visualDescription", [&] { return s.visualDescription; }},
        {"finalPrompt", [&] { return s.finalPrompt; }},
        {"coverUrl", [&] { return s.coverUrl; }},
        {"thumbnailUrl", [&] { return s.thumbnailUrl; }},
        {"camera", [&] { return s.camera; }},
        {"dialogue", [&] { return s.dialogue; }},
        {"rawDialogue", [&] { return s.rawDialogue.value_or(QStringLiteral("<none>")); }},
        {"voiceName", [&] { return s.voiceName; }},
        {"emotion", [&] { return s.emotion; }},
        {"videoUrl", [&] { return s.videoUrl; }},
        {"durationMs", [&] { return QString::number(s.durationMs); }},
        {"videoModelId", [&] { return QString::number(s.videoModelId); }},
        {"storyboardVideoConfigVersion", [&] { return QString::number(s.storyboardVideoConfigVersion); }},
        {"contentVersion", [&] { return QString::number(s.contentVersion); }},
        {"promptVersion", [&] { return QString::number(s.promptVersion); }},
        {"resolvedReferenceImagesHash", [&] { return s.resolvedReferenceImagesHash; }},
        {"linkedAssetKeys", [&] { return s.linkedAssetKeys.join(QLatin1Char(',')); }},
    };
    // A field name missing from the table gives this marker instead of an empty text, so a
    // misspelled name in a row fails even where the row expects an empty value.
    return fields.value(field, [] { return QStringLiteral("<unknown field>"); })();
}

// std::get throws when the segment at this index is text, so a test that miscounts the segments
// fails instead of reading a wrong one.
MentionSegment mentionAt(const StoryboardPromptDocument& document, qsizetype index) {
    return std::get<MentionSegment>(document.segments().at(index));
}

// A mention of a script asset: scriptAssetId is set and sourceAssetId is not, which is what later
// gives it a "script_copy_asset:" reference key.
MentionSegment scriptMention(const QString& id, const QString& assetId, bool reference = true) {
    MentionSegment m;
    m.mentionId = id;
    m.scriptAssetId = assetId;
    m.nameSnapshot = QStringLiteral("Lin");
    m.useAsReferenceImage = reference;
    return m;
}

// The counterpart with a numeric sourceAssetId and no scriptAssetId, which gives a "personal::"
// reference key. The name stays unset because the reference tests do not look at it.
MentionSegment personalMention(const QString& id, qint64 sourceAssetId, bool reference) {
    MentionSegment m;
    m.mentionId = id;
    m.sourceAssetId = sourceAssetId;
    m.origin = MentionOrigin::userInserted;
    m.assetType = WorkbenchAssetKind::prop;
    m.useAsReferenceImage = reference;
    return m;
}

// Asset 12 comes before 7 in the hashed list because keys are sorted as text, where "1" is less
// than "7". Here 12 has main image 40 and 7 has none.
const QString kHashOf12And7 = QStringLiteral("3db0d783b1617092697bb8546344bb7969ae0d166c0b1bbea513f629e0631a45");
// The digest of the two bytes "[]", which is what a storyboard without linked assets hashes to.
const QString kHashOfEmptyList = QStringLiteral("4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
// The same two keys when no asset list is at hand, so that 12 loses its image id as well. A digest
// equal to the first one would mean that assets had been used.
const QString kHashOf12And7WithoutImages =
    QStringLiteral("a601d95925fb0d340769b874b26ba614851d717ba07dce9c29369f2367bf4866");

} // namespace

class StoryboardReaderTest : public QObject {
    Q_OBJECT

private slots:
    void statusRules_data() {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("status");
        // The rows come from the fixture, so a new status rule is covered by adding an item with
        // case, storyboard and status there. The storyboard travels as text and is parsed again in
        // the test.
        for (const Json& item : storyboardFixture(QStringLiteral("storyboard-statuses.json")))
            QTest::newRow(item["case"].get<std::string>().c_str())
                << QByteArray::fromStdString(item["storyboard"].dump())
                << QString::fromStdString(item["status"].get<std::string>());
    }
    void statusRules() {
        QFETCH(QByteArray, object);
        QFETCH(QString, status);
        QCOMPARE(statusName(readWorkbenchV2Storyboard(Json::parse(object.toStdString())).status), status);
    }

    void scalarFields_data() {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // A null counts as absent, so the reader moves on to the next name. The same holds below
        // for episodeId and durationMs.
        QTest::newRow("id from id when storyboardId is null")
            << QByteArray(R"({"id": 3, "storyboardId": null})") << "id"
            << "3";
        QTest::newRow("storyboardId first") << QByteArray(R"({"storyboardId": 5, "id": 9})") << "id"
                                            << "5";
        // The storyboard's own id must be a JSON number: the text "3" is not converted and gives
        // "0", just as a missing or negative id does.
        QTest::newRow("numeric text id") << QByteArray(R"({"storyboardId": "3"})") << "id"
                                         << "0";
        QTest::newRow("no id") << QByteArray("{}") << "id"
                               << "0";
        QTest::newRow("negative id") << QByteArray(R"({"id": -4})") << "id"
                                     << "0";
        // Three names are tried in order. episodeId is null, so episode gives 3 and episodeNo with
        // its 4 is not reached.
        QTest::newRow("episode") << QByteArray(R"({"episodeId": null, "episode": 3, "episodeNo": 4})") << "episodeId"
                                 << "3";
        QTest::newRow("episodeNo") << QByteArray(R"({"episodeNo": 4})") << "episodeId"
                                   << "4";
        // index wins over shotNo when both are present, so the result is 2 and not 8.
        QTest::newRow("shot from index") << QByteArray(R"({"index": 2, "shotNo": 8})") << "shotNo"
                                         << "2";
        QTest::newRow("title trimmed") << QByteArray(R"({"title": "  雨夜 "})") << "title"
                                       << "雨夜";
        // A value of the wrong type is not turned into text: the number 5 gives an empty title,
        // not "5".
        QTest::newRow("title not text") << QByteArray(R"({"title": 5})") << "title"
                                        << "";
        // The order of the names in the object does not matter. coverThumbnailUrl is preferred
        // although thumbnailUrl is written first.
        QTest::newRow("thumbnail order") << QByteArray(R"({"thumbnailUrl": "b", "coverThumbnailUrl": "a"})")
                                         << "thumbnailUrl"
                                         << "a";
        QTest::newRow("thumbnail snake") << QByteArray(R"({"thumbnail_url": " c "})") << "thumbnailUrl"
                                         << "c";
        QTest::newRow("camera movement") << QByteArray(R"({"cameraMovement": "摇"})") << "camera"
                                         << "摇";
        QTest::newRow("dialogue trimmed") << QByteArray(R"({"dialogue": "  hi "})") << "dialogue"
                                          << "hi";
        // The same input as in the row above: dialogue is trimmed for use, while rawDialogue keeps
        // the blanks exactly as the service sent them.
        QTest::newRow("raw dialogue kept") << QByteArray(R"({"dialogue": "  hi "})") << "rawDialogue"
                                           << "  hi ";
        QTest::newRow("raw dialogue not text") << QByteArray(R"({"dialogue": 5})") << "rawDialogue"
                                               << "<none>";
        QTest::newRow("voice role") << QByteArray(R"({"voiceRole": "旁白"})") << "voiceName"
                                    << "旁白";
        QTest::newRow("video from result_url") << QByteArray(R"({"result_url": " u "})") << "videoUrl"
                                               << "u";
        QTest::newRow("ms snake") << QByteArray(R"({"durationMs": null, "duration_ms": 1200})") << "durationMs"
                                  << "1200";
        // A duration of 0 ms counts as not given, so the seconds are used instead: 5 * 1000 =
        // 5000.
        QTest::newRow("zero ms takes seconds")
            << QByteArray(R"({"duration_ms": 0, "videoDuration": 5})") << "durationMs"
            << "5000";
        // A number written with a fraction is refused even when it is whole: 2500.0 is a
        // floating-point value in JSON, so it gives 0 and not 2500.
        QTest::newRow("fraction of ms") << QByteArray(R"({"durationMs": 2500.0})") << "durationMs"
                                        << "0";
        QTest::newRow("seconds as text") << QByteArray(R"({"videoDuration": "5"})") << "durationMs"
                                         << "0";
        QTest::newRow("total seconds") << QByteArray(R"({"totalDurationSeconds": 7})") << "durationMs"
                                       << "7000";
        // With no duration on the storyboard itself, the nested videoConfig supplies it: 4 seconds
        // become 4000 ms. The next two rows read the version and the model from the same object.
        QTest::newRow("config seconds")
            << QByteArray(R"({"videoConfig": {"videoDuration": 4, "version": 2, "videoModelId": 9}})") << "durationMs"
            << "4000";
        QTest::newRow("config version")
            << QByteArray(R"({"videoConfig": {"videoDuration": 4, "version": 2, "videoModelId": 9}})")
            << "storyboardVideoConfigVersion"
            << "2";
        QTest::newRow("config model")
            << QByteArray(R"({"videoConfig": {"videoDuration": 4, "version": 2, "videoModelId": 9}})") << "videoModelId"
            << "9";
        // The storyboard's own model id has priority, so the 9 in videoConfig is a fallback and
        // does not override the 3.
        QTest::newRow("own model first") << QByteArray(R"({"videoModelId": 3, "videoConfig": {"videoModelId": 9}})")
                                         << "videoModelId"
                                         << "3";
        // A videoConfig of another type is treated as if it were missing. Reading goes on and the
        // model id ends as 0 instead of an exception.
        QTest::newRow("config not an object")
            << QByteArray(R"({"videoConfig": [1], "videoModelId": null})") << "videoModelId"
            << "0";
        QTest::newRow("snake config version")
            << QByteArray(R"({"storyboard_video_config_version": 6})") << "storyboardVideoConfigVersion"
            << "6";
        QTest::newRow("content version text") << QByteArray(R"({"contentVersion": "4"})") << "contentVersion"
                                              << "0";
        QTest::newRow("content version snake") << QByteArray(R"({"content_version": 4})") << "contentVersion"
                                               << "4";
        // 18446744073709551615 is the largest unsigned 64-bit value and does not fit a qint64. It
        // gives 0; a plain conversion would turn it into -1.
        QTest::newRow("content version beyond 64 bits")
            << QByteArray(R"({"contentVersion": 18446744073709551615})") << "contentVersion"
            << "0";
        QTest::newRow("prompt version zero") << QByteArray(R"({"promptVersion": 0})") << "promptVersion"
                                             << "0";
        // The blanks around the hash are trimmed. Its three characters survive because this
        // function reads a single storyboard and does not put a local hash in place of a short
        // one; the list and detail readers do that.
        QTest::newRow("hash kept as sent")
            << QByteArray(R"({"resolved_reference_images_hash": " abc "})") << "resolvedReferenceImagesHash"
            << "abc";
    }
    // Parses the row's object, reads it as one storyboard and compares a single field, so a row
    // says nothing about the other fields.
    void scalarFields() {
        QFETCH(QByteArray, object);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(fieldText(readWorkbenchV2Storyboard(Json::parse(object.toStdString())), field), expected);
    }

    void aServiceMentionIsReadForItsStoryboard() {
        // The second argument is the storyboard's id. It becomes part of each mention id, since
        // the service sends none here: storyboard 7 and segment index 0 give "remote:7:0".
        const StoryboardPromptDocument document =
            readPromptDocument(json(R"([{"type": "mention", "kind": "person", "assetId": 12, "text": "@Lin"}])"), 7);
        QCOMPARE(document.segments().size(), 1);
        const MentionSegment mention = mentionAt(document, 0);
        QCOMPARE(mention.mentionId, QStringLiteral("remote:7:0"));
        // The numeric assetId 12 is stored as the text "12", the form in which script assets are
        // keyed.
        QCOMPARE(mention.scriptAssetId, std::optional<QString>(QStringLiteral("12")));
        QCOMPARE(mention.sourceAssetId, std::optional<qint64>());
        // The service's kind "person" is called character in the program.
        QCOMPARE(mention.assetType, WorkbenchAssetKind::character);
        QCOMPARE(mention.origin, MentionOrigin::systemGenerated);
        // The leading @ of the text is dropped from the name. composeFinalPrompt puts it back, so
        // keeping it here would give "@@Lin" in the prompt.
        QCOMPARE(mention.nameSnapshot, QStringLiteral("Lin"));
        QCOMPARE(mention.canonicalRefKey, QString());
        QVERIFY(mention.useAsReferenceImage);

        // The same mention with the origin asset_library: the 12 now lands in sourceAssetId as a
        // number, scriptAssetId stays empty and the mention counts as inserted by the user.
        const MentionSegment library =
            mentionAt(readPromptDocument(json(R"([{"type": "mention", "kind": "person", "assetId": 12, "text": "@Lin",
                                          "origin": "asset_library"}])"),
                                         7),
                      0);
        QCOMPARE(library.sourceAssetId, std::optional<qint64>(12));
        QCOMPARE(library.scriptAssetId, std::optional<QString>());
        QCOMPARE(library.origin, MentionOrigin::userInserted);
    }

    // The linked keys are collected in one pass: a storyboard of many different mentions reads about as fast as one
    // whose mentions all link the same asset (the thread's processor time of each, side by side).
    void manyMentionsAreLinkedInLinearTime() {
        constexpr int mentions = 80000;
        // Asset ids run from 1 to distinct and then start over. With distinct = 1 each mention
        // links asset 1. With 79990 the first 79990 mentions are all different and the last ten
        // repeat assets 1 to 10, so repeats are tested too.
        const auto storyboardOf = [](int distinct) {
            Json segments = Json::array();
            for (int i = 0; i < mentions; ++i)
                segments.push_back(
                    Json{{"type", "mention"}, {"kind", "prop"}, {"assetId", i % distinct + 1}, {"text", "@道具"}});
            Json item = Json::object();
            item["storyboardId"] = 3;
            item["promptSegments"] = std::move(segments);
            return item;
        };
        // Both inputs are built before the clock is read, so the time spent on making the JSON is
        // not measured.
        const Json same = storyboardOf(1);
        const Json different = storyboardOf(mentions - 10);
        const qint64 start = test::threadCpuMs();
        const WorkbenchV2Storyboard one = readWorkbenchV2Storyboard(same);
        // One reading ends the first measurement and starts the second, so no work between the two
        // goes uncounted.
        const qint64 middle = test::threadCpuMs();
        const WorkbenchV2Storyboard storyboard = readWorkbenchV2Storyboard(different);
        const qint64 sameTime = middle - start;
        const qint64 differentTime = test::threadCpuMs() - middle;
        QCOMPARE(one.linkedAssetKeys, QStringList{QStringLiteral("1")});
        // The ten repeated ids add no keys, and the keys keep the order of first mention: 1 comes
        // first and 79990 last.
        QCOMPARE(storyboard.linkedAssetKeys.size(), mentions - 10);
        QCOMPARE(storyboard.linkedAssetKeys.first(), QStringLiteral("1"));
        QCOMPARE(storyboard.linkedAssetKeys.last(), QString::number(mentions - 10));
        // A search of the keys so far per mention takes over ten times as long here.
        QVERIFY2(differentTime <= 3 * sameTime + 300,
                 qPrintable(QStringLiteral("different %1 ms, same %2 ms").arg(differentTime).arg(sameTime)));
    }

    // A missing, null or wrongly typed list counts as an empty prompt and not as an error. The
    // last row uses the name prompt_segments, which the reader also accepts.
    void emptySegmentListsGiveTheEmptyDocument_data() {
        QTest::addColumn<QByteArray>("object");
        QTest::newRow("missing") << QByteArray("{}");
        QTest::newRow("null") << QByteArray(R"({"promptSegments": null})");
        QTest::newRow("not a list") << QByteArray(R"({"promptSegments": {"type": "text"}})");
        QTest::newRow("empty") << QByteArray(R"({"promptSegments": []})");
        QTest::newRow("snake empty") << QByteArray(R"({"prompt_segments": []})");
    }
    void emptySegmentListsGiveTheEmptyDocument() {
        QFETCH(QByteArray, object);
        const WorkbenchV2Storyboard storyboard = readWorkbenchV2Storyboard(Json::parse(object.toStdString()));
        // The comparison is with a default document, so the reader must not leave an empty text
        // segment behind.
        QCOMPARE(storyboard.promptDocument, StoryboardPromptDocument());
        QVERIFY(storyboard.linkedAssetKeys.isEmpty());
    }

    // Structural faults are not tolerated like wrong field values: the fixture pairs each broken
    // reply with the exact message expected, so a reworded message has to be changed there too.
    void structureErrors_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        for (const Json& item : storyboardFixture(QStringLiteral("storyboard-errors.json")))
            QTest::newRow(item["case"].get<std::string>().c_str())
                << QByteArray::fromStdString(item["data"].dump())
                << QString::fromStdString(item["message"].get<std::string>());
    }
    void structureErrors() {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        try {
            // The second argument is the script copy the assets belong to; it plays no part in the
            // expected messages.
            readStoryboardList(Json::parse(data.toStdString()), 9);
            // Reached when nothing was thrown. Without it a reply that is wrongly accepted would
            // pass the test.
            QFAIL("expected a format error");
        } catch (const FormatException& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void anItemThatIsNoObjectFails() {
        // For a single storyboard the outer value must be an object. Wrong fields inside it fall
        // back to defaults, but a list in its place has no fields to fall back from and throws.
        QVERIFY_THROWS_EXCEPTION(FormatException, readWorkbenchV2Storyboard(json("[1]")));
    }

    void mentionIdsAreCheckedByTheDocument_data() {
        QTest::addColumn<QString>("second");
        // Mentions of other ids between the two: a short prompt and a long one.
        QTest::addColumn<int>("between");
        QTest::addColumn<QString>("failure");
        // Each case runs with the two mentions side by side and again with 40 others between them,
        // so finding a duplicate must not depend on neighbours or on a short list.
        for (const int between : {0, 40}) {
            const char* const prompt = between ? " in a long prompt" : "";
            // addRow formats its name as printf does, which keeps the row names of the two passes
            // apart.
            QTest::addRow("same id%s", prompt) << "a" << between << "Duplicate prompt mentionId: a";
            // Ids are compared as given, so " a" and "a" are two different ids and the document is
            // accepted.
            QTest::addRow("untrimmed id differs%s", prompt) << " a" << between << "";
            // For the blank check, blanks alone do not count as an id: two spaces are refused like
            // an empty text.
            QTest::addRow("blank id%s", prompt) << "  " << between << "mentionId must not be blank";
        }
    }
    void mentionIdsAreCheckedByTheDocument() {
        QFETCH(QString, second);
        QFETCH(int, between);
        QFETCH(QString, failure);
        QList<PromptSegment> segments{scriptMention(QStringLiteral("a"), QStringLiteral("1"))};
        // The fillers are named "other 0", "other 1" and so on, so they collide neither with each
        // other nor with the two ids under test.
        for (int i = 0; i < between; ++i)
            segments.append(scriptMention(QStringLiteral("other %1").arg(i), QStringLiteral("3")));
        segments.append(scriptMention(second, QStringLiteral("2")));
        try {
            // The constructor does the checking, so a document with a blank or repeated mention id
            // cannot come into being.
            StoryboardPromptDocument document(segments);
            // Reached when the constructor accepted the list. It passes for rows with an empty
            // failure and otherwise reports the message that was expected but not thrown.
            QCOMPARE(QString(), failure);
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("segments"));
            QCOMPARE(error.message(), failure);
        }
    }

    void theListReadsEveryAlternativeAndCompletesTheHashes() {
        // The 9 is the script copy id, which the reader writes into each asset it returns, as the
        // check on assets[0] shows.
        const WorkbenchV2StoryboardList list =
            readStoryboardList(storyboardFixture(QStringLiteral("storyboard-list.json")), 9);
        QCOMPARE(list.storyboards.size(), 3);

        const WorkbenchV2Storyboard& first = list.storyboards[0];
        QCOMPARE(first.id, QStringLiteral("31"));
        QCOMPARE(first.episodeId, 2);
        QCOMPARE(first.shotNo, 4);
        QCOMPARE(first.title, QStringLiteral("雨夜"));
        QCOMPARE(first.visualDescription, QStringLiteral("街角"));
        QCOMPARE(first.coverUrl, QStringLiteral("https://img.example/31.png"));
        QCOMPARE(first.thumbnailUrl, QStringLiteral("https://img.example/31-thumb.png"));
        QCOMPARE(first.status, StoryboardStatus::done);
        QCOMPARE(first.camera, QStringLiteral("推镜"));
        QCOMPARE(first.dialogue, QStringLiteral("你好"));
        // The raw text keeps its blanks, while dialogue above is trimmed.
        QCOMPARE(first.rawDialogue, std::optional<QString>(QStringLiteral("  你好  ")));
        QCOMPARE(first.emotion, QString());
        QCOMPARE(first.videoUrl, QStringLiteral("https://video.example/31.mp4"));
        QCOMPARE(first.durationMs, 2600);
        QCOMPARE(first.videoModelId, 11);
        QCOMPARE(first.storyboardVideoConfigVersion, 3);
        QCOMPARE(first.contentVersion, 6);
        QCOMPARE(first.promptVersion, 0);
        // Keys stand in the order of first mention and are not sorted; sorting happens when the
        // hash is taken. The mentions with a sourceAssetId, 5 and 8 below, are not linked.
        QCOMPARE(first.linkedAssetKeys, (QStringList{QStringLiteral("12"), QStringLiteral("7")}));
        // The three-character server hash is replaced by the local one: asset 12 has main image 40, 7 none.
        QCOMPARE(first.resolvedReferenceImagesHash, kHashOf12And7);

        const StoryboardPromptDocument& document = first.promptDocument;
        QCOMPARE(document.segments().size(), 8);
        QCOMPARE(std::get<TextSegment>(document.segments()[0]).text, QStringLiteral("A "));
        QCOMPARE(std::get<TextSegment>(document.segments()[2]).text, QStringLiteral(" walks "));
        QCOMPARE(std::get<TextSegment>(document.segments()[4]).text, QStringLiteral(" with "));
        // The number in a mention id is the index among all segments, text included, so the
        // mention at index 3 is "remote:31:3" although it is not the third mention. Inserting a
        // text segment before it would change its id.
        for (qsizetype i = 0; i < document.segments().size(); ++i) {
            if (const auto* m = std::get_if<MentionSegment>(&document.segments()[i]))
                QCOMPARE(m->mentionId, QStringLiteral("remote:31:%1").arg(i));
        }
        const MentionSegment street = mentionAt(document, 3);
        QCOMPARE(street.scriptAssetId, std::optional<QString>(QStringLiteral("7")));
        QCOMPARE(street.assetType, WorkbenchAssetKind::scene);
        // The reader keeps the reference key with its blanks; collectPromptReferences trims it
        // when it is used.
        QCOMPARE(street.canonicalRefKey, QStringLiteral(" scene-7 "));
        QVERIFY(!street.useAsReferenceImage);
        const MentionSegment umbrella = mentionAt(document, 5);
        QCOMPARE(umbrella.sourceAssetId, std::optional<qint64>(5));
        QCOMPARE(umbrella.scriptAssetId, std::optional<QString>());
        QCOMPARE(umbrella.nameSnapshot, QStringLiteral("@Umbrella"));
        QCOMPARE(umbrella.assetType, WorkbenchAssetKind::prop);
        // This mention has a sourceAssetId and still counts as system generated, so the origin
        // cannot be derived from which of the two ids is set.
        const MentionSegment mei = mentionAt(document, 6);
        QCOMPARE(mei.sourceAssetId, std::optional<qint64>(8));
        QCOMPARE(mei.origin, MentionOrigin::systemGenerated);
        QVERIFY(mei.useAsReferenceImage);
        QCOMPARE(document.mentionedSourceAssetIds(), (QSet<qint64>{5, 8}));

        const WorkbenchV2Storyboard& second = list.storyboards[1];
        QCOMPARE(second.id, QStringLiteral("32"));
        QCOMPARE(second.episodeId, 2);
        QCOMPARE(second.shotNo, 5);
        QCOMPARE(second.title, QString());
        QCOMPARE(second.visualDescription, QStringLiteral("门口"));
        QCOMPARE(second.status, StoryboardStatus::paused);
        // No value at all, which is different from an empty dialogue.
        QCOMPARE(second.rawDialogue, std::optional<QString>());
        QCOMPARE(second.videoUrl, QString());
        QCOMPARE(second.durationMs, 4000);
        QCOMPARE(second.contentVersion, 0);
        QCOMPARE(second.promptVersion, 1);
        // This hash from the service is 64 characters long, so it is kept and no local one is
        // computed.
        QCOMPARE(second.resolvedReferenceImagesHash,
                 QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));

        // The third item has no usable id and is still returned, with "0" in its place; it is
        // neither skipped nor an error.
        const WorkbenchV2Storyboard& third = list.storyboards[2];
        QCOMPARE(third.id, QStringLiteral("0"));
        QCOMPARE(third.episodeId, 0);
        QCOMPARE(third.shotNo, 6);
        QCOMPARE(third.durationMs, 4000);
        QCOMPARE(third.videoModelId, 9);
        QCOMPARE(third.storyboardVideoConfigVersion, 2);
        QCOMPARE(third.status, StoryboardStatus::pending);
        // Nothing is linked, so the local hash is that of the empty list and not an empty text.
        QCOMPARE(third.resolvedReferenceImagesHash, kHashOfEmptyList);

        QCOMPARE(list.assets.size(), 3);
        QCOMPARE(list.assets[0].id, QStringLiteral("12"));
        QCOMPARE(list.assets[0].kind, WorkbenchAssetKind::character);
        QCOMPARE(list.assets[0].name, QStringLiteral("Lin"));
        QCOMPARE(list.assets[0].mainImageUrl, QStringLiteral("https://img.example/a12.png"));
        QCOMPARE(list.assets[0].mainImageId, std::optional<qint64>(40));
        QCOMPARE(list.assets[0].scriptCopyId, std::optional<qint64>(9));
        QCOMPARE(list.assets[1].kind, WorkbenchAssetKind::scene);
        QCOMPARE(list.assets[1].mainImageId, std::optional<qint64>());
        // An asset without a name or image keeps its place in the list with empty values, so
        // callers have to expect both.
        QCOMPARE(list.assets[2].name, QString());
        QCOMPARE(list.assets[2].mainImageUrl, QString());
        QCOMPARE(list.assets[2].mainImageId, std::optional<qint64>());
    }

    void anAssetWithoutImageHasOnlyItsIdAndKind() {
        // The key "a" in the reply is not used: the asset's id is the 5 inside the object, and 3
        // is the script copy passed in.
        const QList<WorkbenchV2Asset> assets =
            readStoryboardAssets(json(R"({"a": {"assetId": 5, "kind": "person"}})"), 3);
        WorkbenchV2Asset expected;
        expected.id = QStringLiteral("5");
        expected.kind = WorkbenchAssetKind::character;
        expected.scriptCopyId = 3;
        QCOMPARE(assets, QList<WorkbenchV2Asset>{expected});
        // A null in place of the assets gives an empty list, so a reply without assets can be
        // read.
        QVERIFY(readStoryboardAssets(Json(), 3).isEmpty());
    }

    void theDetailIsReadWithoutAssets() {
        const Json data = storyboardFixture(QStringLiteral("storyboard-detail.json"));
        // The storyboard sits under "storyboard" in the reply, and its fields are read from there.
        const WorkbenchV2Storyboard nested = readStoryboardDetail(data);
        QCOMPARE(nested.id, QStringLiteral("41"));
        QCOMPARE(nested.status, StoryboardStatus::generating);
        QCOMPARE(nested.linkedAssetKeys, (QStringList{QStringLiteral("12"), QStringLiteral("7")}));
        // A 63-character hash is replaced; without assets every main image id is null.
        QCOMPARE(nested.resolvedReferenceImagesHash, kHashOf12And7WithoutImages);

        // The second accepted shape has the storyboard's fields at the top level. The nested value
        // is a text here, so the reader must check that it is an object before going into it;
        // otherwise id 41 would be lost.
        Json flat = data["storyboard"];
        flat["storyboard"] = "not an object";
        QCOMPARE(readStoryboardDetail(flat).id, QStringLiteral("41"));
    }

    // The length alone decides: 64 characters of 'e' are kept unchanged, while 63, 65 or none are
    // replaced by the local hash.
    void onlyA64CharacterHashIsKept_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("kept");
        QTest::newRow("63") << 63 << false;
        QTest::newRow("64") << 64 << true;
        QTest::newRow("65") << 65 << false;
        QTest::newRow("empty") << 0 << false;
    }
    void onlyA64CharacterHashIsKept() {
        QFETCH(int, length);
        QFETCH(bool, kept);
        WorkbenchV2Storyboard storyboard;
        // The keys are unsorted and 7 appears twice. The expected hash is the one of 12 and 7, so
        // attachLocalReferenceHash must sort them and drop the repeat for the hash.
        storyboard.linkedAssetKeys = {QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("7")};
        storyboard.resolvedReferenceImagesHash = QString(length, QLatin1Char('e'));
        WorkbenchV2Asset twelve;
        twelve.id = QStringLiteral("12");
        twelve.mainImageId = 40;
        // Asset 7 is missing from the list passed in, so it is hashed with a null image id,
        // exactly as an asset without an image would be.
        const WorkbenchV2Storyboard completed = attachLocalReferenceHash(storyboard, {twelve});
        QCOMPARE(completed.resolvedReferenceImagesHash, kept ? storyboard.resolvedReferenceImagesHash : kHashOf12And7);
        // Sorting and removing repeats work on a copy: the storyboard's own keys are still 7, 12,
        // 7.
        QCOMPARE(completed.linkedAssetKeys, storyboard.linkedAssetKeys);
    }

    void aKeyThatIsNoIntegerStaysText() {
        // [{"assetId":"a-1","mainImageId":null}]
        QCOMPARE(localReferenceHash({QStringLiteral("a-1")}, {}),
                 QStringLiteral("0921899f8e9c2c3e417ab589361168c187db205ebad788ddd0fe346e3f2deed2"));
    }

    // Which reference keys are written as numbers: decimal digits (a minus sign first) within 64 bits.
    void integerKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<qint64>>("number");
        // An empty optional marks the keys that stay text. It differs from 0, which "-0" below
        // really gives.
        const std::optional<qint64> none;
        QTest::newRow("digits") << "7" << std::optional<qint64>(7);
        QTest::newRow("leading zeros") << "007" << std::optional<qint64>(7);
        // Length is limited to 20 characters, which is what the smallest qint64 takes with its
        // minus sign. One zero more is refused although the value would still be 1.
        QTest::newRow("twenty characters") << "00000000000000000001" << std::optional<qint64>(1);
        QTest::newRow("twenty-one characters") << "000000000000000000001" << none;
        QTest::newRow("negative") << "-12" << std::optional<qint64>(-12);
        QTest::newRow("negative zero") << "-0" << std::optional<qint64>(0);
        // The four rows around the ends of the range check that the limit is exact on both sides:
        // the last value that fits is a number, and the next one stays text.
        QTest::newRow("largest") << "9223372036854775807" << std::optional<qint64>(std::numeric_limits<qint64>::max());
        QTest::newRow("above the largest") << "9223372036854775808" << none;
        QTest::newRow("smallest") << "-9223372036854775808"
                                  << std::optional<qint64>(std::numeric_limits<qint64>::min());
        QTest::newRow("below the smallest") << "-9223372036854775809" << none;
        // This is 2 to the power of 64. Unchecked 64-bit arithmetic would wrap it to 0 and make it
        // look like a valid number.
        QTest::newRow("above 64 bits") << "18446744073709551616" << none;
        // Twenty characters pass the length limit, so the range has to be checked separately.
        QTest::newRow("twenty nines") << "99999999999999999999" << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("minus alone") << "-" << none;
        QTest::newRow("plus sign") << "+1" << none;
        QTest::newRow("minus after") << "1-" << none;
        QTest::newRow("space") << " 1" << none;
        QTest::newRow("fraction") << "1.0" << none;
        // Digits of other scripts are digits to Unicode, but they are refused here as just '0' to
        // '9' count.
        QTest::newRow("arabic-indic digit") << QStringLiteral("\u0663") << none;
        QTest::newRow("fullwidth digit") << QStringLiteral("\uFF11") << none;
    }
    void integerKeys() {
        QFETCH(QString, key);
        QFETCH(std::optional<qint64>, number);
        QCOMPARE(storyboardjson::integerText(key), number);
    }

    void referencesAreOneSortedEntryPerKey() {
        // Source asset 5 is mentioned three times, by b, c and d, and script asset 9 once, so four
        // mentions become two entries. The text segment gives none.
        const StoryboardPromptDocument document(
            {scriptMention(QStringLiteral("a"), QStringLiteral("9"), false),
             personalMention(QStringLiteral("b"), 5, false), TextSegment{QStringLiteral(" ")},
             personalMention(QStringLiteral("c"), 5, true), personalMention(QStringLiteral("d"), 5, false)});
        const PromptReferenceSet references = collectPromptReferences(document);
        QCOMPARE(references.size(), 2);
        // Entries are sorted by key, not by position: "personal::5" comes before
        // "script_copy_asset:9:" although asset 9 is mentioned first.
        QCOMPARE(references[0].canonicalRefKey, QStringLiteral("personal::5"));
        // One mention that wants the image is enough. c sets the flag, and neither b before it nor
        // d after it clears it.
        QVERIFY(references[0].useAsReferenceImage);
        // The entry keeps the first of its mentions, b, even though the flag came from c.
        QCOMPARE(references[0].mention.mentionId, QStringLiteral("b"));
        QCOMPARE(references[1].canonicalRefKey, QStringLiteral("script_copy_asset:9:"));
        QVERIFY(!references[1].useAsReferenceImage);

        // A mention that brings its own key uses it, trimmed, in place of the one built from its
        // asset id: without it this would be "script_copy_asset:9:".
        MentionSegment keyed = scriptMention(QStringLiteral("e"), QStringLiteral("9"));
        keyed.canonicalRefKey = QStringLiteral("  shared:k:1 ");
        QCOMPARE(collectPromptReferences(StoryboardPromptDocument({keyed}))[0].canonicalRefKey,
                 QStringLiteral("shared:k:1"));
    }

    void theFinalPromptWritesEveryMentionAsItsName() {
        // The blank between words comes from the text segments and not from the mention, and the
        // empty text at the end adds nothing.
        const StoryboardPromptDocument walk({TextSegment{QStringLiteral("A ")},
                                             scriptMention(QStringLiteral("m"), QStringLiteral("1")),
                                             TextSegment{QStringLiteral(" walks")}, TextSegment{QString()}});
        QCOMPARE(composeFinalPrompt(walk), QStringLiteral("A @Lin walks"));
        // A mention without a name still writes its @, so it leaves a visible mark in the prompt
        // instead of vanishing.
        MentionSegment unnamed = scriptMention(QStringLiteral("m"), QStringLiteral("1"));
        unnamed.nameSnapshot.clear();
        QCOMPARE(composeFinalPrompt(StoryboardPromptDocument({unnamed})), QStringLiteral("@"));
    }
};

MZ_TEST(StoryboardReaderTest)
#include "StoryboardReaderTest.moc"
