/*
 * Checks how service replies about assets are read: good JSON must give the expected record, bad
 * JSON must throw InvalidResponseFailure with an exact message. A JSON value built in the test
 * goes into a reader, and either the returned record is compared or failureOf turns the exception
 * into its text. The batch test is driven by rows that overwrite keys of one good reply, while the
 * deletion and ticket tests build their variants inline. The last table maps download failure
 * codes to Chinese texts.
 */
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "features/workbench/core/model/AssetRequestRecords.h"

#include <nlohmann/json.hpp>

using namespace mz;
using Json = nlohmann::ordered_json;

namespace {

// Only InvalidResponseFailure is caught, so another exception type escapes to the running test.
// When nothing is thrown the marker "(read)" comes back; it equals no expected message, so a
// reader that wrongly accepts its input shows up as a text mismatch.
template <class Read> QString failureOf(Read read) {
    try {
        read();
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    }
    return QStringLiteral("(read)");
}

// The good reply the rows start from. Its values are repeated in the success branch of
// batchReplies, so a change here must be made there too.
Json batchReply() {
    return Json{{"parentTaskId", 10},
                {"parentTaskStatus", "queued"},
                {"batchAssetCount", 2},
                {"childTasks", Json::array({Json{{"taskId", 11}}, Json{{"taskId", 12}}})}};
}

} // namespace

class AssetRequestRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // An empty message marks a row that must read; otherwise the message is compared in full,
    // including the place of the failing child.
    void batchReplies_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("message");
        QTest::newRow("children kept") << QString() << QString();
        QTest::newRow("child task 0") << QStringLiteral(R"({"childTasks": [{"taskId": 0}]})")
                                      << QStringLiteral(
                                             "batch child[0] returned invalid positive integer field taskId");
        // Child 0 is valid here, so the message must carry the index of the failing child, 1. It
        // also shows that the text "4" does not pass for the integer 4.
        QTest::newRow("second child malformed")
            << QStringLiteral(R"({"childTasks": [{"taskId": 3}, {"taskId": "4"}]})")
            << QStringLiteral("batch child[1] returned invalid positive integer field taskId");
        QTest::newRow("child not an object") << QStringLiteral(R"({"childTasks": [5]})")
                                             << QStringLiteral("batch child[0] returned invalid object field child");
        QTest::newRow("no assets") << QStringLiteral(R"({"batchAssetCount": 0})")
                                   << QStringLiteral("batch main image generation returned invalid positive integer "
                                                     "field batchAssetCount");
        QTest::newRow("no child list") << QStringLiteral(R"({"childTasks": {}})")
                                       << QStringLiteral("batch main image generation returned invalid list field "
                                                         "childTasks");
    }
    void batchReplies() {
        QFETCH(QString, patch);
        QFETCH(QString, message);
        Json data = batchReply();
        if (!patch.isEmpty()) {
            const Json change = Json::parse(patch.toStdString());
            // Assignment replaces a whole top-level value and merges nothing: the patch
            // {"childTasks": [{"taskId": 0}]} leaves one child, not the two of the good reply.
            for (const auto& [key, value] : change.items())
                data[key] = value;
        }
        if (message.isEmpty()) {
            const auto reply = readBatchMainImageGenerationReply(data);
            QCOMPARE(reply.childTaskIds, (QList<qint64>{11, 12}));
            QCOMPARE(reply.parentTaskId, 10);
            QCOMPARE(reply.batchAssetCount, 2);
        } else {
            QCOMPARE(failureOf([&] { readBatchMainImageGenerationReply(data); }), message);
        }
    }

    // Absent counts default; a null asset is no asset; null is no boolean.
    void deletionReplies() {
        const auto bare = readAssetDeletionReply(Json{{"scriptVersion", 4}});
        QCOMPARE(bare, (AssetDeletionReply{4, 0, false, std::nullopt, std::nullopt, false, std::nullopt}));
        const auto nullAsset = readAssetDeletionReply(Json{{"scriptVersion", 4}, {"asset", nullptr}});
        QVERIFY(!nullAsset.assetId);
        const auto full =
            readAssetDeletionReply(Json{{"scriptVersion", 5},
                                        {"affectedShotCount", 2},
                                        {"imageCleared", true},
                                        {"asset", {{"assetId", 9}, {"assetVersion", 3}, {"voiceId", nullptr}}}});
        // The sixth value tells a voiceId that was sent as null from one that was not sent: it is
        // true here and false in the bare reply, while the last value, the voice id itself, is
        // empty in both.
        QCOMPARE(full, (AssetDeletionReply{5, 2, true, 9, 3, true, std::nullopt}));
        QCOMPARE(failureOf([] {
                     readAssetDeletionReply(Json{{"scriptVersion", 4}, {"imageCleared", nullptr}});
                 }),
                 QStringLiteral("script copy asset deletion returned invalid boolean field imageCleared"));
        QCOMPARE(failureOf([] {
                     readAssetDeletionReply(Json{{"scriptVersion", 4}, {"asset", 3}});
                 }),
                 QStringLiteral("script copy asset deletion returned invalid object field asset"));
        // Null is accepted for voiceId, but 0 is not: a value that is present must be a positive
        // integer.
        QCOMPARE(failureOf([] {
                     readAssetDeletionReply(
                         Json{{"scriptVersion", 4}, {"asset", {{"assetId", 1}, {"assetVersion", 1}, {"voiceId", 0}}}});
                 }),
                 QStringLiteral("script copy asset deletion returned invalid optional positive integer field voiceId"));
    }

    void downloadTickets() {
        // The ticket compared below holds the image id, file name and token. The status and expiry
        // are checked while reading but are not among those three values.
        const Json ready{
            {"imageId", 3}, {"fileName", "a.png"}, {"downloadToken", "t1"}, {"status", "ready"}, {"expiresAt", 100}};
        QCOMPARE(readAssetImageDownloadTicket(ready),
                 (AssetImageDownloadTicket{3, QStringLiteral("a.png"), QStringLiteral("t1")}));
        Json pending = ready;
        pending["status"] = "pending";
        QCOMPARE(failureOf([&] { readAssetImageDownloadTicket(pending); }),
                 QStringLiteral("asset image download request returned unsupported state"));
        // Starts again from the ready reply, not from the pending one, so that the expiry is the
        // sole thing wrong with it.
        Json noExpiry = ready;
        noExpiry["expiresAt"] = 0;
        QCOMPARE(failureOf([&] { readAssetImageDownloadTicket(noExpiry); }),
                 QStringLiteral("asset image download request returned invalid positive integer field expiresAt"));
    }

    void downloadCodesHaveTheirTexts_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("rate") << QStringLiteral("download_rate_limited")
                              << QStringLiteral("图片下载过于频繁，请稍后再试");
        QTest::newRow("token") << QStringLiteral("download_token_invalid")
                               << QStringLiteral("下载凭证已失效，请重新下载");
        QTest::newRow("asset") << QStringLiteral("asset_not_found") << QStringLiteral("图片不存在或暂不可下载");
        QTest::newRow("image") << QStringLiteral("image_invalid") << QStringLiteral("图片不存在或暂不可下载");
        QTest::newRow("media") << QStringLiteral("image_download_media_missing")
                               << QStringLiteral("图片不存在或暂不可下载");
        QTest::newRow("variant") << QStringLiteral("image_variant_generate_failed")
                                 << QStringLiteral("下载图片生成失败，请稍后重试");
        // A code without a text of its own must still give a usable message, so this row covers
        // the fallback.
        QTest::newRow("other") << QStringLiteral("whatever") << QStringLiteral("图片下载失败，请稍后重试");
    }
    void downloadCodesHaveTheirTexts() {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(assetDownloadFailureText(code), text);
    }
};

MZ_TEST(AssetRequestRecordsTest)
#include "AssetRequestRecordsTest.moc"
