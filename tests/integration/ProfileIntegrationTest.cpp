/*
 * Drives the account features through their real client classes against an in-process server,
 * covering profile load, rename and cache, avatar upload, identity verification, and what ends up
 * in logs and on disk. A fixture signs in by SMS with the code read from the server's console
 * output, then hands out notifiers from one scope whose providers are overridden with the
 * fixture's own objects. Tests act through a notifier and then compare three views of the result:
 * the client state, the requests the server logged and the stored key-value data. The scope has to
 * go before the diagnostics sink is restored, because the sink writes into the fixture.
 */
#include "support/TestSupport.h"

#include "core/async/UiDispatcher.h"
#include "core/scope/PlatformProviders.h"

#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"
#include "core/storage/KeyValueStore.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/profile/ProfileNotifier.h"
#include "features/account/profile/ProfileRepo.h"
#include "features/account/realname/RealNameAuthNotifier.h"
#include "features/account/realname/RealNameValidators.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/settings/AccountCancellationActions.h"
#include "features/account/settings/AccountCancellationController.h"

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;

namespace {

// The two numbers differ in the last digit alone, which is the check digit. For the first 17
// digits the weighted sum is 196, 196 mod 11 is 9, and remainder 9 calls for a final 3, so the
// number ending in 4 fails.
const QString kValidId = QStringLiteral("440304199001011233");
const QString kWrongCheckId = QStringLiteral("440304199001011234");
const QString kName = QStringLiteral("李雨桐");

// The real stack (API client with the authentication stage, session store, key-value store, account controller,
// profile and real-name providers) against the in-process stand-in.
struct ProfileStack : SignedInStandin {
    // Filled by the sink lambda, which captures this object. The sink must therefore be replaced
    // before the fixture is destroyed.
    QStringList diagnosticsLines;
    diagnostics::Sink previousSink;
    std::unique_ptr<Scope> scope;

    // The sink goes in before the scope is built, so lines written while providers start up are
    // collected too. The overrides hand the scope the same session, controller, client and store
    // that the tests inspect directly.
    ProfileStack() {
        previousSink = diagnostics::setSink([this](const QString& line) { diagnosticsLines << line; });
        std::vector<Override> overrides = sessionViewRootOverrides();
        overrides.push_back(authSessionStoreProvider.overrideWithValue(session));
        overrides.push_back(authControllerProvider.overrideWithValue(controller));
        overrides.push_back(apiClientProvider.overrideWithValue(api));
        overrides.push_back(keyValueStoreProvider.overrideWithValue(keyValue));
        // Passed as a pointer to the fixture's own clock, so advancing that clock in a test also
        // moves time for the providers.
        overrides.push_back(clockProvider.overrideWithValue(&clock));
        scope = std::make_unique<Scope>(overrides);
        // The value is dropped because the read is made for its effect: it brings the invalidator
        // to life in this scope. The sign-out check, which waits for the account's cached record
        // to vanish, relies on it.
        scope->read(profileCacheInvalidatorProvider);
    }
    ~ProfileStack() override {
        // Providers are torn down while the sink still points here, so lines they write on the way
        // out land in a live list. Swapping the two steps would send those lines to the previous
        // sink.
        scope.reset();
        diagnostics::setSink(previousSink);
    }

    QString lastCode() const { return lastSmsCode(console); }
    // Runs the whole SMS sign-in and returns the identity. It throws instead of using a test
    // macro, because those macros return void and could not leave a function that returns a value.
    AuthIdentity signIn(const QString& phone) {
        if (!await(controller->sendSmsCode(phone)))
            throw std::runtime_error("code not sent");
        // Each sign-in moves the clock on by a minute, so a second one in the same test asks for
        // its code at least 60 seconds after the first.
        clock.advance(std::chrono::seconds(60));
        const auto result = await(controller->loginWithSms(phone, lastCode(), {}));
        if (!result)
            throw std::runtime_error("sign-in failed");
        return result->identity;
    }
    // Reads the provider afresh on each call, so a waiting loop that calls it sees the current
    // state and not an old copy.
    LoadState<UserProfile> profile() { return scope->read(userProfileProvider); }
    std::shared_ptr<ProfileNotifier> profileNotifier() { return scope->read(userProfileNotifierProvider); }
    std::shared_ptr<RealNameAuthNotifier> realName() { return scope->read(realNameAuthNotifierProvider); }
    QList<StandinRequest> requests(const QByteArray& method, const QString& path) {
        return server.requestLog().matching(method, path);
    }
    // Everything the program and the stand-in wrote for a developer.
    QString logs() const { return (diagnosticsLines + console).join(QLatin1Char('\n')); }
};

// Builds the picture in memory, so a test can hold the exact bytes and compare them with both the
// uploaded part and the served reply.
QByteArray pngBytes() {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(0xC9, 0xA5, 0x6A));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class ProfileIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void profileLoadsRenamesAndIsCachedPerAccount() {
        ProfileStack s;
        const AuthIdentity me = s.signIn(QStringLiteral("13800000101"));
        // The load is asynchronous. Dereferencing the value before the state holds data would read
        // an empty optional.
        QVERIFY(waitFor([&] { return s.profile().isData(); }));
        const UserProfile loaded = *s.profile().value;
        QCOMPARE(loaded.id, me.id);
        // The masked form keeps the first three and last four digits: 13800000101 becomes
        // 138****0101.
        QCOMPARE(loaded.phone, std::optional<QString>(QStringLiteral("138****0101")));
        QVERIFY(loaded.userNo && loaded.userNo->startsWith(QStringLiteral("MZ")));
        QVERIFY(loaded.createdAt.has_value());
        QVERIFY(s.keyValue->contains(ProfileCache::recordKey(me.id)));

        QVERIFY(await(s.profileNotifier()->updateName(QStringLiteral("雨夜导演"))));
        QCOMPARE(s.profile().value->nickname, QStringLiteral("雨夜导演"));
        // A rename has to reach the session's identity as well as the profile, since the two are
        // held separately.
        QCOMPARE(s.controller->state().identity()->accountName, QStringLiteral("雨夜导演"));
        const auto put = s.requests("PUT", QStringLiteral("/api/mobile/user/profile"));
        QCOMPARE(put.size(), 1);
        QVERIFY(put[0].json() == Json({{"name", "雨夜导演"}}));
        QCOMPARE(put[0].header("Authorization").left(7), QByteArray("Bearer "));

        // A name the service refuses: its own reason, the profile as it was.
        QVERIFY(!await(s.profileNotifier()->updateName(QString(21, QChar(0x58A8)))));
        // The refused name has 21 characters, one over the limit. The state carries the message
        // beside the old value, so a failed rename does not blank the profile.
        QCOMPARE(s.profile().message, QStringLiteral("用户名不能超过 20 个字符"));
        QCOMPARE(s.profile().value->nickname, QStringLiteral("雨夜导演"));

        // Within the hour the cache answers; a forced reload asks the service.
        const auto gets = s.requests("GET", QStringLiteral("/api/mobile/user/profile")).size();
        // Called without the force argument, so the fresh record may answer. The unchanged GET
        // count on the next check is what proves no request went out.
        QCOMPARE(await(s.scope->read(profileRepoProvider)->getProfile(me.id)).value().nickname,
                 QStringLiteral("雨夜导演"));
        QCOMPARE(s.requests("GET", QStringLiteral("/api/mobile/user/profile")).size(), gets);

        // Signing out removes the account's record and leaves the profile loading.
        await(s.controller->logout());
        // The record's removal is waited for, not checked straight after the sign-out, because it
        // may finish later than the awaited call.
        QVERIFY(waitFor([&] { return !s.keyValue->contains(ProfileCache::recordKey(me.id)); }));
        QCOMPARE(s.profile(), LoadState<UserProfile>::loading());
    }

    void avatarUploadArrivesAsMultipartAndIsServed() {
        ProfileStack s;
        s.signIn(QStringLiteral("13800000102"));
        QVERIFY(waitFor([&] { return s.profile().isData(); }));
        const QByteArray png = pngBytes();
        // The upper-case extension is deliberate input: the name must arrive unchanged, while the
        // picture is still served as image/png.
        const QString path = s.dir.filePath(QStringLiteral("me.PNG"));
        {
            // The enclosing block closes the file before the upload starts, so the buffered bytes
            // are on disk when the path is read.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(png);
        }
        QVERIFY(await(s.profileNotifier()->uploadAvatar(AvatarFile{path, std::nullopt, QStringLiteral("me.PNG")})));

        const auto uploads = s.requests("POST", QStringLiteral("/api/mobile/file/upload"));
        QCOMPARE(uploads.size(), 1);
        const auto parts = uploads[0].parts();
        QCOMPARE(parts.size(), 2);
        // Parts are recognised by name, so their order in the body does not matter. Together with
        // the count of two, both flags being true leaves no room for an extra part.
        bool sawFile = false;
        bool sawScene = false;
        for (const auto& part : parts) {
            if (part.name == QLatin1String("file")) {
                sawFile = part.fileName == QLatin1String("me.PNG") && part.data == png;
            } else if (part.name == QLatin1String("scene_key")) {
                sawScene = part.data == "avatars";
            }
        }
        QVERIFY(sawFile);
        QVERIFY(sawScene);
        const auto put = s.requests("PUT", QStringLiteral("/api/mobile/user/profile"));
        QCOMPARE(put.size(), 1);
        // The address comes from the updated profile and must equal the one sent in the PUT, which
        // ties the upload's reply to the rename-style update that follows it.
        const QString avatar = *s.profile().value->avatar;
        QVERIFY(put[0].json() == Json({{"avatar", avatar.toStdString()}}));

        // The picture is served where the reply said.
        const HttpResponse served = await(s.api->get(avatar));
        QCOMPARE(served.statusCode, 200);
        QCOMPARE(served.rawBody, png);
        QCOMPARE(served.header("Content-Type"), QByteArray("image/png"));
    }

    void realNameSubmissionsAgainstTheService() {
        ProfileStack s;
        s.signIn(QStringLiteral("13800000103"));
        await(s.realName()->loadStatus());
        // The status codes seen in this test are 0 before any submission, 2 after a rejection and
        // 1 once verified.
        QCOMPARE(s.realName()->state().value->status, 0);
        QCOMPARE(s.realName()->state().value->statusName, QStringLiteral("未认证"));

        // Rejected with a reason.
        QCOMPARE(await(s.realName()->submit(kName, kWrongCheckId)),
                 (RealNameSubmitResult{false, QStringLiteral("认证未通过，请检查信息")}));
        QCOMPARE(s.realName()->state().value->status, 2);
        QVERIFY(!s.realName()->state().value->rejectReason.isEmpty());

        // Verified; the reply carries the identity, which the client only ever shows masked.
        QCOMPARE(await(s.realName()->submit(kName, kValidId)), (RealNameSubmitResult{true, std::nullopt}));
        const RealNameStatus verified = *s.realName()->state().value;
        QCOMPARE(verified.status, 1);
        QCOMPARE(verified.idCard, kValidId);
        QVERIFY(verified.verifiedAt.has_value());
        const auto submits = s.requests("POST", QStringLiteral("/api/mobile/user/auth/submit"));
        QVERIFY(submits.last().json() ==
                Json({{"real_name", kName.toStdString()}, {"id_card", kValidId.toStdString()}}));

        // Another account with the same number: the service's refusal reaches the dialog's words.
        await(s.controller->logout());
        s.signIn(QStringLiteral("13800000104"));
        const RealNameSubmitResult bound = await(s.realName()->submit(QStringLiteral("王五"), kValidId));
        QCOMPARE(bound.ok, false);
        QCOMPARE(bound.message, std::optional<QString>(QStringLiteral("该身份证号已被其他账号绑定")));
        QCOMPARE(realNameSubmitFailureText(bound.message), QStringLiteral("该身份证号已绑定其他账号"));
        // Unlike the rejection above, which leaves a status with a reason, a refusal by the
        // service turns the whole state into an error.
        QCOMPARE(s.realName()->state(), LoadState<RealNameStatus>::error(QStringLiteral("该身份证号已被其他账号绑定")));

        // Neither the names nor the ID numbers were written to any log in the clear.
        const QString logs = s.logs();
        for (const QString& secret : {kName, kValidId, kWrongCheckId, QStringLiteral("王五")})
            QVERIFY2(!logs.contains(secret), qPrintable(secret));
    }

    // The key-value file is readable by anything running as the user: after a sign-in, a profile load with a
    // verified identity and the cancellation dialog's code step it holds no token, code, ID number or full phone.
    void theKeyValueFileHoldsNoSecrets() {
        ProfileStack s;
        const QString phone = QStringLiteral("13800000131");
        const AuthIdentity me = s.signIn(phone);
        // Taken now because lastCode() reports the latest code, and the cancellation step below
        // causes another one to be sent.
        const QString loginCode = s.lastCode();
        QCOMPARE(await(s.realName()->submit(kName, kValidId)), (RealNameSubmitResult{true, std::nullopt}));
        // The reload comes after the verification so that the profile being cached is one that
        // carries the ID number. Without it the file check could pass on a record that never had
        // the number.
        await(s.profileNotifier()->reload());
        QVERIFY(waitFor([&] { return s.profile().isData(); }));
        QCOMPARE(s.profile().value->realNameStatus.idCard, kValidId);
        QVERIFY(s.keyValue->contains(ProfileCache::recordKey(me.id)));

        ManualClock timers;
        AccountCancellationController dialog(s.scope->read(accountCancellationActionsProvider), timers,
                                             UiDispatcher::system());
        // The acknowledgement is set before moving on to the code step, in the order the dialog
        // goes through them.
        dialog.setAcknowledged(true);
        await(dialog.continueToCodeStep());
        QCOMPARE(dialog.state().phoneText(), phone);
        await(dialog.sendCode());
        QVERIFY(dialog.state().codeSent);
        const QString cancelCode = s.lastCode();

        // Waits for pending writes to reach the disk; otherwise the file could be read before the
        // data under test is in it.
        QVERIFY(s.keyValue->flush().wait());
        QFile file(s.keyValue->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString stored = QString::fromUtf8(file.readAll());
        const QByteArray bearer =
            s.requests("GET", QStringLiteral("/api/mobile/user/profile")).last().header("Authorization");
        QVERIFY(bearer.startsWith("Bearer "));
        // The token is what follows the seven characters of "Bearer ". The codes are searched for
        // with their quotes, so a short run of digits inside a longer number or timestamp is not
        // taken for a leaked code.
        const QStringList secrets{QString::fromLatin1(bearer.mid(7)),
                                  QStringLiteral("accessToken"),
                                  QStringLiteral("refreshToken"),
                                  QLatin1Char('"') + loginCode + QLatin1Char('"'),
                                  QLatin1Char('"') + cancelCode + QLatin1Char('"'),
                                  kValidId,
                                  phone};
        for (const QString& secret : secrets)
            QVERIFY2(!stored.contains(secret), qPrintable(secret));
        // What the screens show is still there.
        QVERIFY(stored.contains(QStringLiteral("138****0131")));
    }

    // Nobody is signed in here. The true argument forces a request, so the failure comes from the
    // missing session and not from a cache lookup.
    void protectedRoutesNeedASession() {
        ProfileStack s;
        const auto result = await(s.scope->read(profileRepoProvider)->getProfile(QStringLiteral("1"), true));
        QVERIFY(result.isFailure());
        QVERIFY(result.failure().is<UnauthorizedFailure>());
    }
};

MZ_TEST(ProfileIntegrationTest)
#include "ProfileIntegrationTest.moc"
