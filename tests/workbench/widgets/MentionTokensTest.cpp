/*
 * Follows a mention from a loose map to a token, from there to a segment, and into a prompt
 * document. readMentionTokens leaves out entries that break its rules instead of throwing, so bad
 * input shows up as an empty result. mentionForToken turns a token into a segment, and
 * detectTextMentions does so for every "@name" it finds in plain text, numbering the hits. The
 * document's constructor is the strict end of the path: it throws ArgumentError for segments with
 * blank or repeated ids or an unusable asset identity.
 */
#include "support/TestSupport.h"

#include "MentionTestSupport.h"
#include "core/result/Exceptions.h"

using namespace mz;
using namespace mz::test;

class MentionTokensTest : public QObject {
    Q_OBJECT

private slots:
    // The ids are QVariant columns because the type held inside matters, not just the number. An
    // empty key means that the entry must be dropped.
    void refKeys_data() {
        QTest::addColumn<QVariant>("assetId");
        QTest::addColumn<QVariant>("sourceAssetId");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("script") << QVariant(7) << QVariant() << "scriptCopy:7"
                                << "script_copy_asset:7:";
        QTest::newRow("personal") << QVariant() << QVariant(9) << "personalLibrary:9"
                                  << "personal::9";
        // A number from QML can arrive as a double. 3.0 is taken and written as 3, without a
        // fraction, while 2.5 further down is refused rather than rounded.
        QTest::newRow("whole double from QML") << QVariant(3.0) << QVariant() << "scriptCopy:3"
                                               << "script_copy_asset:3:";
        // A token names one asset, in one of two places. With two valid ids the entry is ambiguous
        // and is dropped, with no preference for either.
        QTest::newRow("both ids") << QVariant(1) << QVariant(2) << ""
                                  << "";
        QTest::newRow("neither") << QVariant() << QVariant() << ""
                                 << "";
        QTest::newRow("zero asset id") << QVariant(0) << QVariant() << ""
                                       << "";
        // Zero counts as no id at all, so this is not the "both ids" case and the personal id
        // stands alone.
        QTest::newRow("zero asset id beside a personal id") << QVariant(0) << QVariant(5) << "personalLibrary:5"
                                                            << "personal::5";
        // Text is not converted, even when it reads as a number.
        QTest::newRow("text id") << QVariant("7") << QVariant() << ""
                                 << "";
        QTest::newRow("fraction") << QVariant(2.5) << QVariant() << ""
                                  << "";
    }

    void refKeys() {
        QFETCH(QVariant, assetId);
        QFETCH(QVariant, sourceAssetId);
        QFETCH(QString, key);
        QFETCH(QString, canonical);
        QVariantMap map{{"kind", "person"}, {"nameSnapshot", "林"}};
        // An invalid variant stands for a key that is missing from the map, which differs from a
        // key holding a null value.
        if (assetId.isValid())
            map.insert("assetId", assetId);
        if (sourceAssetId.isValid())
            map.insert("sourceAssetId", sourceAssetId);
        const MentionTokenMap tokens = readMentionTokens({map});
        if (key.isEmpty()) {
            QVERIFY(tokens.isEmpty());
            return;
        }
        QCOMPARE(tokens.tokens().size(), 1);
        QCOMPARE(tokens.tokens().first().refKey(), key);
        QCOMPARE(tokens.tokens().first().canonicalRefKey, canonical);
    }

    void readingRules_data() {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("imageUrl");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("name fallback") << QVariantMap{{"assetId", 4}, {"name", "阿宁"}} << true << "阿宁"
                                       << "person"
                                       << ""
                                       << "script_copy_asset:4:";
        // The presence of nameSnapshot decides, not its content: "name" is read when the key is
        // missing, as in the row above, but not when it is empty. That leaves no name, and the
        // entry is dropped.
        QTest::newRow("empty nameSnapshot beats name")
            << QVariantMap{{"assetId", 4}, {"nameSnapshot", ""}, {"name", "阿宁"}} << false << ""
            << ""
            << ""
            << "";
        // The number 12 is not turned into the name "12".
        QTest::newRow("name not text") << QVariantMap{{"assetId", 4}, {"nameSnapshot", 12}} << false << ""
                                       << ""
                                       << ""
                                       << "";
        // The token keeps a kind it does not know; the choice of an asset type is left to
        // mentionForToken.
        QTest::newRow("kind kept as given")
            << QVariantMap{{"sourceAssetId", 8}, {"nameSnapshot", "古堡"}, {"kind", "castle"}} << true << "古堡"
            << "castle"
            << ""
            << "personal::8";
        QTest::newRow("image trimmed") << QVariantMap{{"assetId", 4},
                                                      {"nameSnapshot", "灯"},
                                                      {"kind", "prop"},
                                                      {"imageUrl", "  http://x/a.png "}}
                                       << true << "灯"
                                       << "prop"
                                       << "http://x/a.png"
                                       << "script_copy_asset:4:";
        // An image of spaces trims to nothing and just leaves the token without one; it is no
        // reason to drop the entry.
        QTest::newRow("blank image") << QVariantMap{{"assetId", 4}, {"nameSnapshot", "灯"}, {"imageUrl", "   "}} << true
                                     << "灯"
                                     << "person"
                                     << ""
                                     << "script_copy_asset:4:";
        // A key that comes with the entry wins over the derived "script_copy_asset:4:".
        QTest::newRow("own canonical key")
            << QVariantMap{{"assetId", 4}, {"nameSnapshot", "灯"}, {"canonicalRefKey", "script_copy_asset:4:v2"}}
            << true << "灯"
            << "person"
            << ""
            << "script_copy_asset:4:v2";
    }

    void readingRules() {
        QFETCH(QVariantMap, map);
        QFETCH(bool, kept);
        const MentionTokenMap tokens = readMentionTokens({map});
        QCOMPARE(!tokens.isEmpty(), kept);
        // A dropped entry has no token to look at, and its remaining columns are fillers.
        if (!kept)
            return;
        const MentionToken& token = tokens.tokens().first();
        QTEST(token.nameSnapshot, "name");
        QTEST(token.kind, "kind");
        QTEST(token.imageUrl, "imageUrl");
        QTEST(token.canonicalRefKey, "canonical");
    }

    void laterEntryReplacesKeepingPosition() {
        // The first and third maps name the same asset. The third overwrites the token in place,
        // so the order stays 1, 2 and the new name appears at index 0.
        const MentionTokenMap tokens =
            readMentionTokens({scriptTokenMap(1, "甲"), personalTokenMap(2, "乙"), scriptTokenMap(1, "甲二")});
        QCOMPARE(tokens.tokens().size(), 2);
        QCOMPARE(tokens.tokens()[0].nameSnapshot, QString("甲二"));
        QCOMPARE(tokens.tokens()[1].nameSnapshot, QString("乙"));
    }

    void toJsonLeavesTheImageOut() {
        QVariantMap map = personalTokenMap(9, "宁");
        map.insert("imageUrl", "http://x/9.png");
        const MentionToken token = readMentionTokens({map}).tokens().first();
        const QVariantMap json = token.toJson();
        QVERIFY(!json.contains("imageUrl"));
        // The id that is not set is left out, not written as zero or null.
        QVERIFY(!json.contains("assetId"));
        QCOMPARE(json.value("sourceAssetId").toLongLong(), 9);
        QCOMPARE(json.value("kind").toString(), QString("person"));
        QCOMPARE(json.value("nameSnapshot").toString(), QString("宁"));
        // The input had no such key; the one derived while reading is written out.
        QCOMPARE(json.value("canonicalRefKey").toString(), QString("personal::9"));
    }

    void mentionOfToken_data() {
        QTest::addColumn<QVariantMap>("map");
        // An empty string and 0 stand for an unset id in these two columns. The script id is text
        // here, although the token holds it as a number.
        QTest::addColumn<QString>("scriptAssetId");
        QTest::addColumn<qint64>("sourceAssetId");
        QTest::addColumn<WorkbenchAssetKind>("type");
        QTest::addColumn<MentionOrigin>("origin");
        // The origin follows from which id is set: a script asset counts as systemGenerated, a
        // personal one as userInserted.
        QTest::newRow("script person") << scriptTokenMap(12, "林") << "12" << qint64(0) << WorkbenchAssetKind::character
                                       << MentionOrigin::systemGenerated;
        QTest::newRow("personal scene") << personalTokenMap(5, "古堡", "scene") << "" << qint64(5)
                                        << WorkbenchAssetKind::scene << MentionOrigin::userInserted;
        QTest::newRow("personal prop") << personalTokenMap(6, "灯", "prop") << "" << qint64(6)
                                       << WorkbenchAssetKind::prop << MentionOrigin::userInserted;
        // Any kind has to end in some asset type, and "castle" falls back to character, though the
        // token itself keeps the word.
        QTest::newRow("unknown kind is a character") << personalTokenMap(6, "灯", "castle") << "" << qint64(6)
                                                     << WorkbenchAssetKind::character << MentionOrigin::userInserted;
    }

    void mentionOfToken() {
        QFETCH(QVariantMap, map);
        QFETCH(QString, scriptAssetId);
        QFETCH(qint64, sourceAssetId);
        const MentionSegment mention = mentionForToken(readMentionTokens({map}).tokens().first(), "shared:x:0");
        // value_or turns an unset id into the filler of its column, so this also proves that the
        // other id was not set.
        QCOMPARE(mention.scriptAssetId.value_or(QString()), scriptAssetId);
        QCOMPARE(mention.sourceAssetId.value_or(0), sourceAssetId);
        QFETCH(WorkbenchAssetKind, type);
        QFETCH(MentionOrigin, origin);
        QCOMPARE(toString(mention.assetType), toString(type));
        QCOMPARE(toString(mention.origin), toString(origin));
        QVERIFY(mention.useAsReferenceImage);
        // The same asset must give the same key whether it is asked for through the segment or
        // through the token.
        QCOMPARE(mentionRefKeyOfSegment(mention), readMentionTokens({map}).tokens().first().refKey());
    }

    void detect_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("maps");
        QTest::addColumn<QString>("segments");
        QTest::addColumn<QStringList>("ids");
        // No segments at all: a single empty text segment would be described as "t:".
        QTest::newRow("empty text") << "" << QVariantList{scriptTokenMap(1, "Ann")} << "" << QStringList{};
        QTest::newRow("no tokens") << "hi @Ann" << QVariantList{} << "t:hi @Ann" << QStringList{};
        QTest::newRow("no hit") << "hello" << QVariantList{scriptTokenMap(1, "Ann")} << "t:hello" << QStringList{};
        // Both names match at the second "@". Taking the shorter one would leave "m:Ann" followed
        // by a stray "a".
        QTest::newRow("longer name wins at the same start")
            << "@Ann and @Anna" << QVariantList{scriptTokenMap(1, "Ann"), scriptTokenMap(2, "Anna")}
            << "m:Ann|t: and |m:Anna" << QStringList{"shared:scriptCopy:1:0", "shared:scriptCopy:2:1"};
        // The number at the end of an id counts hits over the whole text, not per asset. It keeps
        // the ids of a repeated asset apart, which matters because the document rejects
        // duplicates.
        QTest::newRow("same asset twice") << "@林和@林" << QVariantList{personalTokenMap(3, "林")} << "m:林|t:和|m:林"
                                          << QStringList{"shared:personalLibrary:3:0", "shared:personalLibrary:3:1"};
        // The name ends where its characters end; no space or punctuation has to follow it.
        QTest::newRow("text around") << "一个@林走了" << QVariantList{personalTokenMap(3, "林")} << "t:一个|m:林|t:走了"
                                     << QStringList{"shared:personalLibrary:3:0"};
        QTest::newRow("case sensitive") << "@ann" << QVariantList{scriptTokenMap(1, "Ann")} << "t:@ann"
                                        << QStringList{};
    }

    void detect() {
        QFETCH(QString, text);
        QFETCH(QVariantList, maps);
        QFETCH(QString, segments);
        QFETCH(QStringList, ids);
        const StoryboardPromptDocument document = detectTextMentions(text, readMentionTokens(maps));
        QCOMPARE(describe(document), segments);
        QStringList found;
        for (const MentionSegment& mention : document.mentions())
            found.append(mention.mentionId);
        QCOMPARE(found, ids);
        // Splitting must lose nothing: the segments put together again give the input text, "@"
        // signs included.
        QCOMPARE(composeFinalPrompt(document), text);
    }

    void documentValidation_data() {
        QTest::addColumn<QList<PromptSegment>>("segments");
        QTest::addColumn<QString>("message");
        MentionSegment blank = scriptMention(" ", 1, "a");
        MentionSegment both = scriptMention("b", 1, "a");
        // scriptMention has already set the script id, so this adds a second identity.
        both.sourceAssetId = 2;
        MentionSegment blankScript = scriptMention("c", 1, "a");
        // A blank id still counts as set, so it passes the check for exactly one identity and
        // reaches the check on its content.
        blankScript.scriptAssetId = "  ";
        MentionSegment zeroSource = scriptMention("d", 1, "a");
        // The script id has to go first, or the segment would hold two identities and not test the
        // zero.
        zeroSource.scriptAssetId.reset();
        zeroSource.sourceAssetId = 0;
        QTest::newRow("blank id") << QList<PromptSegment>{blank} << "mentionId must not be blank";
        QTest::newRow("two identities") << QList<PromptSegment>{both}
                                        << "mention must contain exactly one asset identity";
        QTest::newRow("blank script id") << QList<PromptSegment>{blankScript} << "scriptAssetId must not be blank";
        QTest::newRow("zero source id") << QList<PromptSegment>{zeroSource} << "sourceAssetId must be positive";
        // The ids alone collide; different assets and names do not make up for it.
        QTest::newRow("duplicate") << QList<PromptSegment>{scriptMention("a", 1, "x"), scriptMention("a", 2, "y")}
                                   << "Duplicate prompt mentionId: a";
        // "a" and " a" are compared as they are, without trimming. The empty message means that
        // the document must be accepted.
        QTest::newRow("untrimmed ids differ")
            << QList<PromptSegment>{scriptMention("a", 1, "x"), scriptMention(" a", 2, "y")} << "";
    }

    void documentValidation() {
        QFETCH(QList<PromptSegment>, segments);
        QFETCH(QString, message);
        try {
            const StoryboardPromptDocument document(segments);
            // Reached when the constructor did not throw, which is right only for a row without a
            // message. In the opposite case, an unexpected error fails below against the empty
            // message.
            QVERIFY2(message.isEmpty(), "accepted");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.message(), message);
            QCOMPARE(error.name(), QString("segments"));
        }
    }
};

MZ_TEST(MentionTokensTest)
#include "MentionTokensTest.moc"
