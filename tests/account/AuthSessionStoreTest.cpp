/*
 * Pins down how AuthSessionStore keeps a session as one JSON record in secure storage, and what
 * happens when a storage step fails. Callers hold a snapshot made of a generation and a subject.
 * Sign-in, revocation and binding a new subject raise the generation, which makes older snapshots
 * stale; refreshing tokens does not. The generation starts at 0 in each process and is not stored.
 * When the revoked record cannot be written, a quarantine marker in the key-value store, removal
 * of the entries or a second write may still make the revocation durable. The fixture's restart()
 * shows how the result looks to the next process.
 */
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "core/result/Diagnostics.h"
#include "core/storage/FailingSecureStorageBackend.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "core/storage/StorageKeys.h"
#include "features/account/session/AuthSession.h"
#include "features/account/session/AuthSessionStore.h"

#include <QSaveFile>
#include <QTemporaryDir>

using namespace mz;
using Operation = FailingSecureStorageBackend::Operation;
using Outcome = AuthSessionRevocationOutcome;

namespace {

const QString kRevokedJson = QStringLiteral(R"({"version":1,"state":"revoked"})");

// Builds the text that an active record must have, compared character by character with what is
// stored. An empty subject becomes a bare null and an empty refresh token stays an empty string:
// "A", "", "" gives "refreshToken":"","subject":null.
QString authSessionStoreActiveJson(const QString& access, const QString& refresh, const QString& subject) {
    return QStringLiteral(R"({"version":1,"state":"active","accessToken":"%1","refreshToken":"%2","subject":%3})")
        .arg(access, refresh,
             subject.isEmpty() ? QStringLiteral("null") : QLatin1Char('"') + subject + QLatin1Char('"'));
}

// Awaits the task and hands back whatever it threw, so a test can go on to check the state left by
// the failure. The task's value is dropped, and a null pointer means that it completed normally.
template <class T> std::exception_ptr errorOf(QCoro::Task<T> task) {
    try {
        mz::test::await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The null case is handled first, because errorOf() returns a null pointer for a task that did not
// fail.
QString describe(std::exception_ptr error) {
    return error ? describeException(error) : QStringLiteral("no error");
}

// The secrets (a keychain that outlives the process), the key-value directory and one store over them; restart()
// builds the next process's store over the same secrets and the same files.
struct AuthSessionStoreFixture {
    QTemporaryDir dir;
    // Looked up by the hook at the time of a write, so it can be switched within a test and keeps
    // its value across restart().
    bool refuseKeyValueWrites = false;
    std::shared_ptr<InMemorySecureStorageBackend> secrets = std::make_shared<InMemorySecureStorageBackend>();
    std::shared_ptr<FailingSecureStorageBackend> backend = std::make_shared<FailingSecureStorageBackend>(secrets);
    // Both pointers are filled by start() rather than here, because restart() has to build them
    // anew.
    std::shared_ptr<KeyValueStore> keyValue;
    std::shared_ptr<AuthSessionStore> store;
    QList<std::optional<QString>> changes;

    AuthSessionStoreFixture() { start(); }

    // Stands for a process start: opens the key-value files, builds a store that has loaded
    // nothing yet, and listens for token changes. The connection is made again on each start
    // because the sending storage object is a new one.
    void start() {
        keyValue = KeyValueStore::open({dir.path(), [this](QSaveFile&) { return !refuseKeyValueWrites; }});
        auto kv = keyValue;
        auto secure = std::make_shared<SecureStorage>(backend, [kv](const QString& key) { return kv->remove(key); });
        store = std::make_shared<AuthSessionStore>(std::make_shared<AuthSessionStorage>(secure, keyValue));
        changes.clear();
        QObject::connect(store->accessTokenChanges(), &AuthSessionStorage::accessTokenChanged,
                         [this](const std::optional<QString>& token) { changes.append(token); });
    }

    // Drops the old store and key-value object before opening the same directory again, so nothing
    // held in memory is carried over. The secrets and the failing backend stay, and with them the
    // stored entries, the call list and the armed failures.
    void restart() {
        store.reset();
        keyValue.reset();
        start();
    }

    AuthSessionStorage& storage() { return *store->storage(); }
    // Looks at the secrets behind the failing backend, so checking the record neither adds to the
    // call list nor meets an injected failure.
    QString record() const { return secrets->entries().value(storageKeys::authSession); }
    bool markerStored() const { return keyValue->contains(storageKeys::authSessionQuarantine); }

    // The first capture after a start also loads the store, so it is what sets off legacy
    // migration and can throw when the keyring cannot be read.
    AuthSessionSnapshot capture() { return mz::test::await(store->captureSnapshot()); }
    // Without a snapshot this reads the token of whatever session is current. With one it gives
    // nullopt once that session has been superseded.
    std::optional<QString> access(std::optional<AuthSessionSnapshot> snapshot = std::nullopt) {
        return mz::test::await(store->readAccessToken(snapshot));
    }
    // Starts from a snapshot taken just before, so the sign-in is not refused as outdated. A
    // refusal throws, which keeps a broken setup from looking like a test result.
    AuthSessionSnapshot signIn(const QString& access, std::optional<QString> refresh, const QString& user) {
        auto next = mz::test::await(store->beginSession(capture(), access, refresh, user));
        if (!next)
            throw std::runtime_error("sign-in refused");
        return *next;
    }
    // Announcements arrive through the event loop, so the pending events are run first. The list
    // is then handed over and emptied, and a call therefore reports only what came since the one
    // before.
    QList<std::optional<QString>> deliveredChanges() {
        mz::test::processEvents();
        return std::exchange(changes, {});
    }
};

} // namespace

class AuthSessionStoreTest : public QObject {
    Q_OBJECT

    diagnostics::Sink m_previousSink;

private slots:
    // The storage's debug lines are not what these tests look at.
    void init() {
        m_previousSink = diagnostics::setSink([](const QString&) {});
    }
    void cleanup() { diagnostics::setSink(m_previousSink); }

    void firstStart_hasNoSessionAndACurrentSnapshot() {
        AuthSessionStoreFixture f;
        const auto snapshot = f.capture();
        QCOMPARE(snapshot, (AuthSessionSnapshot{0, std::nullopt}));
        // A store without a session is still current and can be signed in to. That is different
        // from the unusable state of a quarantined store.
        QVERIFY(f.store->isSnapshotCurrent(snapshot));
        QCOMPARE(f.store->snapshotStatus(snapshot), AuthSessionSnapshotStatus::current);
        // With no record the load looks for the legacy access token. Finding none, it does not ask
        // for the legacy refresh token, which leaves the two reads listed below.
        QCOMPARE(f.access(), std::nullopt);
        // The keyring is read once, when the store loads; later reads come from memory.
        QCOMPARE(f.backend->calls(), (QStringList{"read auth_session", "read access_token"}));
        // Starting without a session writes nothing.
        QVERIFY(f.secrets->entries().isEmpty());
    }

    void legacyEntries_migrateOnce_data() {
        QTest::addColumn<QVariant>("accessToken");
        QTest::addColumn<QVariant>("refreshToken");
        QTest::addColumn<bool>("legacyDeleteFails");
        QTest::addColumn<QString>("expectedRecord");
        QTest::addColumn<QStringList>("legacyLeft");

        // An invalid QVariant means that the entry is not stored, which differs from an entry
        // holding an empty string.
        const QVariant none;
        const QStringList both{"access_token", "refresh_token"};
        // A lacking refresh token is recorded as an empty string. The subject is null because the
        // legacy entries hold tokens only.
        QTest::newRow("access token only")
            << QVariant("A") << none << false << authSessionStoreActiveJson("A", "", "") << QStringList();
        QTest::newRow("both tokens") << QVariant("A") << QVariant("R") << false
                                     << authSessionStoreActiveJson("A", "R", "") << QStringList();
        // The new record is kept even though the old entries cannot be deleted, so the migration
        // counts as done.
        QTest::newRow("deleting the legacy entries fails")
            << QVariant("A") << QVariant("R") << true << authSessionStoreActiveJson("A", "R", "") << both;
        // An empty access token is no session: no record is written and both legacy entries are
        // left where they are.
        QTest::newRow("empty access token") << QVariant("") << QVariant("R") << false << QString() << both;
        // A refresh token alone is not enough to build a record.
        QTest::newRow("refresh token only")
            << none << QVariant("R") << false << QString() << QStringList{"refresh_token"};
    }
    void legacyEntries_migrateOnce() {
        QFETCH(QVariant, accessToken);
        QFETCH(QVariant, refreshToken);
        QFETCH(bool, legacyDeleteFails);
        QFETCH(QString, expectedRecord);
        QFETCH(QStringList, legacyLeft);

        AuthSessionStoreFixture f;
        if (accessToken.isValid())
            f.secrets->set(storageKeys::legacyAccessToken, accessToken.toString());
        if (refreshToken.isValid())
            f.secrets->set(storageKeys::legacyRefreshToken, refreshToken.toString());
        // No key is named, so the removal of either legacy entry fails.
        if (legacyDeleteFails)
            f.backend->failOn(Operation::remove);

        // This call loads the store and so performs the migration. Taking over old tokens is not a
        // new session, which is why the generation stays at 0.
        QCOMPARE(f.capture(), (AuthSessionSnapshot{0, std::nullopt}));
        QCOMPARE(f.record(), expectedRecord);
        QStringList left;
        for (const QString& key : {storageKeys::legacyAccessToken, storageKeys::legacyRefreshToken})
            if (f.secrets->entries().contains(key))
                left << key;
        QCOMPARE(left, legacyLeft);
        const bool migrated = !expectedRecord.isEmpty();
        QCOMPARE(f.access(), migrated ? std::optional<QString>("A") : std::nullopt);
        // An invalid QVariant converts to an empty string, so the row with only an access token
        // expects a refresh token that is present but empty.
        QCOMPARE(mz::test::await(f.store->readRefreshToken()),
                 migrated ? std::optional<QString>(refreshToken.toString()) : std::nullopt);
    }

    void storedRecord_decoding_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVariant>("accessToken");
        QTest::addColumn<QVariant>("subject");

        const QVariant none;
        QTest::newRow("active with subject")
            << authSessionStoreActiveJson("T", "R", "42") << QVariant("T") << QVariant("42");
        // A lacking subject key is read like null. The refresh token has no such leniency, as the
        // row without one shows.
        QTest::newRow("active without subject key")
            << R"({"version":1,"state":"active","accessToken":"T","refreshToken":""})" << QVariant("T") << none;
        // The state decides: a token lying in a revoked record is ignored.
        QTest::newRow("revoked with extra keys")
            << R"({"version":1,"state":"revoked","accessToken":"T"})" << none << none;
        QTest::newRow("malformed JSON") << "{\"version\":1," << none << none;
        QTest::newRow("not an object") << "[1]" << none << none;
        QTest::newRow("version 2") << R"({"version":2,"state":"active","accessToken":"T","refreshToken":""})" << none
                                   << none;
        // JSON keeps 1.0 as a floating-point number, and the version must be the integer 1.
        QTest::newRow("version 1.0") << R"({"version":1.0,"state":"active","accessToken":"T","refreshToken":""})"
                                     << none << none;
        // The brackets are balanced and the other keys are valid, so the depth alone makes this
        // record unreadable.
        QTest::newRow("nested too deeply")
            << QStringLiteral(R"({"version":1,"state":"active","accessToken":"T","refreshToken":"","x":%1%2})")
                   .arg(QString(10'000, QLatin1Char('[')), QString(10'000, QLatin1Char(']')))
            << none << none;
        QTest::newRow("state paused") << R"({"version":1,"state":"paused","accessToken":"T","refreshToken":""})" << none
                                      << none;
        // An active record needs a token. Its valid subject does not survive on its own, so the
        // whole record counts as no session.
        QTest::newRow("empty access token") << authSessionStoreActiveJson("", "R", "42") << none << none;
        QTest::newRow("refresh token missing")
            << R"({"version":1,"state":"active","accessToken":"T","subject":null})" << none << none;
        // The wrong type of one field voids the record, token included. Numbers are accepted as
        // ids in user objects, but not as the subject here.
        QTest::newRow("subject a number")
            << R"({"version":1,"state":"active","accessToken":"T","refreshToken":"","subject":42})" << none << none;
    }
    void storedRecord_decoding() {
        QFETCH(QString, stored);
        QFETCH(QVariant, accessToken);
        QFETCH(QVariant, subject);

        AuthSessionStoreFixture f;
        f.secrets->set(storageKeys::authSession, stored);
        // Planted as a trap: a store that fell back to the legacy entries would return this token.
        f.secrets->set(storageKeys::legacyAccessToken, QStringLiteral("LEGACY"));

        const auto snapshot = f.capture();
        QCOMPARE(snapshot.subject, subject.isValid() ? std::optional<QString>(subject.toString()) : std::nullopt);
        QCOMPARE(f.access(), accessToken.isValid() ? std::optional<QString>(accessToken.toString()) : std::nullopt);
        // The legacy entries are never consulted while a record exists, readable or not.
        QCOMPARE(f.secrets->entries().value(storageKeys::legacyAccessToken), QStringLiteral("LEGACY"));
        // Even an unreadable record is left as it was; loading neither repairs nor deletes it.
        QCOMPARE(f.record(), stored);
    }

    void beginSession_writesTheRecordAndAnnouncesAsynchronously() {
        AuthSessionStoreFixture f;
        const auto before = f.capture();
        const auto session = mz::test::await(f.store->beginSession(before, "T1", std::nullopt, "7"));

        // The sign-in moves the generation from 0 to 1 and names the subject, so the snapshot
        // taken before it is stale from here on.
        QCOMPARE(session, std::optional<AuthSessionSnapshot>({1, QStringLiteral("7")}));
        // A sign-in without a refresh token stores an empty string.
        QCOMPARE(f.record(), authSessionStoreActiveJson("T1", "", "7"));
        QVERIFY(!f.store->isSnapshotCurrent(before));
        QCOMPARE(f.store->snapshotStatus(before), AuthSessionSnapshotStatus::stale);
        QVERIFY(f.store->isSnapshotCurrent(*session));
        QCOMPARE(f.store->currentGeneration(), 1);
        // The call has completed but its announcement has not been delivered; deliveredChanges()
        // runs the events and receives it.
        QVERIFY(f.changes.isEmpty());
        QCOMPARE(f.deliveredChanges(), (QList<std::optional<QString>>{QStringLiteral("T1")}));

        // A sign-in begun from a superseded snapshot changes nothing.
        QCOMPARE(mz::test::await(f.store->beginSession(before, "T2", "R2", "8")), std::nullopt);
        // The refused sign-in left the record, the token and the listeners alone.
        QCOMPARE(f.record(), authSessionStoreActiveJson("T1", "", "7"));
        QCOMPARE(f.access(*session), std::optional<QString>("T1"));
        QVERIFY(f.deliveredChanges().isEmpty());
    }

    void bindSubject_changesTheGenerationOnlyWhenTheSubjectChanges() {
        AuthSessionStoreFixture f;
        // A migrated legacy token gives what this test needs: a session that has a token but no
        // subject.
        f.secrets->set(storageKeys::legacyAccessToken, QStringLiteral("A"));
        const auto anonymous = f.capture();
        QCOMPARE(anonymous.subject, std::nullopt);

        const auto bound = mz::test::await(f.store->bindSubject(anonymous, "42"));
        // Learning the subject turns the session into a different one for its callers, so the
        // generation goes from 0 to 1 and the anonymous snapshot expires.
        QCOMPARE(bound, std::optional<AuthSessionSnapshot>({1, QStringLiteral("42")}));
        QCOMPARE(f.record(), authSessionStoreActiveJson("A", "", "42"));
        QVERIFY(!f.store->isSnapshotCurrent(anonymous));

        // Binding the same subject again returns the snapshot unchanged, so callers holding it are
        // not cut off.
        QCOMPARE(mz::test::await(f.store->bindSubject(*bound, "42")), bound);
        QCOMPARE(f.store->currentGeneration(), 1);
        // A bound session cannot be handed to another user; that takes a new sign-in.
        QCOMPARE(mz::test::await(f.store->bindSubject(*bound, "43")), std::nullopt);
        // The subject is right here, but the snapshot is from generation 0 and therefore refused.
        QCOMPARE(mz::test::await(f.store->bindSubject(anonymous, "42")), std::nullopt);
        QCOMPARE(f.store->currentGeneration(), 1);
        QCOMPARE(f.record(), authSessionStoreActiveJson("A", "", "42"));
        // The access token stayed "A" throughout, and only token changes are announced.
        QVERIFY(f.deliveredChanges().isEmpty());

        AuthSessionStoreFixture empty;
        // Without an active session there is nothing to bind a subject to.
        QCOMPARE(mz::test::await(empty.store->bindSubject(empty.capture(), "42")), std::nullopt);
    }

    void applyRefreshedTokens_keepsGenerationAndStoredRefreshToken() {
        AuthSessionStoreFixture f;
        const auto before = f.capture();
        const auto session = f.signIn("T1", "R1", "7");
        // Takes the sign-in's own announcement out of the list, so that the refreshes are counted
        // alone.
        f.deliveredChanges();

        // An empty refresh token and an absent one both keep the stored "R1"; only a non-empty
        // one, such as "R4" below, replaces it.
        QVERIFY(mz::test::await(f.store->applyRefreshedTokens(session, "T2", QString())));
        QCOMPARE(f.record(), authSessionStoreActiveJson("T2", "R1", "7"));
        QVERIFY(mz::test::await(f.store->applyRefreshedTokens(session, "T3", std::nullopt)));
        QCOMPARE(f.record(), authSessionStoreActiveJson("T3", "R1", "7"));
        QVERIFY(mz::test::await(f.store->applyRefreshedTokens(session, "T4", "R4")));
        QCOMPARE(f.record(), authSessionStoreActiveJson("T4", "R4", "7"));
        // Refreshing keeps the session's identity, so a snapshot taken before three refreshes can
        // still be used after them.
        QCOMPARE(f.store->currentGeneration(), 1);
        QVERIFY(f.store->isSnapshotCurrent(session));
        QCOMPARE(f.deliveredChanges(), (QList<std::optional<QString>>{"T2", "T3", "T4"}));

        // This snapshot is from before the sign-in, so the tokens are refused and nothing is
        // announced.
        QVERIFY(!mz::test::await(f.store->applyRefreshedTokens(before, "X", "Y")));
        QVERIFY(f.deliveredChanges().isEmpty());

        // A stored record that is revoked takes no tokens.
        f.secrets->set(storageKeys::authSession, kRevokedJson);
        // The running store would go on using its copy in memory, so the replaced record takes
        // effect only through a new start.
        f.restart();
        QVERIFY(!mz::test::await(f.store->applyRefreshedTokens(f.capture(), "X", "Y")));
        QCOMPARE(f.record(), kRevokedJson);
        QVERIFY(f.deliveredChanges().isEmpty());
    }

    // Operations queue on the lock in call order; memory-only reads see the last completed change.
    void readToken_keepsTheIdentityItWasIssuedUnder() {
        AuthSessionStoreFixture f;
        const auto session = f.signIn("T1", "R1", "7");
        // From here the backend keeps its calls waiting, so the revocation stops in the middle
        // while the two later operations are started.
        f.backend->hold();
        auto revocation = f.store->revokeWithOutcome(session);
        auto read = f.store->readAccessToken();
        auto capture = f.store->captureSnapshot();
        // One call is held, not three: the read and the capture wait for the lock and have not
        // touched the backend.
        QCOMPARE(f.backend->heldCount(), 1);
        // This check answers from memory without queueing, and the revocation has not finished
        // yet.
        QVERIFY(f.store->isSnapshotCurrent(session));
        f.backend->release();

        QCOMPARE(mz::test::await(std::move(revocation)), Outcome::revokedDurably);
        QCOMPARE(mz::test::await(std::move(read)), std::nullopt);
        // The sign-in made generation 1 and the revocation 2. The capture was called after the
        // revocation, so it sees the result.
        QCOMPARE(mz::test::await(std::move(capture)), (AuthSessionSnapshot{2, std::nullopt}));
        QCOMPARE(f.access(session), std::nullopt);
    }

    void revocation_data() {
        // 0 lets the writes through, 1 fails the first only, and -1 keeps failing them. The
        // difference matters because a revocation may try to write the record a second time.
        QTest::addColumn<int>("recordWriteFailures");
        QTest::addColumn<bool>("markerRefused");
        QTest::addColumn<bool>("recordDeleteFails");
        QTest::addColumn<bool>("legacyDeleteFails");
        QTest::addColumn<int>("outcome"); // -1: no exception
        // Where several steps fail, the first failure is the one reported, so rows with a failed
        // write name the write even if a removal failed later.
        QTest::addColumn<QString>("cause");
        // True only where the revoked record was written at the first attempt. After a failed
        // first write the store stays unusable until a new sign-in, even if the second write
        // succeeds.
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<QString>("record");

        const int clean = -1;
        const int durably = int(Outcome::revokedDurably);
        const int processOnly = int(Outcome::revokedProcessOnly);
        const QString writeCause =
            QStringLiteral("StorageFailure(Injected secure-storage failure: write auth_session)");
        const QString legacyCause =
            QStringLiteral("StorageFailure(Injected secure-storage failure: remove access_token)");
        const QString active = authSessionStoreActiveJson("T1", "R1", "7");
        // record write failures, marker refused, record delete fails, legacy delete fails
        QTest::newRow("clean") << 0 << false << false << false << clean << "" << true << false << kRevokedJson;
        // The revocation already holds when the clean-up fails. It still throws, and the outcome
        // in the exception tells the caller that it is durable.
        QTest::newRow("legacy delete fails after the revoked record")
            << 0 << false << false << true << durably << legacyCause << true << false << kRevokedJson;
        // The active record stays in the keychain, but the marker overrules it at the next start.
        QTest::newRow("record write fails, marker stored")
            << 1 << false << true << false << durably << writeCause << false << true << active;
        // With record and legacy entries deleted, the next start finds no session, which is as
        // durable as a revoked record.
        QTest::newRow("record write fails, marker refused, record and legacy deleted")
            << -1 << true << false << false << durably << writeCause << false << false << "";
        // The last resort: neither marker nor deletion worked, so the record is written once more,
        // this time with success.
        QTest::newRow("record write fails, marker refused, record delete fails, second write succeeds")
            << 1 << true << true << false << durably << writeCause << false << false << kRevokedJson;
        // The old active record remains with nothing to overrule it, so a new process would take
        // the session up again.
        QTest::newRow("record write fails twice, marker refused, record delete fails")
            << -1 << true << true << false << processOnly << writeCause << false << false << active;
        // The record is gone but a legacy access token is left. With no record in its way the next
        // start would migrate it into a session, so the revocation holds for this process only.
        QTest::newRow("record write fails twice, marker refused, legacy delete fails")
            << -1 << true << false << true << processOnly << writeCause << false << false << "";
    }
    void revocation() {
        QFETCH(int, recordWriteFailures);
        QFETCH(bool, markerRefused);
        QFETCH(bool, recordDeleteFails);
        QFETCH(bool, legacyDeleteFails);
        QFETCH(int, outcome);
        QFETCH(QString, cause);
        QFETCH(bool, usable);
        QFETCH(bool, marker);
        QFETCH(QString, record);

        AuthSessionStoreFixture f;
        const auto session = f.signIn("T1", "R1", "7");
        // Set after the sign-in, because entries present when the store loads could be migrated
        // instead of being left for the revocation to delete.
        f.secrets->set(storageKeys::legacyAccessToken, QStringLiteral("LA"));
        f.secrets->set(storageKeys::legacyRefreshToken, QStringLiteral("LR"));
        f.deliveredChanges();
        // The failures are armed only now, since the sign-in before them has to write the same
        // record.
        f.backend->failOn(Operation::write, storageKeys::authSession, recordWriteFailures);
        if (recordDeleteFails)
            f.backend->failOn(Operation::remove, storageKeys::authSession);
        if (legacyDeleteFails)
            f.backend->failOn(Operation::remove, storageKeys::legacyAccessToken);
        f.refuseKeyValueWrites = markerRefused;

        const auto error = errorOf(f.store->revokeWithOutcome(session));
        if (outcome == -1) {
            QVERIFY2(!error, qPrintable(describe(error)));
        } else {
            try {
                // Rethrown so that the outcome and the cause can be read from the concrete
                // exception type.
                std::rethrow_exception(error);
            } catch (const AuthSessionRevocationException& e) {
                QCOMPARE(int(e.outcome()), outcome);
                QCOMPARE(describeException(e.cause()), cause);
                QCOMPARE(e.toString(), QStringLiteral("AuthSessionRevocationException(outcome: %1, cause: %2)")
                                           .arg(toString(Outcome(outcome)), cause));
            } catch (...) {
                QFAIL(qPrintable(describe(error)));
            }
        }

        // Whatever failed, the revoked session is gone for this process.
        QVERIFY(!f.store->isSnapshotCurrent(session));
        // The sign-in made generation 1 and the revocation makes it 2, in the failing rows as
        // well.
        QCOMPARE(f.store->currentGeneration(), 2);
        QCOMPARE(f.storage().subject(), std::nullopt);
        QCOMPARE(f.storage().isUsable(), usable);
        QCOMPARE(f.access(session), std::nullopt);
        QCOMPARE(f.access(), std::nullopt);
        // Listeners are told once that the token is gone, in each row, even if several storage
        // steps failed on the way.
        QCOMPARE(f.deliveredChanges(), (QList<std::optional<QString>>{std::nullopt}));
        QCOMPARE(f.markerStored(), marker);
        QCOMPARE(f.record(), record);
        // The legacy token survives exactly where its removal was made to fail, so the removal is
        // tried in the marker row too.
        QCOMPARE(f.secrets->entries().contains(storageKeys::legacyAccessToken), legacyDeleteFails);
        // Storage works again from here, so what follows shows the state kept by the store and not
        // a lasting failure.
        f.backend->clearFailures();
        f.refuseKeyValueWrites = false;
        const auto now = f.capture();
        QCOMPARE(f.store->snapshotStatus(now),
                 usable ? AuthSessionSnapshotStatus::current : AuthSessionSnapshotStatus::unusable);
        // An unusable store has no session to revoke and answers stale. A usable one simply writes
        // the revoked record again.
        QCOMPARE(mz::test::await(f.store->revokeWithOutcome(now)), usable ? Outcome::revokedDurably : Outcome::stale);
    }

    void quarantineMarker_isHonouredAcrossRestarts_untilASignIn() {
        AuthSessionStoreFixture f;
        const auto session = f.signIn("T1", "R1", "7");
        // One failed write and a failing removal leave the active record in place, so the marker
        // is the only guard for the starts that follow.
        f.backend->failOn(Operation::write, storageKeys::authSession, 1);
        f.backend->failOn(Operation::remove, storageKeys::authSession);
        QVERIFY(errorOf(f.store->revokeWithOutcome(session)));
        f.backend->clearFailures();
        QCOMPARE(f.record(), authSessionStoreActiveJson("T1", "R1", "7"));

        // Two rounds, because the first start must not use the marker up.
        for (int start = 0; start < 2; ++start) {
            f.restart();
            const auto snapshot = f.capture();
            // The snapshot equals that of a first start; only its status tells a quarantined store
            // from an empty one.
            QCOMPARE(snapshot, (AuthSessionSnapshot{0, std::nullopt}));
            QVERIFY(!f.store->isSnapshotCurrent(snapshot));
            QCOMPARE(f.store->snapshotStatus(snapshot), AuthSessionSnapshotStatus::unusable);
            QCOMPARE(f.access(snapshot), std::nullopt);
            // There is no session to revoke, so the answer is stale, and neither the marker nor
            // the old record is touched.
            QCOMPARE(mz::test::await(f.store->revokeWithOutcome(snapshot)), Outcome::stale);
            QVERIFY(f.markerStored());
            QCOMPARE(f.record(), authSessionStoreActiveJson("T1", "R1", "7"));
        }

        // Signing in from the quarantined state clears the marker and makes the store usable again.
        const auto next = mz::test::await(f.store->beginSession(f.capture(), "T9", "R9", "8"));
        // The start left the generation at 0 although the old record is still stored, so this
        // sign-in is generation 1.
        QCOMPARE(next, std::optional<AuthSessionSnapshot>({1, QStringLiteral("8")}));
        QVERIFY(!f.markerStored());
        QVERIFY(f.store->isSnapshotCurrent(*next));
        QCOMPARE(f.deliveredChanges(), (QList<std::optional<QString>>{"T9"}));

        f.restart();
        const auto restored = f.capture();
        // The generation begins at 0 again in the new process, while the subject comes from the
        // record.
        QCOMPARE(restored, (AuthSessionSnapshot{0, QStringLiteral("8")}));
        QCOMPARE(f.store->snapshotStatus(restored), AuthSessionSnapshotStatus::current);
        QCOMPARE(f.access(restored), std::optional<QString>("T9"));
    }

    void markerThatCannotBeCleared_failsTheSignIn() {
        AuthSessionStoreFixture f;
        // Stores the marker by hand and then restarts, because the store has to find it while
        // loading.
        QVERIFY(f.keyValue->writeString(storageKeys::authSessionQuarantine, QStringLiteral("revoked-v1")));
        f.restart();
        const auto snapshot = f.capture();
        // Refused only after the marker has been stored, so that removing it is what fails.
        f.refuseKeyValueWrites = true;
        try {
            mz::test::await(f.store->beginSession(snapshot, "T1", "R1", "7"));
            QFAIL("the sign-in must fail");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Failed to clear auth-session quarantine marker"));
        }
        // The new record is written before the marker is cleared. In the opposite order, a failed
        // record write would leave the old record without its guard.
        QCOMPARE(f.record(), authSessionStoreActiveJson("T1", "R1", "7"));
        // The marker still stands, so the freshly written session is not used and no token is
        // announced.
        QCOMPARE(f.store->snapshotStatus(snapshot), AuthSessionSnapshotStatus::unusable);
        QVERIFY(f.deliveredChanges().isEmpty());
    }

    void storageErrors_propagateAndLeaveTheStateAsItWas() {
        AuthSessionStoreFixture f;
        // Only the next read fails, which lets the capture further down try again with success.
        f.backend->failOn(Operation::read, storageKeys::authSession, 1);
        QVERIFY_THROWS_EXCEPTION(StorageFailure, f.capture());
        // A failed load does not count as loaded. Otherwise the store would go on as if no session
        // were stored.
        QVERIFY(!f.storage().isLoaded());

        const auto snapshot = f.capture();
        f.backend->failOn(Operation::write, storageKeys::authSession, 1);
        QVERIFY_THROWS_EXCEPTION(StorageFailure, mz::test::await(f.store->beginSession(snapshot, "T1", "R1", "7")));
        // The sign-in threw before the state moved on, so the same snapshot can be used for
        // another attempt.
        QVERIFY(f.store->isSnapshotCurrent(snapshot));
        QCOMPARE(f.store->currentGeneration(), 0);

        // Once the record is known, a token read does not reach the keyring at all.
        const auto session = f.signIn("T1", "R1", "7");
        // Armed as a trap: a token read that reached the keyring would throw here.
        f.backend->failOn(Operation::read, storageKeys::authSession, 1);
        QCOMPARE(f.access(session), std::optional<QString>("T1"));
        f.backend->clearFailures();

        // A failed write leaves the stored record unknown: the next read asks the keyring again.
        f.backend->failOn(Operation::write, storageKeys::authSession, 1);
        QVERIFY_THROWS_EXCEPTION(StorageFailure,
                                 mz::test::await(f.store->applyRefreshedTokens(session, "T2", std::nullopt)));
        // Empties the call list so that the one read caused by the failed write stands alone.
        f.backend->clearCalls();
        // The refresh to "T2" never reached the keyring, so reading again gives the old token
        // "T1".
        QCOMPARE(f.access(session), std::optional<QString>("T1"));
        QCOMPARE(f.backend->calls(), QStringList{QStringLiteral("read auth_session")});
    }

    // The keyring is read once, when the store loads; token reads come from memory, and each change writes the
    // record, which the following reads (also in a new generation) then see without reading it back.
    void keyringIsReadOnceAndWrittenOnChangesOnly() {
        AuthSessionStoreFixture f;
        f.secrets->set(storageKeys::authSession, authSessionStoreActiveJson("T1", "R1", "7"));
        // This capture loads the record. As one exists, the legacy entries are not read, which
        // leaves a single call for the whole first half.
        const auto session = f.capture();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(f.access(session), std::optional<QString>("T1"));
            QCOMPARE(mz::test::await(f.store->readRefreshToken(session)), std::optional<QString>("R1"));
            QCOMPARE(f.capture(), session);
        }
        QCOMPARE(f.backend->calls(), QStringList{QStringLiteral("read auth_session")});

        f.backend->clearCalls();
        QVERIFY(mz::test::await(f.store->applyRefreshedTokens(session, "T2", "R2")));
        // The subject is already "7", so this call writes nothing and adds nothing to the list
        // checked below.
        QCOMPARE(mz::test::await(f.store->bindSubject(session, "7")), std::optional<AuthSessionSnapshot>(session));
        QCOMPARE(f.access(session), std::optional<QString>("T2"));
        const auto next = f.signIn("T3", "R3", "8");
        QCOMPARE(f.access(next), std::optional<QString>("T3"));
        QCOMPARE(f.access(session), std::nullopt);
        QVERIFY(mz::test::await(f.store->revoke(next)));
        QCOMPARE(f.access(), std::nullopt);
        // One write each for the refresh, the sign-in and the revocation, in that order, followed
        // by the revocation's removal of the two legacy entries. There is no read among them.
        QCOMPARE(f.backend->calls(), (QStringList{"write auth_session", "write auth_session", "write auth_session",
                                                  "remove access_token", "remove refresh_token"}));

        f.restart();
        f.capture();
        QCOMPARE(f.access(), std::nullopt);
        // The backend keeps its call list across the restart, so the five earlier calls are
        // skipped to see what the new process did.
        QCOMPARE(f.backend->calls().mid(5), QStringList{QStringLiteral("read auth_session")});
        QCOMPARE(f.record(), kRevokedJson);
    }

    void revokeWithOutcome_ofASupersededSnapshot_isStale() {
        AuthSessionStoreFixture f;
        const auto first = f.signIn("T1", "R1", "7");
        const auto second = f.signIn("T2", "R2", "8");
        f.deliveredChanges();
        // A superseded snapshot must not end the session of the user who signed in later.
        // revokeWithOutcome() reports this as stale and revoke() as false.
        QCOMPARE(mz::test::await(f.store->revokeWithOutcome(first)), Outcome::stale);
        QVERIFY(!mz::test::await(f.store->revoke(first)));
        QVERIFY(f.store->isSnapshotCurrent(second));
        QCOMPARE(f.access(second), std::optional<QString>("T2"));
        QVERIFY(f.deliveredChanges().isEmpty());
        QVERIFY(mz::test::await(f.store->revoke(second)));
        QCOMPARE(f.record(), kRevokedJson);
    }

    void revokeCurrent_withoutLoading() {
        AuthSessionStoreFixture f;
        f.secrets->set(storageKeys::authSession, authSessionStoreActiveJson("T1", "R1", "7"));
        // Takes no snapshot, so it ends whatever session is stored without having to know it.
        mz::test::await(f.store->revokeCurrent());
        // The first keyring call is the write, which shows that the record is not read beforehand.
        QCOMPARE(f.backend->calls().first(), QStringLiteral("write auth_session"));
        QCOMPARE(f.record(), kRevokedJson);
        // After its own write the store knows what is stored, so it counts as loaded without a
        // read.
        QVERIFY(f.storage().isLoaded());
        // The revocation raises the generation from 0 to 1 even though no session had been loaded.
        QCOMPARE(f.capture(), (AuthSessionSnapshot{1, std::nullopt}));
        QCOMPARE(f.access(), std::nullopt);
        QCOMPARE(f.deliveredChanges(), (QList<std::optional<QString>>{std::nullopt}));
    }

    // Sign-out before anything was loaded, on an installation quarantined earlier: the next sign-in still clears the
    // marker, so the start after it keeps the new session.
    void revokeCurrent_beforeLoading_keepsAStoredMarkerInForce() {
        AuthSessionStoreFixture f;
        QVERIFY(f.keyValue->writeString(storageKeys::authSessionQuarantine, QStringLiteral("revoked-v1")));
        // The new store does not load here, so the revocation below runs before the marker has
        // been read.
        f.restart();
        mz::test::await(f.store->revokeCurrent());
        const auto snapshot = f.capture();
        // The record now says revoked, but the marker still decides and the store stays unusable.
        QCOMPARE(f.store->snapshotStatus(snapshot), AuthSessionSnapshotStatus::unusable);

        QVERIFY(mz::test::await(f.store->beginSession(snapshot, "T1", "R1", "7")));
        QVERIFY(!f.markerStored());
        f.restart();
        // The new process reads the token, which it could not do if the marker were still stored.
        QCOMPARE(f.access(), std::optional<QString>("T1"));
    }

    void closedStream_sendsNothingButTheStateMovesOn() {
        AuthSessionStoreFixture f;
        // Its announcement is deliberately left undelivered, so it is still pending when the
        // stream is closed.
        const auto session = f.signIn("T1", "R1", "7");
        int closedSignals = 0;
        QObject::connect(f.store->accessTokenChanges(), &AuthSessionStorage::changesClosed, [&] { ++closedSignals; });
        f.store->closeAuthSessionStorage();
        f.store->closeAuthSessionStorage();
        // What was sent before the close is still delivered, then the end of the stream.
        QCOMPARE(f.deliveredChanges(), (QList<std::optional<QString>>{"T1"}));
        // The storage was closed twice but reports the end once.
        QCOMPARE(closedSignals, 1);

        // Closing ends the announcements and nothing else: the revocation still writes its record
        // and makes the snapshot stale.
        QCOMPARE(mz::test::await(f.store->revokeWithOutcome(session)), Outcome::revokedDurably);
        QVERIFY(!f.store->isSnapshotCurrent(session));
        QVERIFY(f.deliveredChanges().isEmpty());
    }

    void providers_shareOneStorage_closedWithTheScope() {
        AuthSessionStoreFixture f;
        // A SecureStorage of its own over the same backend; its callback just answers true and
        // leaves the key-value store alone.
        auto secure = std::make_shared<SecureStorage>(f.backend, [](const QString&) { return true; });
        Scope scope(
            {secureStorageProvider.overrideWithValue(secure), keyValueStoreProvider.overrideWithValue(f.keyValue)});
        auto store = scope.read(authSessionStoreProvider);
        // A second store over the scope's storage. A snapshot taken by one is accepted by the
        // other, so the generation and the session live in the storage and not in the store.
        AuthSessionStore other(scope.read(authSessionStorageProvider));
        const auto session =
            mz::test::await(store->beginSession(mz::test::await(other.captureSnapshot()), "T", "R", "1"));
        QVERIFY(session);
        QVERIFY(other.isSnapshotCurrent(*session));
        QCOMPARE(mz::test::await(other.readAccessToken()), std::optional<QString>("T"));
        // Holds on to the storage, so that it can still be asked after the scope has been disposed
        // of.
        const auto storage = store->storage();
        scope.dispose();
        QVERIFY(storage->isClosed());
    }

    void recordCodec_roundTrips() {
        const auto active = AuthSession::active("A", "", std::nullopt);
        // Ties the codec to the helper that the other tests use as their expected text, so a
        // change of key order or spelling in the record shows up here.
        QCOMPARE(encodeAuthSession(active), authSessionStoreActiveJson("A", "", ""));
        QCOMPARE(decodeAuthSession(encodeAuthSession(active)), active);
        QCOMPARE(encodeAuthSession(AuthSession::revoked()), kRevokedJson);
        QCOMPARE(decodeAuthSession(kRevokedJson), AuthSession::revoked());
        QCOMPARE(toString(SessionToken::refresh), QStringLiteral("_SessionToken.refresh"));
        // An absent subject is printed as the word null.
        QCOMPARE((AuthSessionSnapshot{3, std::nullopt}).toString(),
                 QStringLiteral("AuthSessionSnapshot(generation: 3, subject: null)"));
    }
};

MZ_TEST(AuthSessionStoreTest)
#include "AuthSessionStoreTest.moc"
