/*
 * Checks how a script generation request is validated and written as JSON, and that the copies API
 * refuses bad arguments by itself. The two table tests build a call from one row and run it
 * through a helper that turns an ArgumentError into text. That text is compared with the row's
 * expectation, so accepted input has to read "no error".
 */
#include "support/TestSupport.h"

#include "core/result/Exceptions.h"
#include "features/workbench/core/copy/ScriptCopiesApi.h"
#include "features/workbench/core/model/ScriptGenerationRequest.h"

#include <nlohmann/json.hpp>

using namespace mz;
using Mode = WorkbenchV2ScriptTaskMode;

namespace {

// One referenced asset; the body test expects its two members back in this order.
Json assets() {
    return Json::array({Json{{"sourceAssetId", 7}, {"kind", "person"}}});
}

// Puts the argument name, when there is one, in front of the message, so name "clientMutationId"
// and message "must not exceed 64 characters" become one sentence. Exceptions of other types are
// not caught and fail the test.
QString scriptGenerationRequestErrorOf(const std::function<void()>& make) {
    try {
        make();
    } catch (const ArgumentError& error) {
        return error.name().isEmpty() ? error.message() : error.name() + QLatin1Char(' ') + error.message();
    }
    return QStringLiteral("no error");
}

} // namespace

class ScriptGenerationRequestTest : public QObject {
    Q_OBJECT

private slots:
    void theBodyKeepsTheServicesMemberOrder() {
        // The quote token and the operation id have spaces around them, and the body must hold
        // them trimmed. The first argument, 5, does not appear in the body.
        const ScriptGenerationRequest create(5, Mode::create, QStringLiteral("雨夜"), assets(), 9, std::nullopt,
                                             std::nullopt, 3, QStringLiteral(" pq-1 "), QStringLiteral(" op-1 "));
        // Comparing the dumped text makes the member order part of the check. Optional values that
        // were not given are left out instead of being written as null.
        QCOMPARE(
            QString::fromStdString(create.toJson().dump()),
            QStringLiteral("{\"taskMode\":\"create\",\"ideaText\":\"雨夜\",\"referencedAssets\":[{\"sourceAssetId\""
                           ":7,\"kind\":\"person\"}],\"uploadFileId\":9,\"projectContextVersion\":3,"
                           "\"pointQuoteToken\":\"pq-1\",\"clientMutationId\":\"op-1\"}"));
        // Regenerating names the copy, 11, and its version, 4. The empty asset list is still
        // written as an empty array, while the absent upload id is omitted.
        const ScriptGenerationRequest regenerate(5, Mode::regenerate, QStringLiteral("改结局"), Json::array(),
                                                 std::nullopt, 11, 4, 3, QStringLiteral("pq-2"),
                                                 QStringLiteral("op-2"));
        QCOMPARE(QString::fromStdString(regenerate.toJson().dump()),
                 QStringLiteral("{\"taskMode\":\"regenerate\",\"ideaText\":\"改结局\",\"referencedAssets\":[],"
                                "\"scriptCopyId\":11,\"sourceScriptVersion\":4,\"projectContextVersion\":3,"
                                "\"pointQuoteToken\":\"pq-2\",\"clientMutationId\":\"op-2\"}"));
        // The text form must not reveal the quote token, although the body carries it.
        QVERIFY(!create.toString().contains(QStringLiteral("pq-1")));
    }

    void brokenRulesAreRefused_data() {
        // The row number selects the argument that the test below breaks, so the numbers here and
        // the conditions there must change together.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Invalid V2 script task request");
        QTest::newRow("project 0") << 0 << invalid;
        QTest::newRow("create with a copy") << 1 << invalid;
        // This row does pass a copy id, so the missing version alone must be enough for the
        // refusal.
        QTest::newRow("regenerate without a version") << 2 << invalid;
        QTest::newRow("upload 0") << 3 << invalid;
        QTest::newRow("context version 0") << 4 << invalid;
        QTest::newRow("blank token") << 5 << invalid;
        QTest::newRow("blank operation") << 6 << QStringLiteral("operationId must contain between 1 and 64 characters");
        QTest::newRow("65 characters") << 7 << QStringLiteral("operationId must contain between 1 and 64 characters");
        // Characters, not UTF-16 units: 64 characters outside the basic plane are 128 units.
        QTest::newRow("64 characters beyond the basic plane") << 8 << QStringLiteral("no error");
        QTest::newRow("65 characters beyond the basic plane")
            << 9 << QStringLiteral("operationId must contain between 1 and 64 characters");
    }
    void brokenRulesAreRefused() {
        QFETCH(int, row);
        QFETCH(QString, error);
        // Row 6 has only spaces and is empty once trimmed. Rows 7 and 9 are one character over the
        // limit of 64, and row 8 is exactly at it.
        const QString op = row == 6   ? QStringLiteral("  ")
                           : row == 7 ? QString(65, QLatin1Char('a'))
                           : row == 8 ? QStringLiteral("😀").repeated(64)
                           : row == 9 ? QStringLiteral("😀").repeated(65)
                                      : QStringLiteral("op");
        // The base values are valid, and a row departs from them only for the rule it tests, so a
        // refusal can be traced to that rule. Row 2 has to change both the mode and the copy id.
        const auto make = [&] {
            ScriptGenerationRequest(row == 0 ? 0 : 5, row == 2 ? Mode::regenerate : Mode::create, QStringLiteral("x"),
                                    Json::array(), row == 3 ? std::optional<qint64>(0) : std::nullopt,
                                    row == 1 || row == 2 ? std::optional<qint64>(11) : std::nullopt, std::nullopt,
                                    row == 4 ? 0 : 3, row == 5 ? QStringLiteral(" ") : QStringLiteral("pq"), op);
        };
        QCOMPARE(scriptGenerationRequestErrorOf(make), error);
    }

    // The API checks its arguments before any request is made (it has no client here to send with).
    void theApiRefusesBeforeSending_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("withCopy");
        QTest::addColumn<bool>("withVersion");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("mutation");
        QTest::addColumn<QString>("error");
        QTest::newRow("unsupported mode") << QStringLiteral("polish") << false << false << QStringLiteral("pq")
                                          << QStringLiteral("m") << QStringLiteral("taskMode must be supported");
        QTest::newRow("create with a copy")
            << QStringLiteral("create") << true << false << QStringLiteral("pq") << QStringLiteral("m")
            << QStringLiteral("taskMode Create mode cannot include a source copy");
        // A copy without its version counts as no source copy, hence the message.
        QTest::newRow("regenerate without a version")
            << QStringLiteral("regenerate") << true << false << QStringLiteral("pq") << QStringLiteral("m")
            << QStringLiteral("taskMode Regenerate mode requires a source copy");
        QTest::newRow("blank token") << QStringLiteral("create") << false << false << QStringLiteral("  ")
                                     << QStringLiteral("m") << QStringLiteral("pointQuoteToken must not be blank");
        // The mutation id has 65 characters, one more than the limit.
        QTest::newRow("long mutation id")
            << QStringLiteral("create") << false << false << QStringLiteral("pq") << QString(65, QLatin1Char('m'))
            << QStringLiteral("clientMutationId must not exceed 64 characters");
    }
    void theApiRefusesBeforeSending() {
        QFETCH(QString, mode);
        QFETCH(bool, withCopy);
        QFETCH(bool, withVersion);
        QFETCH(QString, token);
        QFETCH(QString, mutation);
        QFETCH(QString, error);
        const ScriptCopiesApi api(nullptr);
        const auto make = [&] {
            // The task is never awaited, so the helper sees only an exception thrown by the call
            // itself. A check that ran inside the returned coroutine would store its error in the
            // task, and the row would read "no error".
            auto task = api.generate(5, mode, QStringLiteral("x"), Json::array(), std::nullopt,
                                     withCopy ? std::optional<qint64>(11) : std::nullopt,
                                     withVersion ? std::optional<qint64>(2) : std::nullopt, 3, token, mutation);
            (void)task;
        };
        QCOMPARE(scriptGenerationRequestErrorOf(make), error);
    }
};

MZ_TEST(ScriptGenerationRequestTest)
#include "ScriptGenerationRequestTest.moc"
