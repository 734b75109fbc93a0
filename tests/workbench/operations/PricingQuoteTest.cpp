/*
 * Checks the JSON edge of pricing: what a quote request sends, how replies become quotes, and how
 * bad values are refused. Requests and canonical copies are compared as dumped text, so member
 * order counts as well as content. The reader tests start from a valid reply, overwrite a few
 * members and expect the message of the first check that fails, which pins the order of the
 * checks. Further tests convert referenced assets between wire forms and make sure that printed
 * objects do not reveal their keys or tokens.
 */
#include "support/TestSupport.h"

#include "features/workbench/operations/model/CanonicalJson.h"
#include "features/workbench/operations/model/PricingOperationSession.h"
#include "features/workbench/operations/model/WorkbenchV2Quote.h"
#include "features/workbench/operations/model/WorkbenchV2QuoteRequest.h"
#include "features/workbench/operations/pricing/WorkbenchV2QuoteApi.h"

#include "core/result/AppFailure.h"
#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

using namespace mz;

namespace {

// Project 7 and the script generation key match validReply(), so the reader's identity check
// passes unless a test changes one side.
WorkbenchV2QuoteRequest scriptRequest(qint64 projectId = 7) {
    return WorkbenchV2QuoteRequest(QStringLiteral("key-1"), WorkbenchV2PricingTaskKey::scriptGeneration, projectId,
                                   Json{{"type", "script_create"}});
}

// The baseline that the patch rows alter; each value must stay valid, or rows would fail on
// something other than their own patch. The token is padded with blanks on purpose, so that
// reading it also shows the trimming.
Json validReply() {
    return Json{{"projectId", 7},
                {"pricingTaskKey", "script_gen"},
                {"contextVersion", 3},
                {"quantity", 1},
                {"totalPoints", 20},
                {"unitPoints", 20},
                {"groups", Json::array({Json{{"name", "script"}}})},
                {"balance", 100},
                {"enough", true},
                {"canSubmit", true},
                {"pointQuoteToken", "  tok-secret  "},
                {"pointQuoteExpiresAt", 60}};
}

// Returns the message of an InvalidResponseFailure, or a marker when nothing is thrown. Another
// exception type escapes and fails the test, so a reader that let a JSON library error through
// would be noticed.
QString pricingQuoteFailureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const InvalidResponseFailure& failure) {
        return failure.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

// The tables named "in order" depend on rows that break two rules at once: the message then tells
// which check ran first. Reordering checks in the readers therefore breaks tests even when each
// check still works.
class PricingQuoteTest : public QObject {
    Q_OBJECT

private slots:
    void requestValidation_data() {
        QTest::addColumn<qint64>("projectId");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // Exactly the longest key allowed; one more character makes the refused row below.
        const QString k64(64, QLatin1Char('k'));
        // The raw text is 67 characters long, 64 plus three blanks, and is accepted because the
        // length is measured after trimming.
        QTest::newRow("valid, 64 characters with blanks")
            << 1ll << (QStringLiteral("  ") + k64 + QStringLiteral(" ")) << R"({"type":"x"})" << QString() << QString();
        QTest::newRow("project 0") << 0ll << "k"
                                   << R"({"type":"x"})"
                                   << "projectId"
                                   << "must be positive";
        QTest::newRow("65 characters") << 1ll << (k64 + QStringLiteral("k")) << R"({"type":"x"})"
                                       << "idempotencyKey"
                                       << "must contain between 1 and 64 characters";
        // Three blanks trim to nothing, so a blank key falls under the same length rule as one
        // that is too long.
        QTest::newRow("blank key") << 1ll << "   "
                                   << R"({"type":"x"})"
                                   << "idempotencyKey"
                                   << "must contain between 1 and 64 characters";
        QTest::newRow("blank type") << 1ll << "k"
                                    << R"({"type":" "})"
                                    << "scope"
                                    << "must contain a type";
        // A number is not turned into text: a type of 1 is refused just like a blank one.
        QTest::newRow("type not a text") << 1ll << "k"
                                         << R"({"type":1})"
                                         << "scope"
                                         << "must contain a type";
        // Project, key and scope are all wrong here, and the project must be reported. The next
        // row repairs only the project and expects the key.
        QTest::newRow("project before key") << 0ll << " "
                                            << R"({})"
                                            << "projectId"
                                            << "must be positive";
        QTest::newRow("key before scope") << 1ll << ""
                                          << R"({})"
                                          << "idempotencyKey"
                                          << "must contain between 1 and 64 characters";
    }
    void requestValidation() {
        QFETCH(qint64, projectId);
        QFETCH(QString, key);
        QFETCH(QString, scope);
        QFETCH(QString, field);
        QFETCH(QString, message);
        try {
            WorkbenchV2QuoteRequest request(key, WorkbenchV2PricingTaskKey::scriptGeneration, projectId,
                                            Json::parse(scope.toStdString()));
            // Reached only when the constructor accepted the values, so a row that names a field
            // must fail here.
            QVERIFY2(field.isEmpty(), "expected a refusal");
            QCOMPARE(request.idempotencyKey(), key.trimmed());
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), field);
            QCOMPARE(error.message(), message);
        }
    }

    void theWireFormKeepsItsMemberOrder() {
        // The scope lists "b" before "a" so that sorted output would differ from the expected
        // text. The key " k " must also appear trimmed.
        const WorkbenchV2QuoteRequest request(QStringLiteral(" k "), WorkbenchV2PricingTaskKey::storyboardVideo, 9,
                                              Json{{"type", "storyboard_video"}, {"b", 1}, {"a", 2}});
        QCOMPARE(QString::fromStdString(request.toWireJson().dump()),
                 QStringLiteral(R"({"projectId":9,"pricingTaskKey":"storyboard_video","scope":{"type":)"
                                R"("storyboard_video","b":1,"a":2},"idempotencyKey":"k"})"));
    }

    void theStyleReferenceBodyHasItsThreeMembersInOrder() {
        // Unlike the general request, this body carries no project id; its scope holds nothing but
        // the type.
        QCOMPARE(QString::fromStdString(styleReferenceQuoteRequestBody(QStringLiteral("k-1")).dump()),
                 QStringLiteral(R"({"pricingTaskKey":"style_reference_gen","scope":{"type":"style_reference"},)"
                                R"("idempotencyKey":"k-1"})"));
    }

    void everyKeyIsFoundByItsWireKeyOnly() {
        // Collects the wire keys so far, so two enum values sharing one text are caught even if
        // the lookup happened to return the right one.
        QSet<QString> seen;
        for (auto key : {WorkbenchV2PricingTaskKey::scriptGeneration, WorkbenchV2PricingTaskKey::scriptRegeneration,
                         WorkbenchV2PricingTaskKey::styleReferenceGeneration, WorkbenchV2PricingTaskKey::roleGeneration,
                         WorkbenchV2PricingTaskKey::sceneGeneration, WorkbenchV2PricingTaskKey::propGeneration,
                         WorkbenchV2PricingTaskKey::storyboardGeneration, WorkbenchV2PricingTaskKey::storyboardVideo}) {
            QVERIFY(!seen.contains(wireKey(key)));
            seen.insert(wireKey(key));
            // Round trip: the text written for a key must lead back to that same key.
            QCOMPARE(*pricingTaskKeyFromWire(wireKey(key)), key);
        }
        // The pricing task is broader or named differently than the key: video falls under
        // storyboard generation, and a role is priced as a character.
        QCOMPARE(pricingTaskOf(WorkbenchV2PricingTaskKey::storyboardVideo), PricingTask::storyboardGeneration);
        QCOMPARE(pricingTaskOf(WorkbenchV2PricingTaskKey::roleGeneration), PricingTask::characterGeneration);
        // Matching is case-sensitive; the lower-case form is what replies carry.
        QVERIFY(!pricingTaskKeyFromWire(QStringLiteral("SCRIPT_GEN")));
    }

    void canonicalCopiesRefuseWhatIsNotJson() {
        QVariantMap nested;
        // The date sits one level down, so the refusal proves that nested maps are checked and not
        // just the top one.
        nested.insert(QStringLiteral("when"), QDateTime::currentDateTimeUtc());
        QVariantMap map;
        map.insert(QStringLiteral("type"), QStringLiteral("x"));
        map.insert(QStringLiteral("nested"), nested);
        try {
            canonicalJsonMap(map);
            QFAIL("expected a refusal");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("JSON value"));
            QCOMPARE(error.message(), QStringLiteral("is not serializable"));
        }
        try {
            // Valid JSON, but an array at the top is not a map, so the error names "JSON map"
            // instead of "JSON value".
            canonicalJsonMap(Json::array({1}));
            QFAIL("expected a refusal");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("JSON map"));
            QCOMPARE(error.message(), QStringLiteral("keys must be strings"));
        }
        QVariantMap list;
        // An invalid QVariant turns into null, and the number and the boolean keep their types
        // instead of becoming text.
        list.insert(QStringLiteral("items"), QVariantList{1, QStringLiteral("a"), QVariant(), true});
        QCOMPARE(QString::fromStdString(canonicalJsonMap(list).dump()),
                 QStringLiteral(R"({"items":[1,"a",null,true]})"));
    }

    void referencedAssets_data() {
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("creation");
        QTest::addColumn<QString>("regeneration");
        // A plain assetId is renamed by purpose: it becomes sourceAssetId for creation and
        // copyAssetId for regeneration.
        QTest::newRow("asset id") << R"([{"assetId":4,"kind":"scene"}])"
                                  << R"([{"sourceAssetId":4,"kind":"scene"}])"
                                  << R"([{"copyAssetId":4,"kind":"scene"}])";
        // The snake_case spelling is accepted on input, but both outputs use camelCase. A source
        // id stays a source id in either form.
        QTest::newRow("source id") << R"([{"source_asset_id":5,"kind":"prop"}])"
                                   << R"([{"sourceAssetId":5,"kind":"prop"}])"
                                   << R"([{"sourceAssetId":5,"kind":"prop"}])";
        // Two usable ids leave it unclear which one is meant, so the entry is left out of both
        // forms instead of one being picked.
        QTest::newRow("two ids dropped") << R"([{"assetId":4,"sourceAssetId":5,"kind":"scene"}])"
                                         << "[]"
                                         << "[]";
        // A copy id serves regeneration only, so the creation form drops the entry.
        QTest::newRow("copy id only: no source") << R"([{"copyAssetId":6,"kind":"person"}])"
                                                 << "[]"
                                                 << R"([{"copyAssetId":6,"kind":"person"}])";
        // The first entry goes because its kind is blank. In the second, assetId 0 counts as
        // absent, which leaves the single source id 2. The third is an ordinary asset id, and the
        // two survivors keep their order.
        QTest::newRow("blank kind, id 0, order kept")
            << R"([{"assetId":1,"kind":" "},{"assetId":0,"sourceAssetId":2,"kind":"a"},{"assetId":3,"kind":"b"}])"
            << R"([{"sourceAssetId":2,"kind":"a"},{"sourceAssetId":3,"kind":"b"}])"
            << R"([{"sourceAssetId":2,"kind":"a"},{"copyAssetId":3,"kind":"b"}])";
    }
    void referencedAssets() {
        QFETCH(QString, items);
        QFETCH(QString, creation);
        QFETCH(QString, regeneration);
        const Json input = Json::parse(items.toStdString());
        // Both conversions read the same parsed input, and the compared dump also fixes the order
        // of members within each entry.
        QCOMPARE(QString::fromStdString(referencedAssetsCreationForm(input).dump()), creation);
        QCOMPARE(QString::fromStdString(referencedAssetsRegenerationForm(input).dump()), regeneration);
    }

    // Each row breaks one member of an otherwise valid reply; the first failing check names it.
    void theQuoteReaderChecksInOrder_data() {
        // Holds an object whose members overwrite those of the valid reply.
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("message");
        QTest::newRow("projectId") << R"({"projectId":0})"
                                   << "workbench V2 pricing quote returned invalid positive integer field projectId";
        // The groups are broken as well, but the text type of the key is checked first.
        QTest::newRow("key not a text") << R"({"pricingTaskKey":1,"groups":1})"
                                        << "workbench V2 pricing quote returned invalid string field pricingTaskKey";
        QTest::newRow("unknown key") << R"({"pricingTaskKey":"nope"})"
                                     << "workbench V2 pricing quote returned unsupported pricingTaskKey nope";
        // A key the reader knows, but not the one requested, so it is an identity mismatch and not
        // an unsupported key.
        QTest::newRow("another key") << R"({"pricingTaskKey":"scene_gen"})"
                                     << "workbench V2 pricing quote identity does not match its request";
        QTest::newRow("another project, before groups")
            << R"({"projectId":8,"groups":1})"
            << "workbench V2 pricing quote identity does not match its request";
        // An object instead of a list is refused before the expiry of 0 is looked at; the next row
        // puts the expiry ahead of the context version.
        QTest::newRow("groups") << R"({"groups":{},"pointQuoteExpiresAt":0})"
                                << "workbench V2 pricing quote returned invalid list field groups";
        QTest::newRow("expiry 0") << R"({"pointQuoteExpiresAt":0,"contextVersion":0})"
                                  << "workbench V2 pricing quote returned invalid positive integer pointQuoteExpiresAt";
        // A value of 1.0 is refused although it is whole: the field must be a JSON integer, not a
        // floating-point number.
        QTest::newRow("context version")
            << R"({"contextVersion":1.0})"
            << "workbench V2 pricing quote returned invalid positive integer field contextVersion";
        // The list itself was accepted earlier, but its elements are read later: the negative
        // total is reported ahead of the bad group. The next row shows that groups come before the
        // balance.
        QTest::newRow("total points") << R"({"totalPoints":-1,"groups":[1]})"
                                      << "workbench V2 pricing quote returned invalid non-negative integer totalPoints";
        QTest::newRow("group 0") << R"({"groups":[1],"balance":-1})"
                                 << "workbench V2 pricing quote groups[0] returned invalid object field group";
        QTest::newRow("balance") << R"({"balance":"5"})"
                                 << "workbench V2 pricing quote returned invalid non-negative integer balance";
        QTest::newRow("enough") << R"({"enough":1})"
                                << "workbench V2 pricing quote returned invalid boolean enough";
        QTest::newRow("canSubmit") << R"({"canSubmit":null})"
                                   << "workbench V2 pricing quote returned invalid boolean canSubmit";
        QTest::newRow("blank token") << R"({"pointQuoteToken":"   "})"
                                     << "workbench V2 pricing quote returned invalid optional string pointQuoteToken";
        // A null expiry counts as absent and not as an invalid number. The fault is that a
        // submittable quote then lacks half of its credentials.
        QTest::newRow("submittable without expiry") << R"({"pointQuoteExpiresAt":null})"
                                                    << "Submittable quote is missing credentials";
        QTest::newRow("quantity") << R"({"quantity":0})"
                                  << "workbench V2 pricing quote returned invalid positive integer field quantity";
        // One second past the latest instant: refused instead of overflowing the conversion.
        QTest::newRow("expiry beyond any instant")
            << R"({"pointQuoteExpiresAt":9223372036855})"
            << "workbench V2 pricing quote returned invalid positive integer pointQuoteExpiresAt";
    }
    void theQuoteReaderChecksInOrder() {
        QFETCH(QString, patch);
        QFETCH(QString, message);
        Json reply = validReply();
        const Json changes = Json::parse(patch.toStdString());
        // Members are replaced whole at the top level. A null in the patch stays in the reply as
        // null and does not remove the member.
        for (const auto& [k, v] : changes.items())
            reply[k] = v;
        QCOMPARE(pricingQuoteFailureOf([&] { readWorkbenchV2Quote(reply, scriptRequest()); }), message);
    }

    // The quote's own checks, in order, for values that did not come through the reader.
    void theQuoteChecksItselfInOrder_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("message");
        QTest::newRow("valid") << 0 << "<no failure>";
        QTest::newRow("quantity 0 before a negative balance")
            << 1 << "V2 quote returned invalid identity, context version, or quantity";
        QTest::newRow("negative balance before a blank token") << 2 << "V2 quote returned a negative point value";
        QTest::newRow("blank token before missing expiry") << 3 << "V2 quote returned a blank credential";
        QTest::newRow("submittable without expiry") << 4 << "Submittable quote is missing credentials";
    }
    void theQuoteChecksItselfInOrder() {
        QFETCH(int, row);
        QFETCH(QString, message);
        WorkbenchV2Quote quote;
        quote.projectId = 7;
        quote.contextVersion = quote.quantity = 1;
        quote.canSubmit = true;
        // Padded with blanks so that the valid row can show the trimming done by make.
        quote.pointQuoteToken = QStringLiteral(" t ");
        quote.pointQuoteExpiresAt = TimePoint(std::chrono::seconds(60));
        quote.groups = Json::array({Json{{"b", 1}, {"a", 2}}});
        // Each row breaks its own check and the next one.
        if (row == 1)
            quote.quantity = 0;
        // The ranges overlap on purpose. Row 1 has quantity 0 and balance -1 and must report the
        // quantity; row 2 has the negative balance and a blank token and must report the balance.
        if (row == 1 || row == 2)
            quote.balance = -1;
        if (row == 2 || row == 3)
            quote.pointQuoteToken = QStringLiteral("  ");
        // Row 3 adds the missing expiry to its blank token, and row 4 has the missing expiry
        // alone, as the last check in the chain.
        if (row == 3 || row == 4)
            quote.pointQuoteExpiresAt.reset();
        QCOMPARE(pricingQuoteFailureOf([&] { WorkbenchV2Quote::make(quote); }), message);
        if (row == 0) {
            // The result of make has to be used, as it holds the normalized values: " t " has
            // become "t", while the group keeps "b" before "a".
            const WorkbenchV2Quote made = WorkbenchV2Quote::make(quote);
            QCOMPARE(*made.pointQuoteToken, QStringLiteral("t"));
            QCOMPARE(QString::fromStdString(made.groups.dump()), QStringLiteral(R"([{"b":1,"a":2}])"));
        }
    }

    void aValidQuoteIsReadAndPrintsNoCredential() {
        const WorkbenchV2Quote quote = readWorkbenchV2Quote(validReply(), scriptRequest());
        QCOMPARE(*quote.pointQuoteToken, QStringLiteral("tok-secret"));
        // The wire value is in seconds, so 60 becomes the instant 60 seconds after the clock's
        // epoch.
        QCOMPARE(*quote.pointQuoteExpiresAt, TimePoint(std::chrono::seconds(60)));
        // The full text is compared, so a member newly added to the printed form fails here until
        // this line is changed too.
        QCOMPARE(quote.toString(), QStringLiteral("WorkbenchV2Quote(projectId: 7, task: script_gen, totalPoints: 20, "
                                                  "canSubmit: true, credentials: redacted)"));
        // Missing credentials are fine once the quote is not submittable, and so is an empty list
        // of groups. The same reply with canSubmit left true would be refused.
        Json closed = validReply();
        closed["canSubmit"] = false;
        closed.erase("pointQuoteToken");
        closed.erase("pointQuoteExpiresAt");
        closed["groups"] = Json::array();
        QVERIFY(!readWorkbenchV2Quote(closed, scriptRequest()).canSubmit);
    }

    void printedFormsAreRedacted() {
        // Key and token both contain the word "secret", so one search finds either of them in the
        // printed text.
        const WorkbenchV2QuoteRequest request(QStringLiteral("idem-secret"),
                                              WorkbenchV2PricingTaskKey::scriptGeneration, 7,
                                              Json{{"type", "script_create"}});
        const WorkbenchV2Quote quote = readWorkbenchV2Quote(validReply(), request);
        // The session and the authorization are built from the real quote, so they carry the same
        // two secrets and not harmless placeholders.
        const PricingOperationSession session = quote.toSession(request);
        const PricingOperationAuthorization authorization{PricingTask::scriptGeneration, session.idempotencyKey(),
                                                          session.pointQuoteToken()};
        StyleReferenceQuote style;
        style.pointQuoteToken = QStringLiteral("tok-secret");
        const QStringList printed = {request.toString(), quote.toString(), session.toString(), authorization.toString(),
                                     style.toString()};
        for (const QString& text : printed) {
            // Without this check an empty printed form would pass the search for secrets below.
            QVERIFY2(text.contains(QStringLiteral("credentials: redacted")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("secret")), qPrintable(text));
        }
        QCOMPARE(authorization.toString(),
                 QStringLiteral("PricingOperationAuthorization(task: scriptGeneration, credentials: redacted)"));
        // The session prints its request inside itself, so the redaction also has to hold for the
        // nested part.
        QVERIFY(session.toString().startsWith(QStringLiteral("PricingOperationSession(request: ")));
    }

    void theStyleReferenceReaderChecksInOrder_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("message");
        // canSubmit is broken too, but the key is checked first. The next row does the same for
        // canSubmit ahead of the token.
        QTest::newRow("key") << R"({"pricingTaskKey":"script_gen","canSubmit":1})"
                             << "workbench style reference quote returned unsupported pricingTaskKey script_gen";
        QTest::newRow("canSubmit") << R"({"canSubmit":"yes","pointQuoteToken":" "})"
                                   << "workbench style reference quote returned invalid boolean canSubmit";
        QTest::newRow("token") << R"({"pointQuoteToken":" "})"
                               << "workbench style reference quote returned invalid optional pointQuoteToken";
        QTest::newRow("expiry") << R"({"pointQuoteExpiresAt":-5})"
                                << "workbench style reference quote pointQuoteExpiresAt must be a positive integer";
        // The missing credentials are reported although unitPoints is negative, so the points are
        // read only after the credentials have been settled.
        QTest::newRow("credentials before points") << R"({"pointQuoteExpiresAt":null,"unitPoints":-1})"
                                                   << "Submittable style reference quote is missing credentials";
        // Points have to be whole numbers; 1.5 is refused and not rounded.
        QTest::newRow("unit points") << R"({"unitPoints":1.5})"
                                     << "workbench style reference quote returned invalid non-negative unitPoints";
        QTest::newRow("enough") << R"({"enough":null})"
                                << "workbench style reference quote returned invalid boolean enough";
        // Counted in 64-bit microseconds, 9223372036855 seconds would be 9223372036855000000,
        // above the maximum of 9223372036854775807. One second less still fits, so this is the
        // smallest whole second that has to be refused.
        QTest::newRow("expiry beyond any instant")
            << R"({"pointQuoteExpiresAt":9223372036855})"
            << "workbench style reference quote pointQuoteExpiresAt must be a positive integer";
    }
    void theStyleReferenceReaderChecksInOrder() {
        QFETCH(QString, patch);
        QFETCH(QString, message);
        // Has no project, context version, quantity or groups, because this reader takes only the
        // reply and has no request to compare it with. The quote is submittable, so the credential
        // rules apply to every row that does not break canSubmit.
        Json reply{{"pricingTaskKey", "style_reference_gen"},
                   {"unitPoints", 5},
                   {"totalPoints", 5},
                   {"enough", true},
                   {"canSubmit", true},
                   {"pointQuoteToken", "t"},
                   {"pointQuoteExpiresAt", 100}};
        const Json changes = Json::parse(patch.toStdString());
        for (const auto& [k, v] : changes.items())
            reply[k] = v;
        // Each row here expects a failure, so a reply accepted by mistake shows up as "<no
        // failure>" against the expected message.
        QCOMPARE(pricingQuoteFailureOf([&] { readStyleReferenceQuote(reply); }), message);
    }
};

MZ_TEST(PricingQuoteTest)
#include "PricingQuoteTest.moc"
