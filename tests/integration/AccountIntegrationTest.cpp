#include "support/TestSupport.h"

#include "IntegrationSupport.h"
#include "StandinConsole.h"
#include "core/network/ApiClient.h"
#include "core/storage/FailingSecureStorageBackend.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/StorageKeys.h"
#include "features/account/session/AuthController.h"
#include "features/account/session/AuthRepo.h"
#include "features/account/session/AuthSessionInterceptor.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/MaskPhone.h"
#include "routes/AuthRefreshRoutes.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>

using namespace mz;
using namespace mz::test;
using Operation = FailingSecureStorageBackend::Operation;

namespace {

// Compared as text with the stored record, so key order and the absence of spaces count too. It
// also shows that no token or subject is left behind after revocation.
const QString kRevoked = QStringLiteral(R"({"version":1,"state":"revoked"})");
const QString kMe = QStringLiteral("/api/mobile/auth/me");
const QString kLogout = QStringLiteral("/api/mobile/auth/logout");

// The real account stack (API client with all four stages, token refresh client, session store, cached-user store,
// repository, controller) against the in-process stand-in; the authentication stage expires a session through the
// controller, as in the app. The keychain and the key-value directory outlive restart(), which builds the next
// process.
struct AccountStack : SignedInStandin {
    // The keychain's entries, and the back end over them that can be told to fail.
    std::shared_ptr<InMemorySecureStorageBackend> keychain;
    std::shared_ptr<FailingSecureStorageBackend> backend;

    AccountStack() : AccountStack(std::make_shared<InMemorySecureStorageBackend>()) {}
    // Both arguments are copies of the pointer: moving it into one of them could leave the other
    // empty, since the order in which arguments are evaluated is not fixed.
    explicit AccountStack(std::shared_ptr<InMemorySecureStorageBackend> kept)
        : AccountStack(kept, std::make_shared<FailingSecureStorageBackend>(kept)) {}
    // The base is initialised before the members, so over() has taken its copy of the pointer by
    // the time `failing` is moved into `backend`.
    AccountStack(std::shared_ptr<InMemorySecureStorageBackend> kept, std::shared_ptr<FailingSecureStorageBackend> failing)
        : SignedInStandin(over(failing)), keychain(std::move(kept)), backend(std::move(failing)) {}
    // Static because it runs before the base class exists. The failing back end becomes the
    // stack's secret storage, so failures set on `backend` reach the session store.
    static Options over(const std::shared_ptr<FailingSecureStorageBackend>& failing) {
        Options options;
        options.secrets = failing;
        options.expireThroughController = true;
        return options;
    }

    QString lastCode() const { return lastSmsCode(console); }

    // Requests a code, reads it from the console and logs in with it. It throws when a step fails,
    // so a test never goes on without a session.
    AuthIdentity signIn(const QString& phone) {
        if (!await(controller->sendSmsCode(phone)))
            throw std::runtime_error("code not sent");
        // The code has to be accepted still after the test clock has moved on by a minute.
        clock.advance(std::chrono::seconds(60));
        // The spaces around the invite code are deliberate: the first test checks that the service
        // receives "agent42".
        const auto result = await(controller->loginWithSms(phone, lastCode(), QStringLiteral(" agent42 ")));
        if (!result)
            throw std::runtime_error("sign-in failed");
        return result->identity;
    }

    // Reads the entries directly, past the back end that may be told to fail, so it shows what is
    // really stored. Gives an empty string when there is no record.
    QString record() const { return keychain->entries().value(storageKeys::authSession); }
    // Usable only while the record is active. The revoked record has no accessToken, and reading
    // it as a string would throw.
    QString accessToken() const {
        return QString::fromStdString(Json::parse(record().toStdString())["accessToken"].get<std::string>());
    }
    int requests(const QByteArray& method, const QString& path) {
        return static_cast<int>(server.requestLog().matching(method, path).size());
    }
    // Whether the stand-in still takes the token (it answers "/auth/me" for it with code 0).
    bool serviceTakes(const QString& token) {
        RequestOptions options;
        options.headers.append({"Authorization", "Bearer " + token.toUtf8()});
        // Marks the request as bringing its own credentials, so that the token being asked about
        // is the one sent, whatever the session holds by then.
        options.attributes.set(AuthSessionInterceptor::ownCredentialsKey, true);
        try {
            return await(api->get(kMe, {}, {}, options)).json()["code"] == 0;
        } catch (const HttpError&) {
            // A refusal can come as an HTTP error or as a reply with a code other than 0; both
            // give false.
            return false;
        }
    }
    // The Authorization header of the last request to that route.
    QByteArray lastBearer(const QByteArray& method, const QString& path) {
        const auto seen = server.requestLog().matching(method, path);
        // The "(none)" text tells a request that was never made from one sent without the header,
        // which gives an empty value.
        return seen.isEmpty() ? QByteArray("(none)") : seen.last().header("Authorization");
    }
    // Built from the record as it is now, so it suits comparisons during a session. After a
    // sign-out, compare with a token saved earlier.
    QByteArray bearer() const { return "Bearer " + accessToken().toUtf8(); }
};

} // namespace

class AccountIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void signInPersistsAndARestartRestoresTheIdentity() {
        AccountStack s;
        const AuthIdentity identity = s.signIn(QStringLiteral("13800000001"));
        QCOMPARE(identity.mobile, std::optional<QString>(QStringLiteral("13800000001")));
        QVERIFY(s.controller->state().isSignedIn());
        const auto login = s.server.requestLog().matching("POST", QStringLiteral("/api/mobile/auth/sms/login"));
        QCOMPARE(login.size(), 1);
        QCOMPARE(QString::fromStdString(login[0].json().value("invite_code", std::string())),
                 QStringLiteral("agent42"));
        // The console names the phone masked; the code is there for the developer.
        QVERIFY(s.console.last().contains(QStringLiteral("138****0001")));
        // Searches everything printed so far, not just the last line, for the full number.
        QVERIFY(!s.console.join('\n').contains(QStringLiteral("13800000001")));

        const Json record = Json::parse(s.record().toStdString());
        QVERIFY(record["state"] == "active");
        // The record's subject and the cached user's id must agree; that match is what lets the
        // restart below do without a request.
        QCOMPARE(QString::fromStdString(record["subject"].get<std::string>()), identity.id);
        QVERIFY(!record["accessToken"].get<std::string>().empty());
        const Json user = *s.keyValue->readJsonMap(storageKeys::user);
        QCOMPARE(QString::fromStdString(user["id"].get<std::string>()), identity.id);

        // The cached user is the session's subject: no request.
        s.restart();
        await(s.controller->restoreIdentity());
        // Only the masked phone is kept on disk, so that is what a restart restores.
        AuthIdentity restored = identity;
        // For this phone the restored identity carries 138****0001, while the rest of it has to
        // equal the one returned at sign-in.
        if (restored.mobile)
            restored.mobile = maskPhoneNumber(*restored.mobile);
        QCOMPARE(s.controller->state(), AuthState::signedIn(restored));
        QCOMPARE(s.requests("GET", kMe), 0);

        // Without the cached user the identity is fetched once, with the session's bearer token.
        s.keyValue->remove(storageKeys::user);
        s.restart();
        await(s.controller->restoreIdentity());
        QVERIFY(s.controller->state().isSignedIn());
        QCOMPARE(s.controller->state().identity()->id, identity.id);
        QCOMPARE(s.requests("GET", kMe), 1);
        // The token came through the restart in the keychain record and is the one sent with the
        // request.
        QCOMPARE(s.lastBearer("GET", kMe), s.bearer());
        // Fetching the identity also puts the cached user back.
        QVERIFY(s.keyValue->contains(storageKeys::user));
    }

    void aWrongCodeAndACodeNeverSentFail() {
        AccountStack s;
        // No code was requested for this phone, so no value could be right. The failed login must
        // leave the keychain empty.
        QVERIFY(!await(s.controller->loginWithSms(QStringLiteral("13800000002"), QStringLiteral("000000"), {})));
        // The service says why, and the user reads its words.
        QCOMPARE(s.controller->state(), AuthState::signedOut(QStringLiteral("验证码错误或已过期")));
        QVERIFY(s.keychain->entries().isEmpty());
        QVERIFY(await(s.controller->sendSmsCode(QStringLiteral("13800000002"))));
        // Picks a code that is certain to be wrong: 111111, or 222222 when the real one happens to
        // be 111111.
        const QString wrong =
            s.lastCode() == QLatin1String("111111") ? QStringLiteral("222222") : QStringLiteral("111111");
        QVERIFY(!await(s.controller->loginWithSms(QStringLiteral("13800000002"), wrong, {})));
        QVERIFY(!s.controller->state().isSignedIn());
        // The stand-in keeps its own cool-down per phone.
        const auto again = await(s.repo->sendSmsCode(QStringLiteral("13800000002")));
        // The clock has not been moved since the first code for this phone, so the second request
        // falls within the cool-down. It goes through the repository directly, leaving the
        // controller out.
        QVERIFY(again.isFailure());
    }

    // Sign-out revokes locally first, then tells the service with the old bearer token, outside the session stage:
    // whatever the service answers (even that the token expired), nothing is refreshed and the session is revoked
    // once (one new generation, one change notice).
    void signOutRevokesLocallyThenTellsTheServiceWithTheOldBearer_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("accepted") << QStringLiteral("accepted");
        QTest::newRow("token expired, HTTP 401") << QStringLiteral("http401");
        QTest::newRow("token expired, code 401") << QStringLiteral("code401");
    }
    void signOutRevokesLocallyThenTellsTheServiceWithTheOldBearer() {
        QFETCH(QString, answer);
        AccountStack s;
        s.signIn(QStringLiteral("13800000003"));
        const QString token = s.accessToken();
        // Expires the token on the service side only, while the client still holds it as active.
        // The two rows differ in how the service reports that: an HTTP 401, or a code 401 in the
        // body.
        if (answer != QLatin1String("accepted")) {
            standinSetExpiryReply(s.server, answer == QLatin1String("code401") ? StandinExpiryReply::bodyCode
                                                                               : StandinExpiryReply::httpStatus);
            standinExpireAccessTokens(s.server);
        }
        QString recordWhenLogoutArrived;
        // Takes a copy of the keychain record at the moment the logout request arrives. Looking at
        // it only afterwards could not show that the local revocation came first.
        QObject::connect(&s.server, &StandinServer::requestReceived, &s.server, [&](int index) {
            if (s.server.requestLog().entries().at(index).path == kLogout)
                recordWhenLogoutArrived = s.record();
        });
        // The sign-in's own token change is delivered later (queued): let it land before counting.
        processEvents();
        const qint64 generation = s.session->currentGeneration();
        QSignalSpy changes(s.session->accessTokenChanges(), &AuthSessionStorage::accessTokenChanged);
        await(s.controller->logout());
        // The change notice is queued as well, so without this the spy could still be at 0.
        processEvents();
        QCOMPARE(s.controller->state(), AuthState::signedOut());
        QCOMPARE(recordWhenLogoutArrived, kRevoked);
        QCOMPARE(s.requests("POST", kLogout), 1);
        // Uses the saved token, since the record is already revoked and bearer() would throw.
        QCOMPARE(s.lastBearer("POST", kLogout), "Bearer " + token.toUtf8());
        // An expired token would normally lead to a refresh; here even the two 401 answers must
        // not cause one.
        QCOMPARE(s.requests("POST", QStringLiteral("/api/mobile/auth/refresh")), 0);
        QCOMPARE(s.session->currentGeneration(), generation + 1);
        QCOMPARE(changes.count(), 1);
        QVERIFY(!s.keyValue->contains(storageKeys::user));
        // Holds for each row: the service either ended the session on logout or had already
        // expired the token.
        QVERIFY(!s.serviceTakes(token));

        s.restart();
        await(s.controller->restoreIdentity());
        QCOMPARE(s.controller->state(), AuthState::signedOut());
    }

    // 0 revoked, 1 stale (a newer sign-in), 2 revoked although the record write failed (quarantine marker).
    void sessionExpiryByOutcome_data() {
        QTest::addColumn<int>("path");
        QTest::newRow("revoked") << 0;
        QTest::newRow("stale") << 1;
        QTest::newRow("revoked durably after a failed write") << 2;
    }
    void sessionExpiryByOutcome() {
        QFETCH(int, path);
        AccountStack s;
        s.signIn(QStringLiteral("13800000004"));
        // Remembers the session as it is now. Expiry is later asked for with this snapshot, not
        // with whatever session is current by then.
        const auto snapshot = await(s.session->captureSnapshot());
        // Replaces the session with one for another phone, so the snapshot no longer describes the
        // current session. Expiring it must return false and leave the new sign-in and its cached
        // user alone.
        if (path == 1) {
            await(s.controller->logout());
            s.signIn(QStringLiteral("13800000005"));
        }
        // Makes only the write of the session record fail. The expiry still has to return true and
        // sign the user out, leaving the quarantine marker in the key-value store.
        if (path == 2)
            s.backend->failOn(Operation::write, storageKeys::authSession);
        const bool expired = await(s.controller->expireSession(snapshot));
        QCOMPARE(expired, path != 1);
        QCOMPARE(s.controller->state().isSignedIn(), path == 1);
        QCOMPARE(s.keyValue->contains(storageKeys::user), path == 1);
        if (path == 2)
            QVERIFY(s.keyValue->contains(storageKeys::authSessionQuarantine));
        // Storage works again before the restart, so in path 2 a signed-out result cannot be put
        // down to a keychain that still fails.
        s.backend->clearFailures();
        s.restart();
        await(s.controller->restoreIdentity());
        QCOMPARE(s.controller->state().isSignedIn(), path == 1);
    }

    void accountCancellationEndsTheAccountAndTheSession_data() {
        QTest::addColumn<bool>("revocationFails");
        QTest::newRow("clean") << false;
        QTest::newRow("revocation throws after the service cancelled") << true;
    }
    // Fetches the phone, has a code sent to it and cancels with that code. Once the service has
    // cancelled the account, the outcome must be the same whether or not the local clean-up
    // throws.
    void accountCancellationEndsTheAccountAndTheSession() {
        QFETCH(bool, revocationFails);
        AccountStack s;
        s.signIn(QStringLiteral("13800000006"));
        const QString token = s.accessToken();
        const auto phone = await(s.controller->getAccountCancellationPhone());
        // This is the full number, which has to come from the service because the disk holds only
        // the masked one.
        QCOMPARE(phone.value(), QStringLiteral("13800000006"));
        QCOMPARE(s.lastBearer("GET", QStringLiteral("/api/mobile/user/info")), s.bearer());
        QVERIFY(await(s.controller->sendAccountCancellationCode(phone.value())).isSuccess());
        // The removal of the old token entry fails during revocation. Cancellation must still
        // report success, and the record must still end up revoked.
        if (revocationFails)
            s.backend->failOn(Operation::remove, storageKeys::legacyAccessToken);
        // The console's latest code is now the one sent for the cancellation, not the one used to
        // sign in.
        const auto result = await(s.controller->cancelAccount(s.lastCode()));
        QVERIFY(result.isSuccess());
        QCOMPARE(s.lastBearer("POST", QStringLiteral("/api/mobile/user/cancel")), "Bearer " + token.toUtf8());
        QCOMPARE(s.controller->state(), AuthState::signedOut());
        QCOMPARE(s.record(), kRevoked);
        QVERIFY(!s.keyValue->contains(storageKeys::user));
        QVERIFY(!s.serviceTakes(token));
    }

    void malformedRepliesBecomeFailures() {
        AccountStack s;
        s.signIn(QStringLiteral("13800000007"));
        // A user-info reply without a phone, and a sign-in reply without a token.
        s.server.router().get(QStringLiteral("/api/mobile/user/info"), [](const StandinRequest&) {
            return StandinResponse::json(Json{{"code", 0}, {"message", "ok"}, {"data", Json{{"phone", ""}}}});
        });
        const auto phone = await(s.repo->getAccountCancellationPhone());
        QVERIFY(phone.failure().is<InvalidResponseFailure>());
        QCOMPARE(phone.failure().message(),
                 QStringLiteral("Account cancellation user info must contain a non-empty phone."));

        // Signs out first, so the record is known to be revoked and any write by the failed login
        // below would show.
        await(s.controller->logout());
        s.server.router().post(QStringLiteral("/api/mobile/auth/sms/login"), [](const StandinRequest&) {
            return StandinResponse::json(
                Json{{"code", 0}, {"message", "ok"}, {"data", Json{{"user", Json{{"id", 8}, {"username", "x"}}}}}});
        });
        // The code "1" does not matter, because the replaced route answers the same for any input.
        const auto login = await(s.repo->loginWithSms(QStringLiteral("13800000007"), QStringLiteral("1"), {}));
        QVERIFY(login.failure().is<InvalidResponseFailure>());
        // A reply with a user but no token must not replace the revoked record with a new session.
        QCOMPARE(s.record(), kRevoked);

        // A non-zero envelope code fails with the service's message, classified as unexpected.
        s.server.router().get(kMe, [](const StandinRequest&) {
            return StandinResponse::json(Json{{"code", 500}, {"message", "boom"}, {"data", nullptr}});
        });
        // Writes an active record straight into the keychain, with a made-up token and no subject,
        // in place of a sign-in. The restart that follows makes the new process load it.
        s.keychain->set(storageKeys::authSession, QStringLiteral(R"({"version":1,"state":"active","accessToken":"t",)"
                                                                 R"("refreshToken":"","subject":null})"));
        s.restart();
        // The reply arrives with code 500 in its body, and the repository returns a failure
        // carrying the text "boom" instead of throwing.
        const auto identity = await(s.repo->getCurrentIdentity());
        QVERIFY(identity.failure().is<UnexpectedFailure>());
        QCOMPARE(identity.failure().message(), QStringLiteral("boom"));
    }
};

MZ_TEST(AccountIntegrationTest)
#include "AccountIntegrationTest.moc"
