#include "support/TestSupport.h"

#include "core/result/AppFailure.h"
#include "core/result/Diagnostics.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/KeychainSecureStorageBackend.h"
#include "core/storage/SecureStorage.h"
#include "core/storage/StorageKeys.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

using namespace mz;

namespace {

// Set in the child that runs inside the private session; the parent starts that child.
const char* const kInsideSessionVariable = "MZ_KEYCHAIN_PRIVATE_SESSION";
const char* const kHomeVariable = "MZ_KEYCHAIN_TEST_HOME";
const QString kService = QStringLiteral("mozhou-integration-test");
// The child exits with this code when the Secret Service itself (probed with secret-tool) does not work.
constexpr int kUnavailable = 77;

// Starts a private session bus, gnome-keyring's Secret Service on a fresh login keyring, probes it with libsecret's
// own tool and then runs this test binary inside. The password only guards a throwaway keyring in a temporary home.
const char* const kSessionScript = R"sh(
printf '%s' mozhou-throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77
printf probe | secret-tool store --label=mozhou-probe mozhou-probe 1 >/dev/null 2>&1 || exit 77
[ "$(secret-tool lookup mozhou-probe 1 2>/dev/null)" = probe ] || exit 77
exec "$@"
)sh";

QString secretToolLookup(const QString& key) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("user"), key, QStringLiteral("server"), kService});
    if (!tool.waitForFinished(10000))
        return QStringLiteral("(secret-tool did not finish)");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Every file under `root` whose bytes contain `needle`.
QStringList filesContaining(const QString& root, const QByteArray& needle) {
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << file.fileName();
    }
    return found;
}

} // namespace

class KeychainIntegrationTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        diagnostics::setSink([](const QString&) {});
    }
    void cleanup() { diagnostics::setSink({}); }

    void roundTripThroughTheSecretService() {
        if (qEnvironmentVariableIsSet(kInsideSessionVariable)) {
            roundTripInsideTheSession();
        } else {
            runInsidePrivateSession();
        }
    }

private:
    void runInsidePrivateSession() {
        for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed; scripts/setup installs it").arg(tool)));
        }
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Nothing of the developer's own desktop session: its bus, its keyring, its desktop (which would steer
        // qtkeychain to KWallet) or its display (which gnome-keyring would use for prompts).
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
                                 "GNOME_KEYRING_CONTROL", "DISPLAY", "WAYLAND_DISPLAY", "MZ_TEST_CLASS"})
            env.remove(QString::fromLatin1(name));
        const QDir root(home.path());
        for (const char* dir : {"config", "data", "cache", "runtime"})
            QVERIFY(root.mkpath(QString::fromLatin1(dir)));
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        env.insert(QString::fromLatin1(kInsideSessionVariable), QStringLiteral("1"));
        env.insert(QString::fromLatin1(kHomeVariable), home.path());
        env.insert(QStringLiteral("MZ_TEST_CLASS"), QStringLiteral("KeychainIntegrationTest"));

        QProcess session;
        session.setProcessEnvironment(env);
        session.setProcessChannelMode(QProcess::MergedChannels);
        session.start(QStringLiteral("dbus-run-session"),
                      {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                       QString::fromLatin1(kSessionScript), QStringLiteral("sh"),
                       QCoreApplication::applicationFilePath(), QStringLiteral("roundTripThroughTheSecretService")});
        QVERIFY2(session.waitForStarted(10000), qPrintable(session.errorString()));
        // Generous: the sanitized child starts, runs and exits slowly on a loaded machine; only a hang should end it.
        if (!session.waitForFinished(600000)) {
            session.kill();
            session.waitForFinished(5000);
            QFAIL(qPrintable(QStringLiteral("the private session did not finish in time:\n") +
                             QString::fromUtf8(session.readAll())));
        }
        const QString output = QString::fromUtf8(session.readAll());
        if (session.exitStatus() == QProcess::NormalExit && session.exitCode() == kUnavailable)
            QSKIP("gnome-keyring's Secret Service does not work in a private D-Bus session on this machine "
                  "(secret-tool could not store and read a probe secret)");
        QVERIFY2(session.exitStatus() == QProcess::NormalExit && session.exitCode() == 0, qPrintable(output));
    }

    void roundTripInsideTheSession() {
        const QString home = qEnvironmentVariable(kHomeVariable);
        QTemporaryDir data;
        auto keyValue = KeyValueStore::open(data.path());
        auto backend = std::make_shared<KeychainSecureStorageBackend>(kService);
        auto remover = [keyValue](const QString& key) { return keyValue->remove(key); };
        SecureStorage storage(backend, remover);
        const QString key = storageKeys::authSession;
        const QString secret = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString replaced = QUuid::createUuid().toString(QUuid::WithoutBraces);

        QCOMPARE(mz::test::await(storage.read(key)), std::nullopt);
        mz::test::await(storage.write(key, secret));
        QCOMPARE(mz::test::await(storage.read(key)), std::optional<QString>(secret));
        // It sits in the Secret Service under our service name, and nowhere on disk in the clear.
        QCOMPARE(secretToolLookup(key), secret);
        QCOMPARE(filesContaining(home, secret.toUtf8()), QStringList());
        QCOMPARE(filesContaining(data.path(), secret.toUtf8()), QStringList());
        QVERIFY(!keyValue->contains(key));

        mz::test::await(storage.write(key, replaced));
        QCOMPARE(mz::test::await(backend->read(key)), std::optional<QString>(replaced));

        // Deleting a legacy key takes its old plaintext copy along.
        QVERIFY(keyValue->writeString(key, QStringLiteral("old plaintext")));
        mz::test::await(storage.remove(key));
        QCOMPARE(mz::test::await(storage.read(key)), std::nullopt);
        QVERIFY(!keyValue->contains(key));
        QCOMPARE(secretToolLookup(key), QString());
        // Deleting what is not there is not a failure.
        mz::test::await(storage.remove(key));
    }
};

MZ_TEST(KeychainIntegrationTest)
#include "KeychainIntegrationTest.moc"
