/*
 * Runs DefaultAuthRepo through sign-in, identity lookup, sign-out, expiry and account
 * cancellation, and checks what is left in the keychain record, the cached user and the session
 * snapshot. A test builds its own AuthRepoFixture, scripts the fake service's replies, calls the
 * repo and awaits the result. Secrets pass through a failing backend to an in-memory one, so
 * single operations can be refused while the stored entries stay visible behind it. Overlapping
 * calls are made by holding a fake reply, changing the session meanwhile and then releasing it.
 */
#include "support/TestSupport.h"

#include "AccountTestDoubles.h"

#include "core/result/Diagnostics.h"
#include "core/storage/FailingSecureStorageBackend.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "core/storage/StorageKeys.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/account/session/CachedUserStore.h"

#include <nlohmann/json.hpp>

#include <QSaveFile>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using Operation = FailingSecureStorageBackend::Operation;

namespace {

const QString kUserJson = QStringLiteral(R"({"id":"7","username":"小明"})");

// Builds the stored text of an active session. The subject brings its own quotes because an empty
// one must become a bare null: "7" gives "subject":"7", and an empty string gives "subject":null.
// Nothing is escaped, so the arguments must not contain quotes or backslashes.
QString authRepoActiveJson(const QString& access, const QString& subject) {
    return QStringLiteral(R"({"version":1,"state":"active","accessToken":"%1","refreshToken":"r","subject":%2})")
        .arg(access, subject.isEmpty() ? QStringLiteral("null") : QLatin1Char('"') + subject + QLatin1Char('"'));
}

// The refresh token is derived from the id, so user "7" gets "refresh-7". The expected record in
// the first test relies on this.
SmsLoginResponse loginResponse(const QString& id, const QString& access) {
    return SmsLoginResponse{identityOf(id), access, QStringLiteral("refresh-") + id, true, std::nullopt, std::nullopt};
}

// Real session store and cached-user store over an in-memory keychain and a temporary key-value directory; the
// service is scripted.
struct AuthRepoFixture {
    // The order of these members matters. They are initialised from top to bottom, so the
    // directory, the secrets and the write flag exist before the members that use them, and the
    // directory is destroyed after keyValue.
    QTemporaryDir dir;
    std::shared_ptr<InMemorySecureStorageBackend> secrets = std::make_shared<InMemorySecureStorageBackend>();
    std::shared_ptr<FailingSecureStorageBackend> backend = std::make_shared<FailingSecureStorageBackend>(secrets);
    // Read by the hook below at the moment of a write, so a test can sign in normally and refuse
    // key-value writes from then on. The hook captures this, so a fixture has to stay where it was
    // built.
    bool refuseKeyValueWrites = false;
    std::shared_ptr<KeyValueStore> keyValue =
        KeyValueStore::open({dir.path(), [this](QSaveFile&) { return !refuseKeyValueWrites; }});
    std::shared_ptr<AuthSessionStore> session;
    std::shared_ptr<FakeAuthRemoteDataSource> remote = std::make_shared<FakeAuthRemoteDataSource>();
    std::shared_ptr<DefaultAuthRepo> repo;

    AuthRepoFixture() {
        auto kv = keyValue;
        // The callback holds its own shared_ptr to the key-value store instead of capturing the
        // fixture.
        auto secure = std::make_shared<SecureStorage>(backend, [kv](const QString& key) { return kv->remove(key); });
        // The session storage and the cached-user store share one KeyValueStore. Refusing its
        // writes therefore affects the quarantine marker as well as the cached user.
        session = std::make_shared<AuthSessionStore>(std::make_shared<AuthSessionStorage>(secure, keyValue));
        repo = std::make_shared<DefaultAuthRepo>(remote, std::make_shared<KeyValueCachedUserStore>(keyValue), session);
    }

    // Reads the in-memory secrets directly, past the injected failures. A missing record gives a
    // null QString, so comparing with QString() means that no record is stored.
    QString record() const { return secrets->entries().value(storageKeys::authSession); }
    // Returns the entry as JSON text, so the tests compare key order as well as values; no entry
    // gives nullopt.
    std::optional<QString> cachedUser() const {
        const auto user = keyValue->readJsonMap(storageKeys::user);
        return user ? std::optional<QString>(QString::fromStdString(user->dump())) : std::nullopt;
    }

    // Scripts one login reply, signs in through the repo and returns the snapshot of the new
    // session, which later calls use to name that session.
    AuthSessionSnapshot signIn(const QString& id, const QString& access = QStringLiteral("access")) {
        remote->login.value = loginResponse(id, access);
        const auto result = await(repo->loginWithSms(QStringLiteral("13800000000"), QStringLiteral("1"), {}));
        // Throws because QVERIFY returns without a value and so cannot be used in a function that
        // returns a snapshot.
        if (result.isFailure())
            throw std::runtime_error("sign-in failed");
        return await(session->captureSnapshot());
    }
};

} // namespace

class AuthRepoTest : public QObject {
    Q_OBJECT

private slots:
    // Follows one sign-in to the three places where it shows: the keychain record, the cached
    // user, and the token read back through the repo.
    void signInStoresTheSessionAndTheUser() {
        AuthRepoFixture f;
        f.remote->login.value = loginResponse(QStringLiteral("7"), QStringLiteral("at-1"));
        const auto result = await(f.repo->loginWithSms(QStringLiteral("13800000000"), QStringLiteral("1"), {}));
        QVERIFY(result.isSuccess());
        QCOMPARE(result.value().identity, identityOf(QStringLiteral("7")));
        QCOMPARE(f.record(), QStringLiteral(R"({"version":1,"state":"active","accessToken":"at-1",)"
                                            R"("refreshToken":"refresh-7","subject":"7"})"));
        QCOMPARE(f.cachedUser(), std::optional<QString>(QStringLiteral(R"({"id":"7","username":"用户"})")));
        QCOMPARE(await(f.repo->getAccessToken()).value(), std::optional<QString>(QStringLiteral("at-1")));
    }

    void signInWithoutAccessTokenFailsBeforeAnySessionBegins() {
        AuthRepoFixture f;
        // The service call itself succeeds; the empty token is what makes the repo refuse the
        // reply.
        f.remote->login.value = loginResponse(QStringLiteral("7"), QString());
        const auto result = await(f.repo->loginWithSms(QStringLiteral("13800000000"), QStringLiteral("1"), {}));
        QVERIFY(result.failure().is<InvalidResponseFailure>());
        QCOMPARE(result.failure().message(),
                 QStringLiteral("SMS login response must contain a non-empty access token"));
        QVERIFY(f.secrets->entries().isEmpty());
        QCOMPARE(f.cachedUser(), std::optional<QString>());
        // Generation 0 shows that no session was begun at all. One that was begun and then revoked
        // would have left a higher number.
        QCOMPARE(await(f.session->captureSnapshot()), (AuthSessionSnapshot{0, std::nullopt}));
    }

    // A's request starts first but is answered last. By then B's sign-in has replaced the session
    // that A started from, so A ends in UnexpectedFailure, and both the record and the cached user
    // remain B's.
    void anOlderSignInDoesNotOverwriteANewerSession() {
        AuthRepoFixture f;
        f.remote->login.hold = true;
        f.remote->login.value = loginResponse(QStringLiteral("A"), QStringLiteral("at-A"));
        auto older = f.repo->loginWithSms(QStringLiteral("13800000001"), QStringLiteral("1"), {});
        // Lets the first request reach the fake and be held there before hold is switched off for
        // the second one.
        processEvents();
        f.remote->login.hold = false;
        f.remote->login.value = loginResponse(QStringLiteral("B"), QStringLiteral("at-B"));
        QVERIFY(await(f.repo->loginWithSms(QStringLiteral("13800000002"), QStringLiteral("2"), {})).isSuccess());
        // Both calls share one scripted value, and B's setup overwrote it. Putting A's reply back
        // makes sure the released call has A's data to deliver.
        f.remote->login.value = loginResponse(QStringLiteral("A"), QStringLiteral("at-A"));
        f.remote->login.releaseOne();
        const auto result = await(std::move(older));
        QVERIFY(result.failure().is<UnexpectedFailure>());
        QVERIFY(f.record().contains(QStringLiteral("at-B")));
        QVERIFY(f.cachedUser()->contains(QStringLiteral(R"("id":"B")")));
    }

    void identityComesFromTheCacheWhenItMatchesTheSubject() {
        AuthRepoFixture f;
        // Written straight into the secrets before the repo is used, so the session store finds it
        // when it first loads.
        f.secrets->set(storageKeys::authSession, authRepoActiveJson(QStringLiteral("t"), QStringLiteral("7")));
        f.keyValue->writeString(storageKeys::user, kUserJson);
        const auto result = await(f.repo->getCurrentIdentity());
        // The record's subject and the cached id are both "7", so the cached name is returned and
        // no fetch is counted.
        QCOMPARE(result.value(), std::optional<AuthIdentity>(identityOf(QStringLiteral("7"), QStringLiteral("小明"))));
        QCOMPARE(f.remote->me.calls, 0);
    }

    void identityIsFetchedAndBoundWhenTheSubjectIsUnknown_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("cached");
        // The cache holds a valid user, but a record without a subject cannot confirm whose token
        // it is, so the identity is fetched.
        QTest::newRow("no subject (migrated tokens)") << "" << kUserJson;
        // The subject is known to be "9", so a cache holding "8" belongs to someone else and is
        // replaced by the fetched identity.
        QTest::newRow("cache of another user") << "9" << QStringLiteral(R"({"id":"8","username":"别人"})");
    }
    void identityIsFetchedAndBoundWhenTheSubjectIsUnknown() {
        QFETCH(QString, subject);
        QFETCH(QString, cached);
        AuthRepoFixture f;
        f.secrets->set(storageKeys::authSession, authRepoActiveJson(QStringLiteral("t"), subject));
        f.keyValue->writeString(storageKeys::user, cached);
        f.remote->me.value = identityOf(QStringLiteral("9"), QStringLiteral("小九"));
        const auto before = await(f.session->captureSnapshot());
        const auto result = await(f.repo->getCurrentIdentity());
        QCOMPARE(f.remote->me.calls, 1);
        QCOMPARE(result.value(), std::optional<AuthIdentity>(identityOf(QStringLiteral("9"), QStringLiteral("小九"))));
        const auto after = await(f.session->captureSnapshot());
        QCOMPARE(after.subject, std::optional<QString>(QStringLiteral("9")));
        // Binding a subject to a session that had none raises the generation by one, here from 0
        // to 1. In the second row the session already belongs to "9", so the generation stays at
        // 0.
        QCOMPARE(after.generation, subject.isEmpty() ? before.generation + 1 : before.generation);
        QCOMPARE(f.cachedUser(), std::optional<QString>(QStringLiteral(R"({"id":"9","username":"小九"})")));
    }

    void noStoredTokenClearsTheCache() {
        AuthRepoFixture f;
        f.keyValue->writeString(storageKeys::user, kUserJson);
        // The legacy entry has to go as well, because a later cache read would otherwise move it
        // back under the user key.
        f.keyValue->writeString(storageKeys::legacyCachedUser, kUserJson);
        // Having no session is a successful result without an identity, not a failure.
        QCOMPARE(await(f.repo->getCurrentIdentity()).value(), std::optional<AuthIdentity>());
        QVERIFY(!f.keyValue->contains(storageKeys::user));
        QVERIFY(!f.keyValue->contains(storageKeys::legacyCachedUser));
        QCOMPARE(f.remote->me.calls, 0);
    }

    void aSignOutDuringTheIdentityFetchWins() {
        AuthRepoFixture f;
        // With no subject in the record the repo must fetch the identity, which gives the sign-out
        // something to overtake.
        f.secrets->set(storageKeys::authSession, authRepoActiveJson(QStringLiteral("t"), QString()));
        f.remote->me.hold = true;
        f.remote->me.value = identityOf(QStringLiteral("9"));
        auto identity = f.repo->getCurrentIdentity();
        // The sign-out may start only once the fetch is held. Run earlier, it would find no
        // request under way and the overlap would not be tested.
        QVERIFY(waitFor([&] { return f.remote->me.held.size() == 1; }));
        QVERIFY(await(f.repo->logout()).isSuccess());
        f.remote->me.releaseOne();
        // The fetched identity arrives after the session has ended, so it is dropped: the caller
        // gets no identity, the cache stays empty and the record stays revoked.
        QCOMPARE(await(std::move(identity)).value(), std::optional<AuthIdentity>());
        QCOMPARE(f.cachedUser(), std::optional<QString>());
        QCOMPARE(f.record(), QStringLiteral(R"({"version":1,"state":"revoked"})"));
    }

    void signOutRevokesLocallyBeforeTellingTheService() {
        AuthRepoFixture f;
        f.signIn(QStringLiteral("7"), QStringLiteral("at-7"));
        QString recordAtCall;
        std::optional<QString> cacheAtCall;
        // Runs while the service is being told and samples the local state at that moment. Looking
        // after logout() had returned could not show which step came first.
        f.remote->logoutCall.onCall = [&] {
            recordAtCall = f.record();
            cacheAtCall = f.cachedUser();
        };
        // The service cannot be reached, yet the sign-out succeeds because the local part is
        // already done.
        f.remote->logoutCall.failure = NetworkFailure(QStringLiteral("offline"));
        QVERIFY(await(f.repo->logout()).isSuccess());
        QCOMPARE(recordAtCall, QStringLiteral(R"({"version":1,"state":"revoked"})"));
        QCOMPARE(cacheAtCall, std::optional<QString>());
        // The token has to be taken before the local revocation, since the revoked record no
        // longer contains one.
        QCOMPARE(f.remote->logoutToken.value_or(QStringLiteral("<none>")), QStringLiteral("at-7"));
    }

    void aFailedLocalSignOutStillRunsEveryStep() {
        AuthRepoFixture f;
        f.signIn(QStringLiteral("7"), QStringLiteral("at-7"));
        // The record is read once when the store loads (it is kept in memory since): its write is what fails here.
        f.backend->failOn(Operation::write, storageKeys::authSession);
        const auto result = await(f.repo->logout());
        QVERIFY(result.isFailure());
        // A failed record write is reported as StorageFailure here. SessionRevocationFailure is
        // kept for the case where nothing durable guards the sign-out, as in the next test.
        QVERIFY2(result.failure().is<StorageFailure>(), qPrintable(result.failure().toString()));
        // The revoked record could not be written: the record is removed instead (the quarantine marker guards it).
        QCOMPARE(f.record(), QString());
        QCOMPARE(f.cachedUser(), std::optional<QString>());
        // The token was read (from memory) before the failed write: the service still hears of the sign-out.
        QCOMPARE(f.remote->logoutCall.calls, 1);
        QCOMPARE(f.remote->logoutToken, std::optional<QString>(QStringLiteral("at-7")));
    }

    // Nothing durable could be written (record, its removal, the quarantine marker): the failure says the sign-out
    // held for this process only, and the service still hears of it.
    void aSignOutThatHeldForThisProcessOnlySaysSo() {
        AuthRepoFixture f;
        f.signIn(QStringLiteral("7"), QStringLiteral("at-7"));
        // Together these three refusals leave the old active record in the keychain with no marker
        // beside it.
        f.backend->failOn(Operation::write, storageKeys::authSession);
        f.backend->failOn(Operation::remove, storageKeys::authSession);
        f.refuseKeyValueWrites = true;
        const auto result = await(f.repo->logout());
        QVERIFY(result.isFailure());
        QVERIFY2(result.failure().is<SessionRevocationFailure>(), qPrintable(result.failure().toString()));
        // The process itself has still forgotten the session: a new snapshot names no subject.
        QVERIFY(!await(f.session->captureSnapshot()).subject.has_value());
        QCOMPARE(f.remote->logoutCall.calls, 1);
        QCOMPARE(f.remote->logoutToken, std::optional<QString>(QStringLiteral("at-7")));
    }

    // expireSession: 0 stale snapshot, 1 clean revocation, 2 record write failed but the quarantine marker holds,
    // 3 nothing durable.
    void expireSessionByOutcome_data() {
        QTest::addColumn<int>("path");
        QTest::newRow("stale") << 0;
        QTest::newRow("revoked") << 1;
        QTest::newRow("revoked durably after a failed write") << 2;
        QTest::newRow("revoked for the process only") << 3;
    }
    void expireSessionByOutcome() {
        QFETCH(int, path);
        AuthRepoFixture f;
        const auto old = f.signIn(QStringLiteral("7"));
        // In the stale case a second sign-in supersedes the snapshot in old. In the others the
        // snapshot passed to expireSession is the current one.
        const auto current = path == 0 ? f.signIn(QStringLiteral("8")) : old;
        if (path == 2)
            f.backend->failOn(Operation::write, storageKeys::authSession);
        if (path == 3) {
            // No durable guard: neither the record, nor the quarantine marker, nor the record's removal.
            f.backend->failOn(Operation::write, storageKeys::authSession);
            f.backend->failOn(Operation::remove, storageKeys::authSession);
            f.refuseKeyValueWrites = true;
        }
        QStringList lines;
        // The sink refers to a local list, so it is taken down again before the first check. A
        // failing QCOMPARE returns at once and would otherwise leave the sink pointing at a
        // destroyed list.
        auto previous = diagnostics::setSink([&lines](const QString& line) { lines << line; });
        std::optional<Result<bool>> result;
        result.emplace(await(f.repo->expireSession(old)));
        diagnostics::setSink(previous);
        switch (path) {
        case 0:
            // A stale snapshot is a success with the value false: nothing was revoked, and the
            // session, record and cached user of "8" are untouched.
            QCOMPARE(result->value(), false);
            QVERIFY(f.record().contains(QStringLiteral(R"("subject":"8")")));
            QVERIFY(f.cachedUser().has_value());
            QVERIFY(await(f.session->captureSnapshot()) == current);
            break;
        case 1:
            QCOMPARE(result->value(), true);
            QCOMPARE(f.record(), QStringLiteral(R"({"version":1,"state":"revoked"})"));
            QCOMPARE(f.cachedUser(), std::optional<QString>());
            break;
        case 2:
            // The marker makes the revocation durable, so the caller sees plain success; the
            // failed write shows only in the diagnostic line.
            QCOMPARE(result->value(), true);
            QCOMPARE(f.cachedUser(), std::optional<QString>());
            QVERIFY(lines.contains(QStringLiteral("AuthRepo.expireSession token cleanup failed after revocation "
                                                  "(outcome=AuthSessionRevocationOutcome.revokedDurably)")));
            break;
        case 3:
            // Here the old record would be usable again after a restart, so the caller gets a
            // failure although this process has dropped the session.
            QVERIFY(result->failure().is<SessionRevocationFailure>());
            QCOMPARE(result->failure().message(),
                     QStringLiteral("Authentication was revoked only for this process because no durable storage "
                                    "guard could be persisted"));
            break;
        }
        // Holds for the three revoking paths, including the one that returns a failure.
        if (path != 0)
            QVERIFY(!f.session->isSnapshotCurrent(old));
    }

    void cancelAccountRevokesTheSessionOfItsSnapshot() {
        AuthRepoFixture f;
        const auto snapshot = f.signIn(QStringLiteral("7"));
        QVERIFY(await(f.repo->cancelAccount(QStringLiteral("123456"))).isSuccess());
        // The request carries the snapshot of the session that asked for it, and that same session
        // is revoked afterwards.
        QCOMPARE(f.remote->cancelSnapshot, std::optional<AuthSessionSnapshot>(snapshot));
        QCOMPARE(f.remote->lastCode, QStringLiteral("123456"));
        QCOMPARE(f.record(), QStringLiteral(R"({"version":1,"state":"revoked"})"));
        QCOMPARE(f.cachedUser(), std::optional<QString>());
    }

    void cancelAccountWithoutSubjectMakesNoRequest() {
        AuthRepoFixture f;
        // An active token without a subject does not say whose account it is, so the repo fails
        // before a request is counted.
        f.secrets->set(storageKeys::authSession, authRepoActiveJson(QStringLiteral("t"), QString()));
        QVERIFY(await(f.repo->cancelAccount(QStringLiteral("123456"))).failure().is<UnexpectedFailure>());
        QCOMPARE(f.remote->cancel.calls, 0);
    }

    // The service has cancelled the account; the local revocation then throws. Durable: success. Not durable:
    // SessionRevocationFailure. Either way the session is over and the cached user is gone.
    void cancelAccountSucceedsWhenTheRevocationIsDurableDespiteErrors() {
        AuthRepoFixture f;
        const auto snapshot = f.signIn(QStringLiteral("7"));
        // The revoked record is already written when this removal fails, so the revocation is
        // durable and the call succeeds.
        f.backend->failOn(Operation::remove, storageKeys::legacyAccessToken);
        QVERIFY(await(f.repo->cancelAccount(QStringLiteral("123456"))).isSuccess());
        QVERIFY(!f.session->isSnapshotCurrent(snapshot));
        QCOMPARE(f.record(), QStringLiteral(R"({"version":1,"state":"revoked"})"));
        QCOMPARE(f.cachedUser(), std::optional<QString>());

        // A second fixture is needed because the first has lost its session and still has a
        // failure armed.
        AuthRepoFixture g;
        const auto other = g.signIn(QStringLiteral("8"));
        // This time the record itself cannot be written, and the quarantine marker in the
        // key-value store makes the revocation durable.
        g.backend->failOn(Operation::write, storageKeys::authSession);
        QVERIFY(await(g.repo->cancelAccount(QStringLiteral("123456"))).isSuccess());
        QVERIFY(!g.session->isSnapshotCurrent(other));
        QVERIFY(g.keyValue->contains(storageKeys::authSessionQuarantine));
        QCOMPARE(g.cachedUser(), std::optional<QString>());
    }

    // The repo passes the service's answer on unchanged, whether it is a value or a
    // BusinessFailure.
    void cancellationRequestsForwardTheService() {
        AuthRepoFixture f;
        f.remote->cancellationPhone.value = QStringLiteral("13800000000");
        QCOMPARE(await(f.repo->getAccountCancellationPhone()).value(), QStringLiteral("13800000000"));
        f.remote->sendCancelCode.failure = BusinessFailure(QStringLiteral("x"), QStringLiteral("y"));
        QVERIFY(
            await(f.repo->sendAccountCancellationCode(QStringLiteral("13800000000"))).failure().is<BusinessFailure>());
    }

    void updateCurrentIdentityStoresForTheCurrentSubjectOnly() {
        AuthRepoFixture f;
        f.signIn(QStringLiteral("7"));
        // An identity for another user is turned down with false rather than a failure. The
        // session belongs to "7", so only the update for "7" reaches the cache.
        QCOMPARE(await(f.repo->updateCurrentIdentity(identityOf(QStringLiteral("8"), QStringLiteral("别人")))).value(),
                 false);
        QCOMPARE(
            await(f.repo->updateCurrentIdentity(identityOf(QStringLiteral("7"), QStringLiteral("新名字")))).value(),
            true);
        QCOMPARE(f.cachedUser(), std::optional<QString>(QStringLiteral(R"({"id":"7","username":"新名字"})")));
    }
};

MZ_TEST(AuthRepoTest)
#include "AuthRepoTest.moc"
