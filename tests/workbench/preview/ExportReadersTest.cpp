// The export replies as the repository reads them: the lenient readers, the quote's ordered checks, the batch's
// results and the export records.
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"
#include "features/workbench/preview/data/ExportReaders.h"
#include "features/workbench/preview/data/WorkbenchExportQuote.h"
#include "features/workbench/preview/data/WorkbenchV2ExportRepository.h"

#include <nlohmann/json.hpp>

using namespace mz;

// Lets a Json value travel in a test table column, which farInstantsAreMissing_data needs. The
// macro specialises a Qt template, so it has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(nlohmann::ordered_json)
using Json = nlohmann::ordered_json;

namespace {

// The episode number is simply the id again, so a test names an episode by one small number.
ExportEpisodeOption option(qint64 id, bool selected) {
    ExportEpisodeOption o;
    o.episodeId = id;
    o.episodeNo = int(id);
    o.selected = selected;
    return o;
}

// Marks each given id as selected, so the request covers exactly these episodes. The quote tests
// compare a reply's items against that scope.
PricingOperationRequest requestOf(QList<qint64> ids) {
    QList<ExportEpisodeOption> options;
    for (const qint64 id : ids)
        options.append(option(id, true));
    return buildExportPricingRequest(7, options);
}

// A chargeable quote of episodes 1 and 2 with one member changed.
Json quoteReply(const char* key = nullptr, Json value = Json()) {
    // The items come in the order 2, 1 so that tests can tell the reply's order from the
    // request's. The reused episode has an exportId but no unitPrice or credits. The items add up
    // to 20 credits while totalCredits is 40, and the reply still passes as valid, so the total is
    // not compared with the sum.
    Json reply = Json::parse("{\"quoteId\": \"q1\", \"canExport\": true, \"allReuse\": false, \"canSubmit\": true, "
                             "\"pricingVersion\": \"v1\", \"totalSeconds\": 20, \"totalCredits\": 40, "
                             "\"pointQuoteToken\": \"tok\", \"pointQuoteExpiresAt\": 1900000000, \"episodeItems\": ["
                             "{\"episodeId\": 2, \"action\": \"generate\", \"durationSeconds\": 10, \"unitPrice\": 2, "
                             "\"credits\": 20}, {\"episodeId\": 1, \"action\": \"reuse\", \"durationSeconds\": 10, "
                             "\"exportId\": 9}]}");
    // A null value is written as JSON null and the member stays in the object, so the rows that
    // pass nullptr test a null member, not a removed one.
    if (key)
        reply[key] = std::move(value);
    return reply;
}

// Table rows hold the reply as text; quoteChecks parses it back before use.
QString dump(const Json& json) {
    return QString::fromStdString(json.dump());
}

QString failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& error) {
        return error.message();
    }
    return QStringLiteral("<none>");
}

} // namespace

class ExportReadersTest : public QObject {
    Q_OBJECT

private slots:
    void lenientInt_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<std::optional<qint64>>("expected");
        // Text is trimmed and its fraction dropped, so " 12.9 " reads as 12, just as the real 3.7
        // reads as 3.
        QTest::newRow("decimal text with blanks") << "\" 12.9 \"" << std::optional<qint64>(12);
        QTest::newRow("real") << "3.7" << std::optional<qint64>(3);
        // Unreadable text gives an empty optional, which callers can tell from a real 0.
        QTest::newRow("letters") << "\"abc\"" << std::optional<qint64>();
        QTest::newRow("integer") << "5" << std::optional<qint64>(5);
    }
    void lenientInt() {
        QFETCH(QString, json);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(readLenientInt(Json::parse(json.toStdString())), expected);
    }

    void lenientInstant() {
        // The size of the number decides its unit: 1700000000 is taken as seconds, 1700000000123
        // as milliseconds. Zero counts as no instant, like text that is not a number.
        QVERIFY(readLenientInstant(Json(1700000000)) == TimePoint(std::chrono::seconds(1700000000)));
        QVERIFY(readLenientInstant(Json(1700000000123LL)) == TimePoint(std::chrono::milliseconds(1700000000123LL)));
        QVERIFY(!readLenientInstant(Json(0)));
        QVERIFY(!readLenientInstant(Json("later")));
    }

    void downloadTokens() {
        // The token is found inside the nested download object and trimmed, and the status matches
        // in capitals too.
        QCOMPARE(readyDownloadToken(Json::parse("{\"status\": \"SUCCESS\", \"download\": {\"token\": \" t1 \"}}")),
                 std::optional<QString>(QStringLiteral("t1")));
        // A token that arrives while the export is still processing must not be handed out.
        QVERIFY(!readyDownloadToken(Json::parse("{\"status\": \"processing\", \"token\": \"t\"}")));
        // Without any status, the presence of downloadToken is enough.
        QCOMPARE(readyDownloadToken(Json::parse("{\"downloadToken\": \"d\"}")),
                 std::optional<QString>(QStringLiteral("d")));
        // The reply's own errorMessage wins; without one, the text is chosen by the status.
        QCOMPARE(exportFailureMessage(Json::parse("{\"status\": \"canceled\"}")), QStringLiteral("导出已取消"));
        QCOMPARE(exportFailureMessage(Json::parse("{\"status\": \"failed\", \"errorMessage\": \"坏了\"}")),
                 QStringLiteral("坏了"));
        QCOMPARE(exportFailureMessage(Json::parse("{\"status\": \"failed\"}")), QStringLiteral("导出失败"));
    }

    void mutationIds_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("failure");
        QTest::newRow("blank") << "   "
                               << "must not be blank";
        // The two long rows sit on either side of the limit: 64 characters pass, 65 fail.
        QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << "must not exceed 64 characters";
        QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << "<none>";
    }
    void mutationIds() {
        QFETCH(QString, id);
        QFETCH(QString, failure);
        QCOMPARE(failureOf([&] { checkClientMutationId(id, QStringLiteral("clientMutationId")); }), failure);
    }

    void pricingRequestOfTheSelection() {
        // Episode 3 is selected twice and 2 not at all, so the ids come out as 1, 3: unselected
        // ones dropped, repeats merged, the rest ascending. The operation key is built from that
        // list, so the order of selection does not change it.
        const PricingOperationRequest request =
            buildExportPricingRequest(7, {option(3, true), option(1, true), option(3, true), option(2, false)});
        QCOMPARE(request.episodeIds(), (QList<qint64>{1, 3}));
        QCOMPARE(request.operationKey(), std::optional<QString>(QStringLiteral("episodes:1,3:publish:0")));
        // With nothing selected the id list is empty, and building the request throws instead of
        // returning an empty one.
        QCOMPARE(failureOf([] { buildExportPricingRequest(7, {option(1, false)}); }),
                 QStringLiteral("must contain positive ids"));
    }

    // The quote's checks in their order: the first failing one decides.
    void quoteChecks_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("valid") << dump(quoteReply()) << "<none>";
        // The text "true" is read as the boolean; another word such as "yes" counts as false, as
        // null does.
        QTest::newRow("canExport as text") << dump(quoteReply("canExport", "true")) << "<none>";
        QTest::newRow("canExport absent") << dump(quoteReply("canExport", nullptr)) << "当前所选分集不可导出";
        QTest::newRow("canExport other word") << dump(quoteReply("canExport", "yes")) << "当前所选分集不可导出";
        QTest::newRow("no items") << dump(quoteReply("episodeItems", Json::array())) << "导出报价未返回分集明细";
        // Actions are matched with their case, unlike export statuses: "Reuse" alone makes the
        // otherwise complete item invalid.
        QTest::newRow("capital action")
            << dump(quoteReply("episodeItems",
                               Json::parse("[{\"episodeId\": 1, \"action\": \"Reuse\", \"durationSeconds\": "
                                           "1, \"exportId\": 3}, {\"episodeId\": 2, \"action\": \"generate\", "
                                           "\"durationSeconds\": 1, \"unitPrice\": 1, \"credits\": 1}]")))
            << "导出报价分集明细无效";
        // Each item is valid by itself and their number matches the request, but episode 2 is not
        // covered, so counting the items would not be enough.
        QTest::newRow("repeated episode")
            << dump(quoteReply("episodeItems",
                               Json::parse("[{\"episodeId\": 1, \"action\": \"generate\", "
                                           "\"durationSeconds\": 1, \"unitPrice\": 1, \"credits\": 1}, "
                                           "{\"episodeId\": 1, \"action\": \"generate\", \"durationSeconds\": "
                                           "1, \"unitPrice\": 1, \"credits\": 1}]")))
            << "导出报价分集范围与请求不一致";
        QTest::newRow("reuse without export")
            << dump(quoteReply("episodeItems",
                               Json::parse("[{\"episodeId\": 1, \"action\": \"reuse\", \"durationSeconds\": 1},"
                                           "{\"episodeId\": 2, \"action\": \"generate\", \"durationSeconds\": "
                                           "1, \"unitPrice\": 1, \"credits\": 1}]")))
            << "复用报价缺少成片标识";
        // The token is required here because episode 2 is generated; a quote that only reuses
        // exports passes without one.
        QTest::newRow("no token") << dump(quoteReply("pointQuoteToken", nullptr)) << "生成报价缺少任务或正式报价令牌";
        QTest::newRow("cannot submit") << dump(quoteReply("canSubmit", false)) << "当前导出报价不可提交";
        QTest::newRow("no totals") << dump(quoteReply("totalCredits", nullptr)) << "导出报价汇总字段无效";
        // Text that cannot be read as an instant is treated like a missing expiry.
        QTest::newRow("no expiry") << dump(quoteReply("pointQuoteExpiresAt", "soon")) << "生成报价缺少过期时间";
        // The flag contradicts the items, since episode 2 is still to be generated.
        QTest::newRow("all reuse with a generated one")
            << dump(quoteReply("allReuse", true)) << "全复用报价缺少有效成片";
    }
    void quoteChecks() {
        QFETCH(QString, reply);
        QFETCH(QString, failure);
        QCOMPARE(failureOf([&] {
                     parseExportQuote(Json::parse(reply.toStdString()), QStringLiteral(" key "), requestOf({1, 2}));
                 }),
                 failure);
    }

    void aQuoteReadsItsFields() {
        const WorkbenchExportQuote quote = parseExportQuote(quoteReply(), QStringLiteral(" key "), requestOf({1, 2}));
        // The ids ascend as in the request, while episodeItems keeps the reply's order, where
        // episode 2 comes first.
        QCOMPARE(quote.episodeIds, (QList<qint64>{1, 2}));
        // The key was passed as " key "; the trimmed form is stored and later becomes the
        // idempotency key of the authorization.
        QCOMPARE(quote.clientMutationId, QStringLiteral("key"));
        QCOMPARE(quote.episodeItems[0].episodeId, 2);
        QVERIFY(quote.pointQuoteExpiresAt == TimePoint(std::chrono::seconds(1900000000)));
        const PricingOperationSession session = exportPricingSession(quote, requestOf({1, 2}));
        // The unit price comes from the generated item, the only one that has a price.
        QCOMPARE(session.quote().unitPointsText, QStringLiteral("2"));
        QCOMPARE(session.quote().totalPointsText, QStringLiteral("40"));
        QCOMPARE(exportAuthorizationFromQuote(quote)->idempotencyKey, QStringLiteral("key"));
    }

    void anAllReuseQuoteHasNoSession() {
        // There is no quoteId, canSubmit, token or expiry here, and parsing still succeeds,
        // because nothing is charged. The number 1 also reads as true for canExport.
        Json reply =
            Json::parse("{\"canExport\": 1, \"allReuse\": true, \"pricingVersion\": \"v\", \"totalSeconds\": 3, "
                        "\"totalCredits\": 0, \"episodeItems\": [{\"episodeId\": 1, \"action\": \"reuse\", "
                        "\"durationSeconds\": 3, \"exportId\": 5}]}");
        const WorkbenchExportQuote quote = parseExportQuote(reply, QStringLiteral("k"), requestOf({1}));
        QVERIFY(quote.allReuse);
        // Nothing to pay means no authorization, returned as an empty optional, whereas asking for
        // a pricing session throws.
        QVERIFY(!exportAuthorizationFromQuote(quote));
        QCOMPARE(failureOf([&] { exportPricingSession(quote, requestOf({1})); }),
                 QStringLiteral("全部复用无需创建收费导出任务"));
    }

    // Only succeeded, downloadable, not invalidated episodes are results; a later result replaces an earlier one.
    void batchResults() {
        // Episode 3 is marked downloadable but failed, so the flag alone does not make a result.
        // The trailing 7 is not an object and must be skipped without failing the whole list.
        const Json episodes =
            Json::parse("[{\"episodeId\": 1, \"exportId\": 10, \"status\": \"success\", \"downloadable\": true},"
                        "{\"episodeId\": 2, \"exportId\": 11, \"status\": \"success\", \"downloadable\": true, "
                        "\"invalidated\": true},"
                        "{\"episodeId\": 3, \"exportId\": 12, \"status\": \"failed\", \"downloadable\": true}, 7]");
        const QList<ExportEpisodeResult> results = parseExportEpisodeResults(episodes, false, true);
        QVERIFY(results == (QList<ExportEpisodeResult>{{1, 10, false}}));
        // Episode 1 is absent from the later list and is kept as it was; episode 2 takes the new
        // export in its old position.
        const QList<ExportEpisodeResult> merged =
            mergeExportEpisodeResults({{1, 5, true}, {2, 6, true}}, {{2, 7, false}});
        QVERIFY(merged == (QList<ExportEpisodeResult>{{1, 5, true}, {2, 7, false}}));
    }

    void records() {
        // The middle item has no id and is dropped, so three items give two records. An id may be
        // text or a number, under exportId or id.
        const QList<ExportRecord> records = parseExportRecords(
            Json::parse("{\"items\": [{\"exportId\": \"8\", \"downloadable\": true, \"invalidated\": false, "
                        "\"status\": \"failed\", \"episodeId\": 2, \"createdAt\": 1700000000}, {\"name\": \"x\"},"
                        "{\"id\": 9, \"status\": \"canceled\", \"exportNo\": \" E9 \"}]}"),
            7);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].exportId, 8);
        // A failed status decides even though the item is marked downloadable.
        QCOMPARE(records[0].status, 2);
        QCOMPARE(records[0].episodeIds, (QList<qint64>{2}));
        // With no exportNo or name in the item, the name is built from the id; the second record
        // uses its trimmed exportNo.
        QCOMPARE(records[0].name, QStringLiteral("export-8"));
        // The reply gave seconds; the record holds milliseconds.
        QCOMPARE(records[0].createdAt, 1700000000000LL);
        QCOMPARE(records[1].status, 4);
        QCOMPARE(records[1].name, QStringLiteral("E9"));
    }

    void batchStates_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<bool>("failed");
        QTest::newRow("finished all") << "{\"status\": \"finished\", \"completionStatus\": \"all_success\"}" << true
                                      << false;
        // The state may be nested under batch and in capitals. A partial success counts as
        // succeeded, so some episodes of such a batch may lack a result.
        QTest::newRow("finished partial") << "{\"batch\": {\"status\": \"FINISHED\", \"completionStatus\": "
                                             "\"partial_success\"}}"
                                          << true << false;
        // Finished only says that the batch stopped; completionStatus decides between success and
        // failure.
        QTest::newRow("finished failed") << "{\"status\": \"finished\", \"completionStatus\": \"failed\"}" << false
                                         << true;
        QTest::newRow("timeout") << "{\"status\": \"timeout\"}" << false << true;
        // Neither predicate holds while a batch is running, so one being false does not imply the
        // other.
        QTest::newRow("processing") << "{\"status\": \"processing\"}" << false << false;
    }
    void batchStates() {
        QFETCH(QString, json);
        QFETCH(bool, succeeded);
        QFETCH(bool, failed);
        const Json data = Json::parse(json.toStdString());
        QCOMPARE(isExportBatchSucceeded(data), succeeded);
        QCOMPARE(isExportBatchFailed(data), failed);
    }

    // An instant beyond the calendar counts as missing (a quote expiry of 1e16 ms included).
    void farInstantsAreMissing_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("read");
        // The bound itself is still accepted: 8640000000000000 ms is 100,000,000 days of
        // 86,400,000 ms.
        QTest::newRow("at the bound") << Json(8640000000000000LL) << true;
        QTest::newRow("1e16 ms") << Json(10000000000000000LL) << false;
        // The largest qint64 must be turned down by comparison, before any arithmetic could
        // overflow.
        QTest::newRow("9.2e18 ms") << Json(9223372036854775807LL) << false;
        QTest::newRow("1e16 ms as text") << Json("10000000000000000") << false;
    }
    void farInstantsAreMissing() {
        QFETCH(Json, value);
        QFETCH(bool, read);
        // Both readers must agree on the limit, for numbers and for text alike.
        QCOMPARE(readLenientInstant(value).has_value(), read);
        QCOMPARE(readEpochMillis(value).has_value(), read);
    }
};

MZ_TEST(ExportReadersTest)
#include "ExportReadersTest.moc"
