/*
 * Tests the path of a user profile from service JSON through the reader, the cache record and the
 * repository that chooses between cache and remote. The reader tests feed JSON text to
 * parseUserProfile and check either one resulting field or the refusal message. The storage tests
 * build a fresh ProfileStorage, whose store, clock, cache, remote and repo work on the same data,
 * so a record written through one can be inspected through another. The upload and update checks
 * use a real ApiProfileRemoteDataSource instead, and the last test drives session changes and
 * watches the store being emptied.
 */
#include "core/async/TimerSource.h"
#include "support/TestSupport.h"

#include "ProfileTestSupport.h"

#include "core/network/ApiClient.h"
#include "core/network/CreateHttpClient.h"
#include "core/result/Exceptions.h"
#include "features/account/profile/UserProfile.h"
#include "features/account/realname/MaskIdCard.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// Returns the refusal message, or an empty string when the object is accepted, so a refusal row
// fails if parsing unexpectedly succeeds. Only FormatException is caught; another exception type
// leaves the helper and fails the test.
QString profileRepoFormatError(const Json& object) {
    try {
        parseUserProfile(object);
    } catch (const FormatException& error) {
        return error.message();
    }
    return {};
}

// Fills the identity fields as well as ordinary ones, so a cache round trip has something to drop
// and something to keep. The phone is already masked because the whole profile is compared
// afterwards, and the cache would give a full number back masked.
UserProfile sensitiveProfile(const QString& id) {
    UserProfile profile = profileOf(id, QStringLiteral("小墨"));
    profile.realNameStatus = statusOf(1);
    profile.realNameStatus.realName = QStringLiteral("张三");
    profile.realNameStatus.idCard = QStringLiteral("11010519491231002X");
    profile.realNameStatus.idCardFrontUrl = QStringLiteral("https://cdn.example/front.png");
    profile.realNameStatus.idCardBackUrl = QStringLiteral("https://cdn.example/back.png");
    profile.realNameStatus.verifiedAt = QStringLiteral("2025-03-07 10:00:00");
    profile.avatar = QStringLiteral("https://cdn.example/a.png");
    profile.phone = QStringLiteral("138****0001");
    profile.userNo = QStringLiteral("MZ000042");
    profile.createdAt = QStringLiteral("2025-03-07T10:00:00");
    return profile;
}

// The profile as the cache gives it back: the real-name identity and the ID photos are never stored.
UserProfile withoutIdentity(UserProfile profile) {
    // Just these four fields are cleared. The status, verifiedAt, avatar, phone, user number and
    // creation time stay, so the comparison also proves that they survive storage.
    profile.realNameStatus.realName.clear();
    profile.realNameStatus.idCard.clear();
    profile.realNameStatus.idCardFrontUrl.clear();
    profile.realNameStatus.idCardBackUrl.clear();
    return profile;
}

} // namespace

// Qt Test runs the private slots and feeds the rows of a slot named X_data to the slot X. The
// class has no data members, so nothing carries over from one slot or row to the next.
class ProfileRepoTest : public QObject {
    Q_OBJECT

private slots:
    void readerFallbacks_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Holds the members without the surrounding braces, so a row can append more members to
        // it; the row helper below adds the braces.
        const QString base = QStringLiteral(R"("id": 7, "nickname": "墨", "auth_status": 0)");
        auto row = [&](const char* name, const QString& extra, const char* field, const QString& expected) {
            QTest::newRow(name) << QStringLiteral("{") + extra + QStringLiteral("}") << QString::fromLatin1(field)
                                << expected;
        };
        // A number is accepted as an id and turned into text, 42 becoming "42", whereas a boolean
        // id is refused in readerRefusals.
        row("numeric id becomes text", QStringLiteral(R"("id": 42, "nickname": "墨", "auth_status": 0)"), "id",
            QStringLiteral("42"));
        row("string id trimmed", QStringLiteral(R"("id": " u-1 ", "nickname": "墨", "auth_status": 0)"), "id",
            QStringLiteral("u-1"));
        // A nickname of spaces counts as missing, so the reader goes on to name and trims it.
        row("blank nickname falls back to name",
            QStringLiteral(R"("id": 7, "nickname": "  ", "name": " 阿墨 ", "auth_status": 0)"), "nickname",
            QStringLiteral("阿墨"));
        // Unlike the id, a nickname is not converted from a number: 12 is passed over and username
        // is used.
        row("numeric nickname skipped",
            QStringLiteral(R"("id": 7, "nickname": 12, "username": "user", "auth_status": 0)"), "nickname",
            QStringLiteral("user"));
        // The status may arrive as padded text: " 2 " is trimmed and read as the integer 2.
        row("status used when auth_status absent", QStringLiteral(R"("id": 7, "nickname": "墨", "status": " 2 ")"),
            "authStatus", QStringLiteral("2"));
        // With no status name in the JSON, the name is derived from the status code, so 2 gives
        // 驳回.
        row("status name by status 2", QStringLiteral(R"("id": 7, "nickname": "墨", "status": "2")"), "statusName",
            QStringLiteral("驳回"));
        // A floating-point number is accepted when its value is whole: 1.0 reads as 1, while 1.5
        // is refused in readerRefusals.
        row("auth_status 1.0 is 1", QStringLiteral(R"("id": 7, "nickname": "墨", "auth_status": 1.0)"), "authStatus",
            QStringLiteral("1"));
        row("status_name second choice", base + QStringLiteral(R"(, "status_name": " 审核中 ")"), "statusName",
            QStringLiteral("审核中"));
        // An empty string is a present value and ends the search, so biography is not consulted.
        // The next row shows the contrast: null counts as absent and lets biography answer.
        row("empty bio stops the fallback", base + QStringLiteral(R"(, "bio": "", "biography": "b")"), "bio",
            QString());
        row("null bio falls back", base + QStringLiteral(R"(, "bio": null, "biography": "b")"), "bio",
            QStringLiteral("b"));
        // The number becomes text in full. The reader does not mask phones; masking shows up when
        // a profile is read from the cache.
        row("display_phone fallback", base + QStringLiteral(R"(, "display_phone": 13800000000)"), "phone",
            QStringLiteral("13800000000"));
        row("user_number fallback", base + QStringLiteral(R"(, "user_number": "MZ1")"), "userNo",
            QStringLiteral("MZ1"));
        row("joinedDate last fallback", base + QStringLiteral(R"(, "joinedDate": "2025-01-02")"), "createdAt",
            QStringLiteral("2025-01-02"));
        // Both dates are present here, which fixes their order: registered_at wins over
        // joinedDate.
        row("registered_at before joinedDate", base + QStringLiteral(R"(, "registered_at": "r", "joinedDate": "j")"),
            "createdAt", QStringLiteral("r"));
        // Optional text such as location keeps its outer spaces, unlike the id, the nickname and
        // the status name, which are trimmed.
        row("coerced strings are not trimmed", base + QStringLiteral(R"(, "location": " 杭州 ")"), "location",
            QStringLiteral(" 杭州 "));
    }
    void readerFallbacks() {
        QFETCH(QString, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const UserProfile profile = parseUserProfile(Json::parse(json.toStdString()));
        const QHash<QString, QString> fields{
            {QStringLiteral("id"), profile.id},
            {QStringLiteral("nickname"), profile.nickname},
            {QStringLiteral("authStatus"), QString::number(profile.realNameStatus.status)},
            {QStringLiteral("statusName"), profile.realNameStatus.statusName},
            {QStringLiteral("bio"), profile.bio.value_or(QStringLiteral("<none>"))},
            {QStringLiteral("phone"), profile.phone.value_or(QStringLiteral("<none>"))},
            {QStringLiteral("userNo"), profile.userNo.value_or(QStringLiteral("<none>"))},
            {QStringLiteral("createdAt"), profile.createdAt.value_or(QStringLiteral("<none>"))},
            {QStringLiteral("location"), profile.location.value_or(QStringLiteral("<none>"))},
        };
        QCOMPARE(fields.value(field), expected);
    }

    void readerRefusals_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        const QString idMessage = QStringLiteral("Profile id must be a non-blank string");
        const QString nameMessage = QStringLiteral("Profile nickname must be a non-blank string");
        const QString statusMessage = QStringLiteral("Profile auth_status must be an integer from 0 to 2");
        QTest::newRow("blank id") << QStringLiteral(R"({"id": "  ", "nickname": "n", "auth_status": 0})") << idMessage;
        QTest::newRow("boolean id") << QStringLiteral(R"({"id": true, "nickname": "n", "auth_status": 0})")
                                    << idMessage;
        // The numeric name is skipped just like a numeric nickname, so no candidate is left and
        // the nickname message is expected.
        QTest::newRow("no nickname") << QStringLiteral(R"({"id": 1, "name": 5, "auth_status": 0})") << nameMessage;
        QTest::newRow("status 3") << QStringLiteral(R"({"id": 1, "nickname": "n", "auth_status": 3})") << statusMessage;
        QTest::newRow("status 1.5") << QStringLiteral(R"({"id": 1, "nickname": "n", "auth_status": 1.5})")
                                    << statusMessage;
        // Null is treated as absent and there is no status to fall back to. The reader then
        // refuses the profile instead of assuming status 0.
        QTest::newRow("null auth_status and no status")
            << QStringLiteral(R"({"id": 1, "nickname": "n", "auth_status": null})") << statusMessage;
    }
    void readerRefusals() {
        QFETCH(QString, json);
        QFETCH(QString, message);
        QCOMPARE(profileRepoFormatError(Json::parse(json.toStdString())), message);
    }

    // The cache never keeps the real name, the ID number or the ID photos; the rest reads back equal.
    void cacheRecordLeavesOutIdentity() {
        ProfileStorage s;
        const UserProfile profile = sensitiveProfile(QStringLiteral("42"));
        s.cache->write(QStringLiteral("42"), profile);
        // Stored as JSON (not as text inside JSON).
        const std::optional<Json> held = s.store->readJsonMap(QStringLiteral("profile_user_42"));
        // QVERIFY returns from the slot on failure, so the optional is not dereferenced below when
        // no record was found.
        QVERIFY(held);
        const Json record = *held;
        const QString stored = QString::fromStdString(record.dump());
        for (const QString& secret : {QStringLiteral("张三"), QStringLiteral("11010519491231002X"),
                                      QStringLiteral("front.png"), QStringLiteral("back.png")})
            QVERIFY2(!stored.contains(secret), qPrintable(secret));
        QCOMPARE(record["version"].get<int>(), 1);
        // The timestamp must equal the test clock's milliseconds, which shows that the cache takes
        // its time from that clock. The freshness tests depend on this.
        QCOMPARE(record["cachedAt"].get<qint64>(), s.clock.nowMsSinceEpoch());
        // The record stores the nickname under the key name, which is one of the keys the reader
        // accepts for it.
        QCOMPARE(QString::fromStdString(record["profile"]["name"].get<std::string>()), QStringLiteral("小墨"));
        QCOMPARE(s.cache->read(QStringLiteral("42")), std::optional<UserProfile>(withoutIdentity(profile)));
        // The text form of a profile must also leave out the ID number and the real name, even
        // though this object still holds both.
        QVERIFY(!profile.toString().contains(QStringLiteral("11010519491231002X")));
        QVERIFY(!profile.toString().contains(QStringLiteral("张三")));
    }

    void cacheFreshnessFollowsTheClock_data() {
        QTest::addColumn<int>("ageMinutes");
        QTest::addColumn<bool>("fresh");
        // The age limit lies between these two rows: at 59 minutes the cache answers, at 61 the
        // remote is asked. The exact limit is not pinned down here.
        QTest::newRow("59 minutes") << 59 << true;
        QTest::newRow("61 minutes") << 61 << false;
        QTest::newRow("written in the future") << -30 << true;
    }
    void cacheFreshnessFollowsTheClock() {
        QFETCH(int, ageMinutes);
        QFETCH(bool, fresh);
        ProfileStorage s;
        const TimePoint written = s.clock.now();
        if (ageMinutes < 0)
            s.clock.setNow(written + std::chrono::minutes(ageMinutes));
        s.cache->write(QStringLiteral("7"), profileOf(QStringLiteral("7")));
        s.clock.setNow(written + std::chrono::minutes(std::max(ageMinutes, 0)));
        // The remote offers a different nickname from the cached one, so the result itself reveals
        // which source answered.
        s.remote->get.value = profileOf(QStringLiteral("7"), QStringLiteral("新名字"));

        const auto result = await(s.repo->getProfile(QStringLiteral("7")));
        QVERIFY(result.isSuccess());
        // The call count is checked as well as the name: a fresh record must spare the request
        // altogether, and a stale one must cause exactly one.
        QCOMPARE(s.remote->get.calls, fresh ? 0 : 1);
        QCOMPARE(result.value().nickname, fresh ? QStringLiteral("墨舟用户") : QStringLiteral("新名字"));
    }

    void invalidAndForeignRecordsAreRemovedAndNeverShown_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("removed");
        const QString profile = QStringLiteral(R"({"id":"7","name":"旧","auth_status":0})");
        // The two-argument arg() replaces both markers in a single pass. Putting "%1" back in
        // place of %1 keeps that marker open for the test body, which fills in the current time.
        QTest::newRow("version 2")
            << QStringLiteral(R"({"version":2,"cachedAt":%1,"profile":%2})").arg(QStringLiteral("%1"), profile) << true;
        // The quotes around the marker turn the timestamp into a JSON string, which makes the
        // record invalid even though its digits are right.
        QTest::newRow("string cachedAt")
            << QStringLiteral(R"({"version":1,"cachedAt":"%1","profile":%2})").arg(QStringLiteral("%1"), profile)
            << true;
        // The record sits under the key of user 7 but holds a profile with id 8, so the cache must
        // compare the id inside with the one asked for.
        QTest::newRow("another account's profile")
            << QStringLiteral(R"({"version":1,"cachedAt":%1,"profile":{"id":"8","name":"他","auth_status":0}})")
            << true;
        // The profile has no name of any kind, so the reader refuses it and the cache treats the
        // whole record as invalid.
        QTest::newRow("unreadable profile")
            << QStringLiteral(R"({"version":1,"cachedAt":%1,"profile":{"id":"7","auth_status":0}})") << true;
        // An array is not shown either, but read() leaves it in the store; it goes when the next
        // write replaces it.
        QTest::newRow("not a JSON object") << QStringLiteral("[1,2]") << false;
    }
    void invalidAndForeignRecordsAreRemovedAndNeverShown() {
        QFETCH(QString, record);
        QFETCH(bool, removed);
        ProfileStorage s;
        // Written straight to the store, bypassing the cache, because write() would not produce
        // such records. For "[1,2]", which has no marker, arg() returns the text unchanged and
        // logs a warning.
        s.store->writeString(QStringLiteral("profile_user_7"), record.arg(s.clock.nowMsSinceEpoch()));
        QCOMPARE(s.cache->read(QStringLiteral("7")), std::optional<UserProfile>());
        QCOMPARE(s.store->contains(QStringLiteral("profile_user_7")), !removed);

        // Whatever was there, the service's profile is fetched and replaces it.
        s.remote->get.value = profileOf(QStringLiteral("7"), QStringLiteral("新"));
        const auto result = await(s.repo->getProfile(QStringLiteral("7")));
        QCOMPARE(result.value().nickname, QStringLiteral("新"));
        QCOMPARE(s.cache->read(QStringLiteral("7"))->nickname, QStringLiteral("新"));
    }

    // A record of an older build holds the full number: it is read masked.
    void anOlderRecordIsReadWithItsPhoneMasked() {
        ProfileStorage s;
        const QString record = QStringLiteral(
            R"({"version":1,"cachedAt":%1,"profile":{"id":"7","name":"旧","auth_status":0,"phone":"13800000001"}})");
        s.store->writeString(QStringLiteral("profile_user_7"), record.arg(s.clock.nowMsSinceEpoch()));
        const auto profile = s.cache->read(QStringLiteral("7"));
        QVERIFY(profile);
        // The first three and last four digits stay and the middle four are replaced: 13800000001
        // becomes 138****0001.
        QCOMPARE(profile->phone, std::optional<QString>(QStringLiteral("138****0001")));
    }

    // Plants three old keys before each operation, since the previous one has removed some of
    // them. A read drops the two keys without a user id, while a write or a clear also drops the
    // timestamp key of its user.
    void everyOperationRemovesTheLegacyKeys() {
        ProfileStorage s;
        auto plant = [&]() {
            for (const QString& key : {QStringLiteral("profile_user"), QStringLiteral("profile_user_timestamp"),
                                       QStringLiteral("profile_user_7_timestamp")})
                s.store->writeString(key, QStringLiteral("old"));
        };
        plant();
        s.cache->read(QStringLiteral("7"));
        QVERIFY(!s.store->contains(QStringLiteral("profile_user")));
        QVERIFY(!s.store->contains(QStringLiteral("profile_user_timestamp")));
        // A read leaves the timestamp key of the user in place; the write and clear checks below
        // expect it gone.
        QVERIFY(s.store->contains(QStringLiteral("profile_user_7_timestamp")));
        plant();
        s.cache->write(QStringLiteral("7"), profileOf(QStringLiteral("7")));
        // Comparing the whole key list proves that the write left its own record and nothing else.
        QCOMPARE(s.store->keys(), QStringList{QStringLiteral("profile_user_7")});
        plant();
        s.cache->clear(QStringLiteral("7"));
        QVERIFY(s.store->keys().isEmpty());
    }

    void recordKeyEncodesTheUserId() {
        // The user id is percent-encoded from its UTF-8 bytes and the prefix stays plain. A slash
        // becomes %2F and a space %20; 墨 takes three bytes, hence three escapes.
        QCOMPARE(ProfileCache::recordKey(QStringLiteral("a/b c")), QStringLiteral("profile_user_a%2Fb%20c"));
        QCOMPARE(ProfileCache::recordKey(QStringLiteral("墨")), QStringLiteral("profile_user_%E5%A2%A8"));
    }

    void failuresFallBackToTheFreshCache() {
        ProfileStorage s;
        s.remote->get.failure = NetworkFailure(QStringLiteral("offline"));
        // Nothing cached: the failure itself.
        auto result = await(s.repo->getProfile(QStringLiteral("7"), true));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().is<NetworkFailure>());

        s.cache->write(QStringLiteral("7"), profileOf(QStringLiteral("7"), QStringLiteral("缓存")));
        result = await(s.repo->getProfile(QStringLiteral("7"), true));
        // Passing true asks the remote even though a fresh record exists: one call came from the
        // empty-cache case and one from this request. The cached name is returned only after that
        // second call has failed.
        QCOMPARE(s.remote->get.calls, 2);
        QCOMPARE(result.value().nickname, QStringLiteral("缓存"));

        // A reply for another account is a failure too: never cached, the cache answers.
        s.remote->get.failure.reset();
        s.remote->get.value = profileOf(QStringLiteral("8"), QStringLiteral("他人"));
        result = await(s.repo->getProfile(QStringLiteral("7"), true));
        QCOMPARE(result.value().nickname, QStringLiteral("缓存"));
        // With the cached record gone there is nothing to fall back to, so the mismatch between
        // the ids 7 and 8 surfaces as the failure itself.
        s.cache->clear(QStringLiteral("7"));
        result = await(s.repo->getProfile(QStringLiteral("7"), true));
        QVERIFY(result.failure().is<UnexpectedFailure>());
        // The foreign profile must be stored neither under the id that was asked for nor under its
        // own.
        QVERIFY(!s.store->contains(QStringLiteral("profile_user_7")));
        QVERIFY(!s.store->contains(QStringLiteral("profile_user_8")));
    }

    // A failed change must be reported even though a cached profile exists, because returning the
    // old profile would look like success. A successful change overwrites the cached record with
    // the service's reply.
    void changesDoNotFallBackAndCacheTheirResult() {
        ProfileStorage s;
        s.cache->write(QStringLiteral("7"), profileOf(QStringLiteral("7")));
        s.remote->update.failure = NetworkFailure(QStringLiteral("offline"));
        auto result = await(s.repo->updateProfile(QStringLiteral("7"), QStringLiteral("新")));
        QVERIFY(result.failure().is<NetworkFailure>());
        s.remote->update.failure.reset();
        s.remote->update.value = profileOf(QStringLiteral("7"), QStringLiteral("新"));
        result = await(s.repo->updateProfile(QStringLiteral("7"), QStringLiteral("新")));
        QCOMPARE(s.remote->lastName, std::optional<QString>(QStringLiteral("新")));
        QCOMPARE(s.cache->read(QStringLiteral("7"))->nickname, QStringLiteral("新"));
    }

    void avatarFileChecksComeBeforeAnyRequest_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withBytes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // The two extension rows supply bytes, so missing content cannot be the cause of the
        // refusal.
        QTest::newRow("unsupported extension") << QStringLiteral("a.gif") << true << QString()
                                               << QStringLiteral("不支持的图片格式：.gif，请选择 jpg/png/webp");
        // A name without a dot has an empty extension, which leaves a bare dot in the message.
        QTest::newRow("no extension") << QStringLiteral("avatar") << true << QString()
                                      << QStringLiteral("不支持的图片格式：.，请选择 jpg/png/webp");
        // The upper-case extension is accepted, so this row gets as far as the content check.
        // There a data URL does not count as a file path.
        QTest::newRow("data URL path") << QStringLiteral("a.PNG") << false << QStringLiteral("data:image/png;base64,AA")
                                       << QStringLiteral("没有选择文件内容");
        QTest::newRow("neither bytes nor path")
            << QStringLiteral("a.webp") << false << QString() << QStringLiteral("没有选择文件内容");
    }
    void avatarFileChecksComeBeforeAnyRequest() {
        QFETCH(QString, name);
        QFETCH(bool, withBytes);
        QFETCH(QString, path);
        QFETCH(QString, message);
        // No server: a request would fail as a network error, not as these checks.
        auto api = std::make_shared<ApiClient>(
            createHttpClient(QStringLiteral("http://127.0.0.1:9"), apiHttpClientOptions({}, TimerSource::system())));
        ApiProfileRemoteDataSource remote(api);
        AvatarFile file;
        file.name = name;
        // Bytes and path stay unset unless the row asks for them, so the last row reaches the data
        // source with neither.
        if (withBytes)
            file.bytes = QByteArray("png");
        if (!path.isEmpty())
            file.path = path;
        try {
            // The data source reports a refusal by throwing an AppFailure out of await, unlike the
            // repository, whose calls return a result to inspect.
            await(remote.uploadAvatar(file));
            QFAIL("the upload should have been refused");
        } catch (const AppFailure& failure) {
            QVERIFY(failure.is<ValidationFailure>());
            QCOMPARE(failure.message(), message);
        }
        // The extension comes back in lower case and without its dot, so A.PNG gives png.
        QCOMPARE(avatarFileExtension(QStringLiteral("A.PNG")), QStringLiteral("png"));
    }

    void anEmptyNameIsRefusedWithoutARequest() {
        auto api = std::make_shared<ApiClient>(
            createHttpClient(QStringLiteral("http://127.0.0.1:9"), apiHttpClientOptions({}, TimerSource::system())));
        ApiProfileRemoteDataSource remote(api);
        try {
            // Neither an absent value nor an empty string counts as a change, so this call has
            // nothing to send.
            await(remote.updateProfile(std::nullopt, QString()));
            QFAIL("an empty change should have been refused");
        } catch (const AppFailure& failure) {
            QVERIFY(failure.is<ValidationFailure>());
            QCOMPARE(failure.message(), QStringLiteral("至少提供一个有效的资料字段"));
        }
    }

    // Sign-out, another account and a new session of the same account each remove the previous record.
    void accountChangesRemoveThePreviousRecord() {
        ProfileStorage s;
        SessionDriver session;
        session.signIn(QStringLiteral("7"), 1);
        auto overrides = session.overrides();
        // Puts this test's repository behind the provider, so that the invalidator clears the
        // store inspected below.
        overrides.push_back(profileRepoProvider.overrideWithValue(s.repo));
        Scope scope(overrides);
        QVERIFY(scope.read(profileCacheInvalidatorProvider));
        // Listening has to begin before the session changes that follow. The callback ignores its
        // values, because the test judges by what is left in the store.
        auto subscription = scope.listen<bool>(profileCacheInvalidatorProvider, [](const bool&, const bool&) {});

        s.cache->write(QStringLiteral("7"), profileOf(QStringLiteral("7")));
        s.store->writeString(QStringLiteral("profile_user_7_timestamp"), QStringLiteral("1"));
        // The user id stays 7 and only the session number goes from 1 to 2, which must be enough
        // to remove the record and its old timestamp key.
        session.signIn(QStringLiteral("7"), 2);
        // Pending events are run before the store is checked, so a removal that was queued by the
        // session change has taken place.
        processEvents();
        QVERIFY(s.store->keys().isEmpty());

        s.cache->write(QStringLiteral("7"), profileOf(QStringLiteral("7")));
        // Here the session number stays 2 and only the user changes. The record to remove belongs
        // to the previous user, 7, not to the one now signed in.
        session.signIn(QStringLiteral("8"), 2);
        processEvents();
        QVERIFY(!s.store->contains(QStringLiteral("profile_user_7")));

        s.cache->write(QStringLiteral("8"), profileOf(QStringLiteral("8")));
        session.set(AuthSessionView{QStringLiteral("8"), 2, true, std::nullopt});
        QVERIFY(s.store->contains(QStringLiteral("profile_user_8")));
        session.signOut(3);
        processEvents();
        QVERIFY(s.store->keys().isEmpty());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file, and
// it must come after the class definition.
MZ_TEST(ProfileRepoTest)
#include "ProfileRepoTest.moc"
