/*
 * Checks how account records are decoded from JSON and how the cached user is kept in key-value
 * storage. Where a slot has a partner ending in _data, the partner fills a table and the slot runs
 * once per row, fetching its columns with QFETCH. The parsing tests hand literals to
 * parseAuthIdentity or parseSmsLoginResponse and compare fields or the FormatException text. The
 * storage tests first write raw entries into a fresh temporary store and then read through
 * KeyValueCachedUserStore, so the migration or masking they check is the work of that read.
 */
#include "support/TestSupport.h"

#include "core/result/Exceptions.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/StorageKeys.h"
#include "features/account/session/CachedUserStore.h"
#include "features/account/signin/SmsLoginResult.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;

namespace {
Json parse(const char* text) {
    return Json::parse(text);
}
// Turns a refused parse into a value that can be compared: the FormatException's message, or an
// empty string when the parse succeeds, which no expected message equals. An exception of another
// type is not caught here and ends the test.
QString authRecordsFormatError(const Json& json) {
    try {
        parseAuthIdentity(json);
    } catch (const FormatException& e) {
        return e.message();
    }
    return {};
}
} // namespace

class AuthRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void userObjectsParseLeniently_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        // "-" in this column stands for no number at all, which a plain QString cell could not
        // tell apart from an empty number.
        QTest::addColumn<QString>("mobile");
        // The numeric id 42 becomes the text "42", and the spaces around the username are dropped.
        QTest::newRow("numeric id, username") << R"({"id": 42, "username": " 小明 "})"
                                              << "42"
                                              << "小明"
                                              << "-";
        // The id " 7 " is trimmed to "7". A username of two spaces counts as blank, so
        // account_name is taken.
        QTest::newRow("trimmed text id, account_name") << R"({"id": " 7 ", "username": "  ", "account_name": "阿七"})"
                                                       << "7"
                                                       << "阿七"
                                                       << "-";
        // For names, a number or null is passed over rather than converted, unlike the id. That
        // leaves name, the third key tried.
        QTest::newRow("name after non-strings") << R"({"id": "7", "username": 5, "account_name": null, "name": "七"})"
                                                << "7"
                                                << "七"
                                                << "-";
        QTest::newRow("raw_login_mobile") << R"({"id": "7", "name": "七", "raw_login_mobile": "13800000000"})"
                                          << "7"
                                          << "七"
                                          << "13800000000";
        // A JSON number is accepted here and becomes its digits. At 13900000000 it is beyond 32
        // bits, so it has to be read as a wider integer.
        QTest::newRow("mobile wins") << R"({"id": "7", "name": "七", "mobile": 13900000000, "raw_login_mobile": "x"})"
                                     << "7"
                                     << "七"
                                     << "13900000000";
    }
    void userObjectsParseLeniently() {
        QFETCH(QString, json);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, mobile);
        const AuthIdentity identity = parseAuthIdentity(Json::parse(json.toStdString()));
        QCOMPARE(identity.id, id);
        QCOMPARE(identity.accountName, name);
        // Compares the optional itself, so an absent number and an empty one are different
        // results.
        QCOMPARE(identity.mobile, mobile == QLatin1String("-") ? std::nullopt : std::optional<QString>(mobile));
        // The cache's form reads back as the same identity.
        QCOMPARE(parseAuthIdentity(identity.toUser().toJson()), identity);
    }

    // Both an id and a name are required, and each has its own message. A value of the wrong type
    // is reported like a blank one.
    void userObjectsWithoutIdOrNameFail() {
        QCOMPARE(authRecordsFormatError(parse(R"({"id": " ", "username": "a"})")),
                 QStringLiteral("Auth identity id must be a non-blank string"));
        // A number is accepted as an id, but a boolean is not.
        QCOMPARE(authRecordsFormatError(parse(R"({"id": true, "username": "a"})")),
                 QStringLiteral("Auth identity id must be a non-blank string"));
        // The id is valid here, so the name is what fails: a blank username and a numeric name
        // leave no candidate.
        QCOMPARE(authRecordsFormatError(parse(R"({"id": 1, "username": " ", "name": 3})")),
                 QStringLiteral("Auth identity account name must be a non-blank string"));
        // An array has no keys, so both fields are lacking; the id is the one reported, with no
        // separate message for a non-object.
        QCOMPARE(authRecordsFormatError(parse(R"([1])")),
                 QStringLiteral("Auth identity id must be a non-blank string"));
    }

    // The two text forms follow opposite rules. toString() must contain neither the phone number
    // nor the e-mail address, while the JSON made through toUser() carries both in full, in the
    // exact key order compared below.
    void identityTextMasksPersonalData() {
        const AuthIdentity identity{"7", "小明", QStringLiteral("a@b.c"), QStringLiteral("13800000000")};
        QVERIFY(!identity.toString().contains(QStringLiteral("13800000000")));
        QVERIFY(!identity.toString().contains(QStringLiteral("a@b.c")));
        QCOMPARE(identity.toUser().toJson().dump(),
                 std::string(R"({"id":"7","username":"小明","email":"a@b.c","mobile":"13800000000"})"));
    }

    void signInRepliesParse_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<int>("isNewUser"); // -1 none
        QTest::newRow("snake case, true") << R"({"user":{"id":1,"name":"a"},"access_token":"A","refresh_token":"R",)"
                                             R"("is_new_user":true})"
                                          << "A"
                                          << "R" << 1;
        QTest::newRow("camel case, 0") << R"({"user":{"id":1,"name":"a"},"accessToken":"A","refreshToken":"R",)"
                                          R"("is_new_user":0})"
                                       << "A"
                                       << "R" << 0;
        // The plain key token also serves as the access token. A reply without a refresh token
        // gives an empty string, not an error.
        QTest::newRow("token, text 1") << R"({"user":{"id":1,"name":"a"},"token":"A","is_new_user":"1"})"
                                       << "A"
                                       << "" << 1;
        // A reply without an access token still parses. Refusing it is left to DefaultAuthRepo,
        // which fails such a sign-in.
        QTest::newRow("nothing, text false") << R"({"user":{"id":1,"name":"a"},"is_new_user":"false"})"
                                             << ""
                                             << "" << 0;
        // The number 2 is neither true nor false, so the flag is absent while the rest of the
        // reply is still used.
        QTest::newRow("unreadable flag") << R"({"user":{"id":1,"name":"a"},"is_new_user":2})"
                                         << ""
                                         << "" << -1;
    }
    void signInRepliesParse() {
        QFETCH(QString, json);
        QFETCH(QString, access);
        QFETCH(QString, refresh);
        QFETCH(int, isNewUser);
        const SmsLoginResponse response = parseSmsLoginResponse(Json::parse(json.toStdString()));
        QCOMPARE(response.accessToken, access);
        QCOMPARE(response.refreshToken, refresh);
        // Maps the column back to three states: -1 gives no value, 0 gives false, 1 gives true.
        QCOMPARE(response.isNewUser, isNewUser < 0 ? std::nullopt : std::optional<bool>(isNewUser == 1));
    }

    void signInReplyWithoutUserObjectFails() {
        // The first reply has no user and the second has a string there. Both carry an access
        // token, so the user is the only reason to refuse them.
        for (const char* text : {R"({"access_token":"A"})", R"({"user":"7","access_token":"A"})"}) {
            try {
                parseSmsLoginResponse(parse(text));
                // Without this a reply that parsed would pass unnoticed, because the comparison
                // sits in the catch block.
                QFAIL("parsed");
            } catch (const FormatException& e) {
                QCOMPARE(e.message(), QStringLiteral("Auth response user must be an object"));
            }
        }
    }

    // Which entries exist before a read, what the read gives, and what is left afterwards.
    void cachedUserMigratesLegacyEntries_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("cachedUser");
        QTest::addColumn<QString>("currentUser");
        QTest::addColumn<QString>("expectedId");
        // Three different ids, so the id that comes back tells which entry the read used.
        const QString a = QStringLiteral(R"({"id":"1","username":"a"})");
        const QString b = QStringLiteral(R"({"id":"2","username":"b"})");
        const QString c = QStringLiteral(R"({"id":"3","username":"c"})");
        QTest::newRow("user wins, legacy removed") << a << b << c << "1";
        QTest::newRow("invalid user, cached_user moved") << QStringLiteral("{not json") << b << c << "2";
        // An empty cell means that the entry is not written before the read.
        QTest::newRow("current_user moved") << QString() << QString() << c << "3";
        // Well-formed JSON with a blank id is passed over just like text that is not JSON.
        QTest::newRow("invalid legacy skipped") << QString() << QStringLiteral(R"({"id":" "})") << c << "3";
        QTest::newRow("nothing") << QString() << QString() << QString() << "";
    }
    // Writes up to three entries, reads once, then looks at the raw store. In the second row the
    // read returns "2", user now holds that record, and both legacy keys are gone although
    // current_user held a valid record too.
    void cachedUserMigratesLegacyEntries() {
        QFETCH(QString, user);
        QFETCH(QString, cachedUser);
        QFETCH(QString, currentUser);
        QFETCH(QString, expectedId);
        QTemporaryDir dir;
        auto kv = KeyValueStore::open(dir.path());
        if (!user.isEmpty())
            kv->writeString(storageKeys::user, user);
        if (!cachedUser.isEmpty())
            kv->writeString(storageKeys::legacyCachedUser, cachedUser);
        if (!currentUser.isEmpty())
            kv->writeString(storageKeys::legacyCurrentUser, currentUser);
        KeyValueCachedUserStore store(kv);
        const auto identity = await(store.read());
        QCOMPARE(identity ? identity->id : QString(), expectedId);
        QVERIFY(!kv->contains(storageKeys::legacyCachedUser) || expectedId.isEmpty());
        QVERIFY(!kv->contains(storageKeys::legacyCurrentUser) || expectedId.isEmpty());
        // The entry is dereferenced below, so the row without a user has to skip this check.
        if (!expectedId.isEmpty()) {
            QCOMPARE(parseAuthIdentity(*kv->readJsonMap(storageKeys::user)).id, expectedId);
        }

        // No row uses the id 99, so this call must leave the entry alone. It has to come before
        // clear(), after which nothing would be left to tell the two apart.
        await(store.clearIfUser(QStringLiteral("99")));
        QCOMPARE(kv->contains(storageKeys::user), !expectedId.isEmpty());
        await(store.clear());
        QVERIFY(kv->keys().isEmpty());
    }

    // An entry of an older build holds the full number: it is read masked, and the file is masked too.
    void anOlderUserEntryIsReadWithItsPhoneMasked_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("mobile");
        QTest::newRow("full number") << QStringLiteral(R"({"id":"1","username":"a","mobile":"13800000001"})")
                                     << QStringLiteral("138****0001");
        // Masking has to be repeatable: a number already masked comes back unchanged.
        QTest::newRow("already masked") << QStringLiteral(R"({"id":"1","username":"a","mobile":"138****0001"})")
                                        << QStringLiteral("138****0001");
        QTest::newRow("empty") << QStringLiteral(R"({"id":"1","username":"a","mobile":""})") << QString();
    }
    void anOlderUserEntryIsReadWithItsPhoneMasked() {
        QFETCH(QString, entry);
        QFETCH(QString, mobile);
        QTemporaryDir dir;
        auto kv = KeyValueStore::open(dir.path());
        kv->writeString(storageKeys::user, entry);
        KeyValueCachedUserStore store(kv);
        const auto identity = await(store.read());
        QVERIFY(identity);
        // value_or treats an absent number and an empty one alike, which is what the row with an
        // empty mobile expects.
        QCOMPARE(identity->mobile.value_or(QString()), mobile);
        // The file is opened directly below, so the rewritten entry has to be on disk first.
        QVERIFY(kv->flush().wait());
        // Parses the stored entry without going through the cached-user store, so the mask must be
        // in the entry itself and not merely added while reading.
        QCOMPARE(parseAuthIdentity(*kv->readJsonMap(storageKeys::user)).mobile.value_or(QString()), mobile);
        QFile file(kv->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Searches the raw bytes of the whole file, so a copy of the full number under another key
        // would be noticed too.
        QVERIFY(!file.readAll().contains("13800000001"));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included after it.
MZ_TEST(AuthRecordsTest)
#include "AuthRecordsTest.moc"
