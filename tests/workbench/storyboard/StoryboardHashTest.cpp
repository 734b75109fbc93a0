// The bytes the storyboard hashes are taken over, and their SHA-256 digests. Every expected digest was computed
// outside the program (sha256sum over the quoted bytes).
#include "support/TestSupport.h"

#include "StoryboardFixtures.h"

#include "features/workbench/storyboard/data/WorkbenchV2StoryboardReader.h"
#include "features/workbench/storyboard/model/CompactJsonWriter.h"
#include "features/workbench/storyboard/model/StoryboardVideoRequest.h"

#include <QCryptographicHash>

using namespace mz;
using namespace mz::test;

namespace {

StoryboardVideoDraft draftOf(const QString& prompt) {
    StoryboardVideoDraft draft;
    draft.finalPrompt = prompt;
    return draft;
}

} // namespace

class StoryboardHashTest : public QObject {
    Q_OBJECT

private slots:
    void theLocalReferenceHashIsTheDigestOfItsList() {
        WorkbenchV2Asset twelve;
        twelve.id = QStringLiteral("12");
        twelve.mainImageId = 40;
        WorkbenchV2Asset seven;
        seven.id = QStringLiteral("7");
        // [{"assetId":12,"mainImageId":40},{"assetId":7,"mainImageId":null}]
        QCOMPARE(localReferenceHash({QStringLiteral("12"), QStringLiteral("7")}, {seven, twelve}),
                 QStringLiteral("3db0d783b1617092697bb8546344bb7969ae0d166c0b1bbea513f629e0631a45"));
    }

    // A list's storyboard of many mentions: its keys distinct and sorted as text, integer text written as a number
    // (but looked up as given), text keys escaped, a repeated asset id taken from its first asset, an image id below
    // 1 and an unknown asset as null. The bytes are six SHA-256 blocks.
    void aListedStoryboardHashesItsLinkedAssets() {
        Json reply = json(R"({"list": [{"storyboardId": 5, "resolvedReferenceImagesHash": "short",
            "promptSegments": [
                {"type": "mention", "kind": "scene", "assetId": 7, "text": "@街"},
                {"type": "text", "text": " "},
                {"type": "mention", "kind": "person", "assetId": "镜头", "text": "@镜头"},
                {"type": "mention", "kind": "person", "assetId": 12, "text": "@Lin"},
                {"type": "mention", "kind": "prop", "assetId": "  x-1 ", "text": "@x"},
                {"type": "mention", "kind": "prop", "assetId": " 12 ", "text": "@Lin"},
                {"type": "mention", "kind": "prop", "assetId": "007", "text": "@seven"},
                {"type": "mention", "kind": "prop", "assetId": 99, "text": "@gone"},
                {"type": "mention", "kind": "prop", "assetId": "quoted", "text": "@q"},
                {"type": "mention", "kind": "prop", "assetId": 3, "text": "@p"},
                {"type": "mention", "kind": "prop", "assetId": 250, "text": "@big"},
                {"type": "mention", "kind": "scene", "assetId": 7, "text": "@街"}]}],
            "assets": {"a": {"assetId": 12, "kind": "person", "image": {"imageId": 40}},
                       "b": {"assetId": 7, "kind": "scene"},
                       "c": {"assetId": 3, "kind": "prop", "image": {"imageId": 0}},
                       "d": {"assetId": 12, "kind": "person", "image": {"imageId": 99}},
                       "e": {"assetId": 250, "kind": "prop", "image": {"imageId": 9000000000}}}})");
        reply["list"][0]["promptSegments"][8]["assetId"] = "a\"b";
        const WorkbenchV2StoryboardList list = readStoryboardList(reply, 9);
        QCOMPARE(list.storyboards.size(), 1);
        const WorkbenchV2Storyboard& storyboard = list.storyboards.first();
        QCOMPARE(storyboard.linkedAssetKeys, (QStringList{"7", "镜头", "12", "x-1", "007", "99", "a\"b", "3", "250"}));
        // [{"assetId":7,"mainImageId":null},{"assetId":12,"mainImageId":40},
        //  {"assetId":250,"mainImageId":9000000000},{"assetId":3,"mainImageId":null},
        //  {"assetId":7,"mainImageId":null},{"assetId":99,"mainImageId":null},{"assetId":"a\"b","mainImageId":null},
        //  {"assetId":"x-1","mainImageId":null},{"assetId":"镜头","mainImageId":null}]
        const QString expected = QStringLiteral("aefa0399769e4cd2df1acd8f772a7ed7afda7e97515c347b0746cd7a5b4d4115");
        QCOMPARE(storyboard.resolvedReferenceImagesHash, expected);
        QCOMPARE(localReferenceHash(storyboard.linkedAssetKeys, list.assets), expected);
    }

    void draftHashes_data() {
        QTest::addColumn<StoryboardVideoDraft>("draft");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sha256");
        QTest::newRow("plain") << draftOf(QStringLiteral("a"))
                               << QByteArray(R"({"finalPrompt":"a","useAutoPrompt":false,"promptAssetRefs":[]})")
                               << "48c0ba98971346b2fd2f95212a08026739fea1d6e1c195ce73b873370990d8d2";
        // U+0001 as \u0001, a tab as \t.
        QTest::newRow("control characters")
            << draftOf(QStringLiteral("a") + QChar(0x0001) + QStringLiteral("b\tc"))
            << QByteArray(R"({"finalPrompt":"a\u0001b\tc","useAutoPrompt":false,"promptAssetRefs":[]})")
            << "a5dadca98d4a482ed4f74563694034f0c2e6cd74351bbad392359ac008ef7832";
        // A text of nothing but escapes: each character takes six bytes.
        QTest::newRow("escapes only") << draftOf(QString(40, QChar(0x001F)))
                                      << (QByteArray(R"({"finalPrompt":")") + QByteArray(R"(\u001f)").repeated(40) +
                                          QByteArray(R"(","useAutoPrompt":false,"promptAssetRefs":[]})"))
                                      << "c4dde9ccdd11905f824d70ce4fd111305ff53cfa1c16bbee1093dc6fd8953365";
        // An unpaired high surrogate has no UTF-8 form: it is written as its escape.
        QTest::newRow("lone surrogate")
            << draftOf(QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y"))
            << QByteArray(R"({"finalPrompt":"x\ud800y","useAutoPrompt":false,"promptAssetRefs":[]})")
            << "caf3cf5fb8724fa121ba7390bd834d94efa70284b0b7247cb41baba4ed577402";
        StoryboardVideoDraft full = draftOf(QStringLiteral("画面\"\\/"));
        full.videoModelId = 3;
        full.videoDuration = 5;
        full.promptAssetRefs = {{QStringLiteral("personal::5"), true}};
        // Non-ASCII text as its UTF-8 bytes; quotation mark and reverse solidus escaped, solidus as itself.
        QTest::newRow("settings and refs")
            << full
            << QByteArray(
                   "{\"finalPrompt\":\"画面\\\"\\\\/\",\"useAutoPrompt\":false,\"videoModelId\":3,\"videoDuration\":5,"
                   R"("promptAssetRefs":[{"canonicalRefKey":"personal::5","useAsReferenceImage":true}]})")
            << "77a0ace932b4c6682cb6eaf4768e6b5e8bc7a193024709c4a3a1c776cdb262fd";
    }
    void draftHashes() {
        QFETCH(StoryboardVideoDraft, draft);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sha256);
        QCOMPARE(storyboardDraftHashBytes(draft), bytes);
        QCOMPARE(storyboardDraftHash(draft), sha256);
    }

    void referenceSetHashes() {
        // The empty set hashes the two bytes "[]".
        QCOMPARE(referenceSetHashBytes({}), QByteArray("[]"));
        QCOMPARE(resolvedReferenceImagesHashOf({}),
                 QStringLiteral("4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945"));
        PromptReferenceSet set{{QStringLiteral("personal::5"), true, {}},
                               {QStringLiteral("script_copy_asset:9:"), false, {}}};
        QCOMPARE(resolvedReferenceImagesHashOf(set),
                 QStringLiteral("9363a99111ba86dcfbfeb538f6334440a5308ce23ecd6f894a84d81514784f56"));
    }

    // Where the ordered JSON can carry a text, the writer's bytes are its compact output.
    void theWriterAgreesWithTheOrderedJson_data() {
        QTest::addColumn<QString>("text");
        QString controls;
        for (char16_t c = 0; c < 0x20; ++c)
            controls += QChar(c);
        QTest::newRow("every control character") << controls;
        QTest::newRow("escapes") << QStringLiteral("\"\\/\x7f");
        QTest::newRow("astral") << QStringLiteral("镜头😀");
    }
    void theWriterAgreesWithTheOrderedJson() {
        QFETCH(QString, text);
        StoryboardVideoDraft draft = draftOf(text);
        draft.videoDuration = maxVideoDurationSeconds;
        draft.promptAssetRefs = {{text, false}};
        QCOMPARE(utf8(storyboardDraftHashBytes(draft)), QString::fromStdString(draft.toJson().dump()));
    }

    // Every length up to a few blocks, across the padding's one- and two-block tails, digests as Qt's SHA-256 does.
    void theDigestIsSha256OfEveryLength() {
        QByteArray bytes;
        for (int length = 0; length <= 300; ++length) {
            QCOMPARE(sha256Hex(bytes),
                     QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
            bytes.append(char(length * 37 + 11));
        }
    }

    void theWriterNestsAndSeparates() {
        CompactJsonWriter json;
        json.beginObject().key(u"a").beginArray().integer(-1).null().beginObject().endObject().beginArray().endArray();
        json.boolean(true).endArray().key(u"b").string(u"").endObject();
        QCOMPARE(json.bytes(), QByteArray(R"({"a":[-1,null,{},[],true],"b":""})"));
    }
};

MZ_TEST(StoryboardHashTest)
#include "StoryboardHashTest.moc"
