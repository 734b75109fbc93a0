/*
 * Checks how JSON replies about personal library assets become typed records, and the exact
 * message with which a malformed reply is refused. The readers are fed documents built in memory
 * or parsed from literal text, so the tests send no request. Failure cases mostly start from a
 * valid document, spoil a copy and pass the read to a shared helper that turns the thrown
 * AppFailure into its message. Table-driven tests pair a slot with a _data slot that Qt Test runs
 * first to supply the rows. Because messages are compared in full, a change of wording or of the
 * order in which fields are checked breaks these tests.
 */
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "features/workbench/library/data/PersonalAssetRemoteDataSource.h"
#include "features/workbench/library/model/PersonalAssets.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// Builds one valid list entry for the given wire kind. The padded name shows whether a reader
// trims, and the picture is given under imageUrl alone, so a filled thumbnailUrl can only come
// from that key.
Json item(const char* kind) {
    return Json{{"sourceAssetId", 7}, {"sourceRevision", 2},   {"kind", kind},
                {"name", "  Lin  "},  {"description", "短发"}, {"imageUrl", "https://img/7.png"}};
}

// A valid state reply that mixes the empty forms: description is an empty string, while imageUrl
// and currentTaskId are null. The reader has to accept these nulls, as the state test expects no
// failure.
Json stateJson() {
    return Json{{"sourceAssetId", 7},
                {"sourceRevision", 3},
                {"kind", "scene"},
                {"name", "码头"},
                {"description", ""},
                {"imageUrl", nullptr},
                {"referenceImageId", 11},
                {"referenceImageUrl", "https://img/ref.png"},
                {"referenceImageVersion", 2},
                {"generationStatus", "running"},
                {"currentTaskId", nullptr}};
}

// Runs the read and returns the message of the AppFailure it throws. Other exception types are not
// caught here and escape to the caller.
QString failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const AppFailure& failure) {
        return failure.message();
    }
    // Reached when the read succeeds. The word differs from every expected message, so a reader
    // that wrongly accepts bad input shows up as a failed comparison.
    return QStringLiteral("nothing");
}

} // namespace

class PersonalAssetReadersTest : public QObject {
    Q_OBJECT

private slots:
    // Rows for the wire text test. The wire says "person" where the enum says character, so the
    // enum's own name must not be accepted as a wire text.
    void wireTexts_data() {
        // Column names and types have to match the QFETCH calls in the test slot, since Qt looks
        // the values up by name at run time.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<AssetLibraryAssetType>("type");
        QTest::newRow("person") << "person" << true << AssetLibraryAssetType::character;
        QTest::newRow("scene") << "scene" << true << AssetLibraryAssetType::scene;
        QTest::newRow("prop") << "prop" << true << AssetLibraryAssetType::prop;
        // In the rows with known set to false the type only fills the column; the test does not
        // look at it.
        QTest::newRow("character is not a wire text") << "character" << false << AssetLibraryAssetType::character;
        QTest::newRow("case matters") << "Person" << false << AssetLibraryAssetType::character;
    }

    void wireTexts() {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(AssetLibraryAssetType, type);
        const std::optional<AssetLibraryAssetType> read = assetLibraryTypeFromWireText(text);
        QCOMPARE(read.has_value(), known);
        // An unknown text gives an empty optional, so it is dereferenced for known rows only.
        // These are also checked backwards: "person" gives character, character gives "person"
        // again, and going from character to its category and back ends at character.
        if (known) {
            QCOMPARE(*read, type);
            QCOMPARE(assetLibraryTypeWireText(type), text);
            QCOMPARE(assetLibraryTypeOf(assetLibraryCategoryOf(type)), type);
        }
    }

    void labelsAndTextForms() {
        QCOMPARE(assetLibraryCategoryLabel(AssetLibraryCategory::characters), QStringLiteral("人物"));
        QCOMPARE(assetLibraryCategoryLabel(AssetLibraryCategory::scenes), QStringLiteral("场景"));
        QCOMPARE(assetLibraryCategoryLabel(AssetLibraryCategory::props), QStringLiteral("道具"));
        QCOMPARE(toString(AssetLibraryCategory::props), QStringLiteral("AssetLibraryCategory.props"));
        QCOMPARE(toString(PersonalAssetGenerationStatus::generated),
                 QStringLiteral("PersonalAssetGenerationStatus.generated"));
        // The spelling must match exactly: "cancelled" is a status, while "canceled" with one l
        // gives an empty optional rather than a failure.
        QCOMPARE(personalAssetTaskStatusFromWireText(QStringLiteral("cancelled")),
                 std::optional<PersonalAssetTaskStatus>(PersonalAssetTaskStatus::cancelled));
        QVERIFY(!personalAssetTaskStatusFromWireText(QStringLiteral("canceled")).has_value());
    }

    // Texts as sent (not trimmed); the image URL in both fields.
    void searchReplyIsRead() {
        // The cursor fields agree here: hasMore is true and nextCursorId is 40, not 0. Json::array
        // keeps the list an array whatever its items look like, where plain braces leave nlohmann
        // to deduce the type.
        const Json data{{"list", Json::array({item("person"), item("prop")})},
                        {"hasMore", true},
                        {"nextCursorId", 40},
                        {"total", 12}};
        const PersonalAssetSearchResponse response = readPersonalAssetSearchResponse(data, "personal asset search");
        QCOMPARE(response.list.size(), 2);
        QCOMPARE(response.list[0].sourceAssetId, 7);
        QCOMPARE(response.list[0].name, QStringLiteral("  Lin  "));
        QCOMPARE(response.list[0].thumbnailUrl, QStringLiteral("https://img/7.png"));
        QCOMPARE(response.list[1].kind, AssetLibraryAssetType::prop);
        QVERIFY(response.hasMore);
        QCOMPARE(response.nextCursorId, 40);
        // The total is optional in the record, so the expected value is wrapped in an optional
        // too.
        QCOMPARE(response.total, std::optional<qint64>(12));
    }

    void stateAndItsEntry() {
        const PersonalAssetState state = readPersonalAssetState(stateJson());
        QCOMPARE(state.kind, AssetLibraryAssetType::scene);
        QVERIFY(!state.imageUrl.has_value());
        QCOMPARE(state.referenceImageId, std::optional<qint64>(11));
        QCOMPARE(state.generationStatus, PersonalAssetGenerationStatus::running);
        // The state keeps a missing picture as an empty optional, but the list entry has plain
        // strings, so the conversion turns it into an empty string in both URL fields. QCOMPARE
        // treats null and empty QStrings as equal, so this does not tell the two apart.
        const PersonalAsset entry = personalAssetOf(state);
        QCOMPARE(entry.sourceRevision, 3);
        QCOMPARE(entry.imageUrl, QString());
        QCOMPARE(entry.thumbnailUrl, QString());
    }

    void malformedRepliesFail_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("message");
        // Closes the object that a row leaves open after its list. Rows that need other paging
        // values write out the whole object instead.
        const QByteArray end = R"(,"hasMore":false,"nextCursorId":0})";
        QTest::newRow("unknown kind") << QByteArray(R"({"list":[{"sourceAssetId":7,"sourceRevision":2,"kind":"x",)"
                                                    R"("name":"a","description":""}])") +
                                             end
                                      << "personal asset list item returned unsupported kind x";
        // The name and description are missing here as well, yet the message names the id, so the
        // id has to be checked before the texts. An id of 0 is refused, as ids start at 1.
        QTest::newRow("id below 1") << QByteArray(R"({"list":[{"sourceAssetId":0,"sourceRevision":2,"kind":"prop"}])") +
                                           end
                                    << "personal asset list item returned invalid id field sourceAssetId";
        // An empty description is accepted elsewhere in these tests, but null is not: the field
        // must be a string.
        QTest::newRow("description null")
            << QByteArray(R"({"list":[{"sourceAssetId":7,"sourceRevision":2,"kind":"prop","name":"a",)"
                          R"("description":null}])") +
                   end
            << "personal asset list item returned invalid string field description";
        QTest::newRow("image URL a number")
            << QByteArray(R"({"list":[{"sourceAssetId":7,"sourceRevision":2,"kind":"prop","name":"a",)"
                          R"("description":"","imageUrl":1}])") +
                   end
            << "personal asset list item returned invalid imageUrl";
        // The message speaks of the list, not of a list item, because the element is refused
        // before any of its fields can be read.
        QTest::newRow("item not an object")
            << QByteArray(R"({"list":[1])") + end << "personal asset list returned a non-object item";
        QTest::newRow("list not an array")
            << QByteArray(R"({"list":{})") + end << "personal asset search returned invalid list field list";
        QTest::newRow("negative total") << QByteArray(R"({"list":[],"hasMore":false,"nextCursorId":0,"total":-1})")
                                        << "personal asset search returned invalid field total";
        // The flag and the cursor must agree. True with cursor 0 and false with cursor 9 are both
        // refused, with the same message.
        QTest::newRow("more without a cursor") << QByteArray(R"({"list":[],"hasMore":true,"nextCursorId":0})")
                                               << "personal asset search returned inconsistent cursor metadata";
        QTest::newRow("a cursor without more") << QByteArray(R"({"list":[],"hasMore":false,"nextCursorId":9})")
                                               << "personal asset search returned inconsistent cursor metadata";
        // The number 1 does not count as true. The failure names the flag's type and not the
        // cursor, so the type is checked before the two are compared.
        QTest::newRow("hasMore not a boolean") << QByteArray(R"({"list":[],"hasMore":1,"nextCursorId":9})")
                                               << "personal asset search returned invalid field hasMore";
    }

    void malformedRepliesFail() {
        QFETCH(QByteArray, data);
        QFETCH(QString, message);
        // Parsed outside the helper, so a typing mistake in a row surfaces as a JSON parse
        // exception and not as a reader's message.
        const Json parsed = Json::parse(data.toStdString());
        // The text passed in starts the messages about the reply itself, while those about items
        // start with the reader's own wording.
        QCOMPARE(failureOf([&] { readPersonalAssetSearchResponse(parsed, "personal asset search"); }), message);
    }

    // Every field from its own key; a reply with several bad fields names the first of the ids, then the counts,
    // then the texts, then the flag.
    void quoteReply_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("message");
        // Each row spoils the named field, and the test spoils a second one. Quantity is read as
        // an id, so 0 is too low and it is reported ahead of the hash, although the hash comes
        // earlier in the reply.
        QTest::newRow("a bad id before a bad text")
            << "quoteHash" << QByteArray("5") << "personal asset image quote returned invalid id field quantity";
        QTest::newRow("a bad id before a bad count") << "referenceImageVersion" << QByteArray("-1")
                                                     << "personal asset image quote returned invalid id field quantity";
        QTest::newRow("a bad count before a bad text")
            << "slotCode" << QByteArray("null") << "personal asset image quote returned invalid field totalCredits";
    }

    void quoteReply() {
        QFETCH(QString, field);
        QFETCH(QByteArray, value);
        QFETCH(QString, message);
        // The numbers all differ, and so do the texts, so a reader that mixed up two keys of the
        // same type would fail the comparison below.
        const Json quote{{"quoteId", 31},       {"quoteHash", "h"},           {"sourceAssetId", 7},
                         {"sourceRevision", 4}, {"referenceImageVersion", 2}, {"slotCode", "main"},
                         {"imageModelId", 301}, {"modelVersion", "v3"},       {"taskCode", "t"},
                         {"quantity", 1},       {"unitPoints", 12},           {"totalCredits", 24},
                         {"expiresAt", 900},    {"canSubmit", true}};
        const PersonalAssetImageQuote read = readPersonalAssetImageQuote(quote);
        // The expected values are positional and follow the order of the keys above. The extra
        // parentheses keep the commas inside the braces from splitting the macro's argument.
        QVERIFY(read == (PersonalAssetImageQuote{31, QStringLiteral("h"), 7, 4, 2, QStringLiteral("main"), 301,
                                                 QStringLiteral("v3"), QStringLiteral("t"), 1, 12, 24, 900, true}));

        // Works on a copy, so the valid quote stays as it was.
        Json bad = quote;
        bad[field.toStdString()] = Json::parse(value.toStdString());
        // The second bad field: a quantity of 0 for the first two rows, a negative total for the last.
        if (field == QLatin1String("slotCode"))
            bad["totalCredits"] = -1;
        else
            bad["quantity"] = 0;
        QCOMPARE(failureOf([&] { readPersonalAssetImageQuote(bad); }), message);
    }

    // The other records, each with one field it refuses.
    void otherRecords() {
        // Each pair inside capabilities starts with a string, so nlohmann builds an object from
        // the nested braces and not an array of arrays.
        const Json option{{"imageModelId", 5},     {"name", "m"},
                          {"providerId", nullptr}, {"modelVersion", "v"},
                          {"taskCode", "t"},       {"capabilities", {{"textToImage", true}, {"referenceImage", false}}},
                          {"enabled", true},       {"priority", -3}};
        // A null under options makes the reader take the entries from list instead. A value of
        // another type, such as the 1 below, is refused without that fallback.
        const QList<PersonalAssetImageModelOption> options =
            readPersonalAssetImageModelOptions(Json{{"options", nullptr}, {"list", Json::array({option})}});
        QCOMPARE(options.size(), 1);
        // Priority may be negative but must be a whole number: -3 is read, and 1.5 is refused
        // further down.
        QCOMPARE(options.at(0).priority, -3);
        QVERIFY(!options.at(0).providerId.has_value());
        QCOMPARE(failureOf([] {
                     readPersonalAssetImageModelOptions(Json{{"options", 1}});
                 }),
                 QStringLiteral("personal asset image model options returned invalid options"));
        Json noCapabilities = option;
        noCapabilities.erase("capabilities");
        QCOMPARE(failureOf([&] {
                     readPersonalAssetImageModelOptions(Json{{"options", Json::array({noCapabilities})}});
                 }),
                 QStringLiteral("personal asset image model options returned invalid capabilities"));
        Json realPriority = option;
        realPriority["priority"] = 1.5;
        QCOMPARE(failureOf([&] {
                     readPersonalAssetImageModelOptions(Json{{"options", Json::array({realPriority})}});
                 }),
                 QStringLiteral("personal asset image model options returned invalid integer field priority"));

        const Json task{{"taskId", 9},         {"sourceAssetId", 7},  {"taskStatus", "queued"},
                        {"quotedCredits", 12}, {"frozenCredits", 12}, {"creditStatus", "frozen"}};
        QCOMPARE(readPersonalAssetImageTask(task).taskStatus, PersonalAssetTaskStatus::queued);
        Json badStatus = task;
        badStatus["taskStatus"] = "done";
        // The message starts with general wording for a personal asset response and does not name
        // the image task.
        QCOMPARE(failureOf([&] { readPersonalAssetImageTask(badStatus); }),
                 QStringLiteral("personal asset response returned unsupported taskStatus done"));

        const Json progress{{"taskId", 9},
                            {"taskStatus", "success"},
                            {"stage", "completed"},
                            {"newImageUrl", "https://img/n.png"},
                            {"newSourceRevision", 4}};
        QCOMPARE(readPersonalAssetImageTaskProgress(progress).newSourceRevision, std::optional<qint64>(4));
        Json badRevision = progress;
        // Optional does not mean unchecked: a revision that is present must still be a valid id,
        // so 0 fails where 4 was read.
        badRevision["newSourceRevision"] = 0;
        QCOMPARE(
            failureOf([&] { readPersonalAssetImageTaskProgress(badRevision); }),
            QStringLiteral("personal asset image task reload returned invalid optional id field newSourceRevision"));

        QCOMPARE(failureOf([] {
                     readPersonalAssetDeleteImpact(Json{{"sourceAssetId", 7}, {"projectCount", -1}});
                 }),
                 QStringLiteral("personal asset delete impact returned invalid field projectCount"));
        // Compares the id in the reply with the one that was asked for, here 8 against 7, so a
        // well-formed reply about another asset is refused too.
        QCOMPARE(failureOf([] {
                     checkPersonalAssetIdentity(Json{{"sourceAssetId", 8}}, 7, "personal asset state");
                 }),
                 QStringLiteral("personal asset state returned sourceAssetId 8 for requested asset 7"));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below, after the
// class definition, or the members that Q_OBJECT declares would stay undefined.
MZ_TEST(PersonalAssetReadersTest)
#include "PersonalAssetReadersTest.moc"
