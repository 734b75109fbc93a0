/*
 * Tests agreement handling at three levels: the mapping between codes and their wire texts, the
 * parser that turns a JSON detail into an AgreementDocument, and the dialog model that loads and
 * shows one. The parser tests start from one complete detail and change it per case, so a refusal
 * comes from the changed field alone. The dialog test uses a fake agreement repository whose
 * answers are either queued ahead or given by hand, which lets it look at the model between a
 * request and its reply.
 */
#include "support/TestSupport.h"

#include "SignInTestSupport.h"

#include "features/account/agreements/AgreementDetailModel.h"
#include "features/account/agreements/AgreementDocument.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;

namespace {

// Builds a detail that the parser accepts for AgreementCode::userAgreement. A fresh object is
// returned on each call, so a test may erase or replace keys without affecting another.
Json validDetail() {
    return Json{{"code", "user_agreement"},     {"name", "墨舟用户协议"}, {"version", "v1"},
                {"effective_at", "2026-01-01"}, {"change_note", "首版"},  {"updated_at", "2026-01-02"},
                {"content", "<p>正文</p>"}};
}

} // namespace

class AgreementTest : public QObject {
    Q_OBJECT

private slots:
    void codes() {
        QCOMPARE(toString(AgreementCode::privacyPolicy), QStringLiteral("AgreementCode.privacyPolicy"));
        QCOMPARE(agreementWireCode(AgreementCode::userAgreement), QStringLiteral("user_agreement"));
        QCOMPARE(agreementDisplayTitle(AgreementCode::privacyPolicy), QStringLiteral("隐私政策"));
        QCOMPARE(agreementCodeFromWire(QStringLiteral("privacy_policy")), std::optional(AgreementCode::privacyPolicy));
        // The wire lookup is case-sensitive: the upper-case spelling gives no code at all instead
        // of being folded to user_agreement.
        QVERIFY(!agreementCodeFromWire(QStringLiteral("USER_AGREEMENT")));
    }

    void detailParsing_data() {
        QTest::addColumn<QString>("change");  // JSON object merged into a valid detail; null removes a key
        QTest::addColumn<QString>("failure"); // empty: accepted
        QTest::newRow("valid") << "{}"
                               << "";
        // The null here removes the key before parsing, so this row tests an absent code. A code
        // that is sent as null is a different case and has its own test below.
        QTest::newRow("without code") << R"({"code":null})"
                                      << "";
        // These three texts must be present but may be empty, while name, version and updated_at
        // are also refused when empty, with the same message as for a wrong type.
        QTest::newRow("empty optional texts") << R"({"effective_at":"","change_note":"","content":""})"
                                              << "";
        QTest::newRow("other code") << R"({"code":"privacy_policy"})"
                                    << "Agreement detail code mismatch";
        QTest::newRow("unknown code") << R"({"code":"cookies"})"
                                      << "Unknown agreement code: cookies";
        QTest::newRow("numeric code") << R"({"code":1})"
                                      << "Agreement code must be a string";
        QTest::newRow("empty name") << R"({"name":""})"
                                    << "Agreement name must be a string";
        QTest::newRow("missing name") << R"({"name":null})"
                                      << "Agreement name must be a string";
        QTest::newRow("empty version") << R"({"version":""})"
                                       << "Agreement version must be a string";
        QTest::newRow("numeric effective_at") << R"({"effective_at":20260101})"
                                              << "Agreement effective_at must be a string";
        QTest::newRow("missing change_note") << R"({"change_note":null})"
                                             << "Agreement change_note must be a string";
        QTest::newRow("empty updated_at") << R"({"updated_at":""})"
                                          << "Agreement updated_at must be a string";
        QTest::newRow("missing content") << R"({"content":null})"
                                         << "Agreement content must be a string";
        // The checks run in order: the code first, then the name.
        QTest::newRow("first failure wins") << R"({"code":"privacy_policy","name":""})"
                                            << "Agreement detail code mismatch";
    }
    void detailParsing() {
        QFETCH(QString, change);
        QFETCH(QString, failure);
        Json data = validDetail();
        const Json changes = Json::parse(change.toStdString());
        // Applies the row's changes to top-level keys only. For example {"name":""} overwrites the
        // name, and {"name":null} erases the key, so the parser sees a detail without it.
        for (const auto& [key, value] : changes.items()) {
            if (value.is_null())
                data.erase(key);
            else
                data[key] = value;
        }
        try {
            const AgreementDocument document = parseAgreementDocument(data, AgreementCode::userAgreement);
            // A row that expects a failure ends here if the parser did not throw. Rows with an
            // empty failure text go on to check the parsed values.
            QVERIFY2(failure.isEmpty(), "accepted a malformed detail");
            QCOMPARE(document.detail.code, AgreementCode::userAgreement);
            QCOMPARE(document.detail.name, QStringLiteral("墨舟用户协议"));
        } catch (const InvalidResponseFailure& error) {
            // A row meant to be accepted fails here if the parser throws, because its expected
            // text is empty and the message is not.
            QCOMPARE(error.message(), failure);
        }
    }

    // A reply may leave "code" out, but one that sends it sends a text.
    void aNullCodeIsRefused() {
        Json data = validDetail();
        // Sets the null directly, since the table above cannot express it: there a null erases the
        // key.
        data["code"] = nullptr;
        try {
            parseAgreementDocument(data, AgreementCode::userAgreement);
            QFAIL("accepted a null code");
        } catch (const InvalidResponseFailure& error) {
            QCOMPARE(error.message(), QStringLiteral("Agreement code must be a string"));
        }
    }

    void theDialogTitleFallsBackWhileTheDocumentReloads() {
        AccountScreens s;
        // The answer is queued before the model is built because the model requests the document
        // in its constructor; it is therefore already loaded at the first check.
        s.agreements->user.queued.push_back(agreementDocumentOf(AgreementCode::userAgreement));
        AgreementDetailModel dialog(*s.scope, AgreementCode::userAgreement);
        QCOMPARE(dialog.status(), QStringLiteral("loaded"));
        QCOMPARE(dialog.title(), QStringLiteral("墨舟用户协议 v1.2"));
        QCOMPARE(dialog.html(), QStringLiteral("<p>第一条</p>"));

        // Nothing is queued now, so the reload stays open and the loading state can be observed
        // until answer() is called. Without a document the title drops to the short form with no
        // version.
        dialog.retry();
        QCOMPARE(dialog.status(), QStringLiteral("loading"));
        QCOMPARE(dialog.title(), QStringLiteral("用户协议"));
        s.agreements->user.answer(NotFoundFailure(QStringLiteral("gone")));
        QCOMPARE(dialog.status(), QStringLiteral("failed"));
        QCOMPARE(dialog.title(), QStringLiteral("用户协议"));
        // The text loaded at first is not kept after a failed reload.
        QCOMPARE(dialog.html(), QString());

        dialog.retry();
        s.agreements->user.answer(agreementDocumentOf(AgreementCode::userAgreement));
        QCOMPARE(dialog.status(), QStringLiteral("loaded"));
        // One request from the constructor and one from each of the two retries make three. The
        // privacy agreement is never requested by this dialog.
        QCOMPARE(s.agreements->user.calls, 3);
        QCOMPARE(s.agreements->privacy.calls, 0);
    }
};

MZ_TEST(AgreementTest)
#include "AgreementTest.moc"
