/*
 * Exercises secure storage over in-memory, failing and keychain backends, with a plaintext
 * key-value store beside it for old copies of secrets. The tests that build a SecureStorage
 * themselves hand it a backend and a callback that deletes a plaintext value, then look behind it:
 * at the backend's entries, the plaintext store, the callback's calls or the captured log lines.
 * Storage calls are coroutines, so they run through await, or through errorOf where a failure is
 * expected. The log lines gather in a member through a diagnostics sink that init installs and
 * cleanup takes out again.
 */
#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "core/result/Diagnostics.h"
#include "core/storage/FailingSecureStorageBackend.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/KeychainSecureStorageBackend.h"
#include "core/storage/SecureStorage.h"
#include "core/storage/StorageKeys.h"

#include <QSaveFile>
#include <QTemporaryDir>

using namespace mz;
using Operation = FailingSecureStorageBackend::Operation;

namespace {

// A real key-value store in a temporary directory that can be told to refuse its writes.
struct PlaintextStore {
    // Declared before the store because members are destroyed in reverse order: the fixture lets
    // go of the store before the directory is deleted.
    QTemporaryDir dir;
    // Read at the time of a write, so a test can seed a value first and turn refusal on
    // afterwards.
    bool refuse = false;
    std::shared_ptr<KeyValueStore> store;

    // The hook captures this, so the fixture has to stay at its address while the store is in use;
    // the tests keep it as a local variable.
    PlaintextStore() {
        store = KeyValueStore::open({dir.path(), [this](QSaveFile&) { return !refuse; }});
    }
};

// An exception_ptr can be read only by rethrowing it. The pointer must not be null, which callers
// check first. A foreign exception becomes a fixed text, so a comparison fails with something
// readable.
QString messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("(not an mz::Exception)");
    }
}

// Runs the task to its end and turns the outcome into a value: null for success, with the result
// dropped, otherwise the exception, which the pointer keeps alive after the catch block ends.
template <class T> std::exception_ptr errorOf(QCoro::Task<T> task) {
    try {
        mz::test::await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

class StorageSecureStorageTest : public QObject {
    Q_OBJECT

    QStringList m_lines;
    // What setSink returned in init, kept so that cleanup can put it back; the installed lambda
    // captures this and must not outlive the test object.
    diagnostics::Sink m_previousSink;

private slots:
    // Qt Test calls this before each test function and again before each data row, so a row's log
    // lines start from an empty list.
    void init() {
        m_lines.clear();
        m_previousSink = diagnostics::setSink([this](const QString& line) { m_lines << line; });
    }
    void cleanup() { diagnostics::setSink(m_previousSink); }

    void writeAndRead_goThroughTheBackendOnly() {
        PlaintextStore plaintext;
        auto backend = std::make_shared<InMemorySecureStorageBackend>();
        SecureStorage storage(backend, [&](const QString& key) { return plaintext.store->remove(key); });

        // A key that was not written reads as nullopt rather than as an empty string or an error.
        QCOMPARE(mz::test::await(storage.read(storageKeys::authSession)), std::nullopt);
        mz::test::await(storage.write(storageKeys::authSession, QStringLiteral("secret")));

        QCOMPARE(mz::test::await(storage.read(storageKeys::authSession)),
                 std::optional<QString>(QStringLiteral("secret")));
        // Looks past SecureStorage into the backend, since a read through the wrapper alone would
        // not show where the value is kept.
        QCOMPARE(backend->entries().value(storageKeys::authSession), QStringLiteral("secret"));
        QVERIFY(plaintext.store->keys().isEmpty());
        // Comparing the whole list also proves that the two reads log nothing and that the line
        // carries the key but not the secret.
        QCOMPARE(m_lines, QStringList{QStringLiteral("Written to secure storage: auth_session")});
    }

    void writeFailure_propagates() {
        auto backend = std::make_shared<FailingSecureStorageBackend>();
        // No key is named here, and the write of "k" fails; remove() below passes a key along with
        // the operation.
        backend->failOn(Operation::write);
        SecureStorage storage(backend, [](const QString&) { return true; });

        const auto error = errorOf(storage.write(QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(error);
        QCOMPARE(messageOf(error), QStringLiteral("Injected secure-storage failure: write k"));
        // The log line belongs to a completed write, so a failed one must leave none.
        QVERIFY(m_lines.isEmpty());
    }

    // The rows fix how the two deletions combine. Neither failure stops the other deletion: a
    // refused plaintext removal still loses the secure entry, and a failed secure delete still
    // loses the plaintext copy. When both fail, the plaintext error is the one reported.
    void remove_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("secureEntry");
        QTest::addColumn<bool>("secureDeleteFails");
        QTest::addColumn<bool>("plaintextRefused");
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<bool>("plaintextLeft");

        const QString refused = QStringLiteral("Failed to remove legacy plaintext value for access_token");
        const QString injected = QStringLiteral("Injected secure-storage failure: remove access_token");
        // key, secure entry, secure delete fails, plaintext removal refused, error, plaintext copy left behind
        QTest::newRow("legacy key, plaintext copy only") << "access_token" << false << false << false << "" << false;
        QTest::newRow("legacy key, both copies") << "access_token" << true << false << false << "" << false;
        QTest::newRow("legacy key, plaintext removal refused")
            << "access_token" << true << false << true << refused << true;
        QTest::newRow("legacy key, secure delete fails")
            << "access_token" << true << true << false << injected << false;
        QTest::newRow("legacy key, both fail") << "access_token" << true << true << true << refused << true;
        // Refusal is switched on although no error is expected: if this key's plaintext copy were
        // touched at all, the removal would be refused and the row would fail.
        QTest::newRow("other key leaves the key-value store alone")
            << "pending_payment_attempts_v1" << true << false << true << "" << true;
    }

    void remove() {
        QFETCH(QString, key);
        QFETCH(bool, secureEntry);
        QFETCH(bool, secureDeleteFails);
        QFETCH(bool, plaintextRefused);
        QFETCH(QString, expectedError);
        QFETCH(bool, plaintextLeft);

        PlaintextStore plaintext;
        // Seeded before refusal is switched on, because the same hook would refuse this write too.
        QVERIFY(plaintext.store->writeString(key, QStringLiteral("old plaintext")));
        plaintext.refuse = plaintextRefused;
        auto inner = std::make_shared<InMemorySecureStorageBackend>();
        if (secureEntry)
            inner->set(key, QStringLiteral("secret"));
        // The failing backend wraps the in-memory one, and the test keeps its own pointer to the
        // inner one to seed it and inspect it directly.
        auto backend = std::make_shared<FailingSecureStorageBackend>(inner);
        if (secureDeleteFails)
            backend->failOn(Operation::remove, key);
        SecureStorage storage(backend, [&](const QString& k) { return plaintext.store->remove(k); });

        const auto error = errorOf(storage.remove(key));

        // Success is compared as a null QString, which Qt treats as equal to the rows' empty text.
        QCOMPARE(error ? messageOf(error) : QString(), expectedError);
        QCOMPARE(plaintext.store->contains(key), plaintextLeft);
        // The entry survives only if it existed and its deletion was made to fail. For the refused
        // plaintext row that is true && false, so it must be gone despite the error.
        QCOMPARE(inner->entries().contains(key), secureEntry && secureDeleteFails);
        const QStringList deleted{QStringLiteral("Deleted from secure storage: ") + key};
        // Only a full success is logged. The row with just a plaintext copy expects the line as
        // well, so deleting an absent secure entry counts as success.
        QCOMPARE(m_lines, expectedError.isEmpty() ? deleted : QStringList());
    }

    void removeLegacyPlaintextSecrets_inOrder_stopsAtFirstRefusal() {
        QStringList attempts;
        bool refuseAccessToken = false;
        // Notes the key before deciding, so a refused key also shows up in attempts.
        auto remover = [&](const QString& key) {
            attempts << key;
            return !(refuseAccessToken && key == storageKeys::legacyAccessToken);
        };
        auto storage = std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(), remover);

        mz::test::await(removeLegacyPlaintextSecrets(storage));
        QCOMPARE(attempts, (QStringList{"auth_session", "access_token", "refresh_token"}));

        attempts.clear();
        refuseAccessToken = true;
        const auto error = errorOf(removeLegacyPlaintextSecrets(storage));
        QVERIFY(error);
        // Rethrown here instead of going through messageOf so that the type is checked too:
        // anything but a StateError leaves the function uncaught.
        try {
            std::rethrow_exception(error);
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Failed to remove legacy plaintext value for access_token"));
        }
        // The list ends at the refused key: refresh_token, third in the first run, is not tried.
        QCOMPARE(attempts, (QStringList{"auth_session", "access_token"}));
    }

    void createSecureStorage_choosesTheBackend() {
        PlaintextStore plaintext;
        try {
            // With just the third capability set the call has to throw; if it returns, QFAIL ends
            // the test.
            createSecureStorage(plaintext.store, {false, false, true, false});
            QFAIL("an OHOS build must not get secure storage");
        } catch (const UnsupportedError& e) {
            QCOMPARE(e.message(), QStringLiteral("OHOS secure storage requested outside OHOS."));
        }

        auto platform = createSecureStorage(plaintext.store, kDesktopPlatformCapabilities);
        // The cast gives null for any other backend, so the check below it proves the choice made
        // when no persistence is passed.
        auto* keychain = dynamic_cast<KeychainSecureStorageBackend*>(platform->backend().get());
        QVERIFY(keychain);
        QCOMPARE(keychain->service(), KeychainSecureStorageBackend::defaultService);

        auto first =
            createSecureStorage(plaintext.store, kDesktopPlatformCapabilities, AppSecureStoragePersistence::memory);
        auto second =
            createSecureStorage(plaintext.store, kDesktopPlatformCapabilities, AppSecureStoragePersistence::memory);
        // Two storages created separately share one memory backend, so a value written through the
        // first can be read through the second.
        QCOMPARE(first->backend(), second->backend());
        QCOMPARE(toString(AppSecureStoragePersistence::platformSecure),
                 QStringLiteral("AppSecureStoragePersistence.platformSecure"));

        // The remover is the store's own removal: a legacy key's plaintext copy goes when the key is deleted.
        QVERIFY(plaintext.store->writeString(storageKeys::legacyRefreshToken, QStringLiteral("old")));
        mz::test::await(first->remove(storageKeys::legacyRefreshToken));
        QVERIFY(!plaintext.store->contains(storageKeys::legacyRefreshToken));
    }

    void provider_buildsOverTheKeyValueStore() {
        PlaintextStore plaintext;
        // Both inputs of the provider are replaced, so the storage is built over this test's own
        // store and the desktop capabilities.
        Scope scope({keyValueStoreProvider.overrideWithValue(plaintext.store),
                     platformCapabilitiesProvider.overrideWithValue(kDesktopPlatformCapabilities)});
        auto storage = scope.read(secureStorageProvider);
        QVERIFY(dynamic_cast<KeychainSecureStorageBackend*>(storage->backend().get()));
        // A second read in the same scope gives the same object, not a newly built one.
        QCOMPARE(scope.read(secureStorageProvider), storage);
    }
};

MZ_TEST(StorageSecureStorageTest)
#include "StorageSecureStorageTest.moc"
