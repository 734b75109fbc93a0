#include "support/TestSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A write lock on a file as dpkg takes its own (a POSIX record lock), held by this process until released.
class HeldLock {
public:
    explicit HeldLock(const QString& path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0600)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        m_held = m_fd >= 0 && ::fcntl(m_fd, F_SETLK, &lock) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return m_held; }
    void release() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_held = false;
    }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace

// The wait of scripts/setup for another installation's package lock, sourced into a shell that looks at a lock file
// of the test's (held by this process as dpkg holds its own) instead of dpkg's.
class SetupScriptTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A shell running the wait on `lock` for at most `timeout` seconds; it prints "rc=<status>" when done.
    void startWait(QProcess& shell, const QString& lock, int timeout) {
        const QString script = QFINDTESTDATA("../../scripts/setup");
        QVERIFY(QFileInfo(script).isFile());
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("source \"$1\"; apt_lock_files=(\"$2\" /nonexistent/lock); apt_lock_timeout=$3; "
                                    "apt_lock_poll=0.05; if wait_for_apt_locks; then echo rc=0; else echo rc=1; fi"),
                     QStringLiteral("bash"), script, lock, QString::number(timeout)});
    }
    static bool finish(QProcess& shell) {
        return mz::test::waitFor([&] { return shell.state() == QProcess::NotRunning; }, mz::test::patience);
    }
    static QString pidText() { return QStringLiteral("(pid %1)").arg(QCoreApplication::applicationPid()); }

private slots:
    void aFreeLockIsNotWaitedFor() {
        const QString lock = m_dir.filePath(QStringLiteral("free"));
        HeldLock other(lock);
        other.release();
        QProcess shell;
        startWait(shell, lock, 60);
        QVERIFY(finish(shell));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), QStringLiteral("rc=0\n"));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardError()), QString());
    }

    // It says what it waits for, naming the process, and goes on once the other installation is done.
    void aHeldLockIsWaitedForUntilItIsReleased() {
        const QString lock = m_dir.filePath(QStringLiteral("held"));
        HeldLock other(lock);
        QVERIFY(other.held());
        QProcess shell;
        startWait(shell, lock, 600);
        QString out;
        QVERIFY(mz::test::waitFor([&] {
            out += QString::fromUtf8(shell.readAllStandardOutput());
            return out.contains(QLatin1String("waiting for another installation to finish"));
        }));
        QVERIFY2(out.contains(pidText() + QStringLiteral(" holds ") + lock), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("at most 600 s")), qPrintable(out));
        QCOMPARE(shell.state(), QProcess::Running);

        other.release();
        QVERIFY(finish(shell));
        out += QString::fromUtf8(shell.readAllStandardOutput());
        QVERIFY2(out.endsWith(QLatin1String("rc=0\n")), qPrintable(out));
    }

    // Bounded: when the time is up it fails, saying who still holds the lock and how to wait longer.
    void aLockHeldPastTheTimeoutFails() {
        const QString lock = m_dir.filePath(QStringLiteral("stuck"));
        HeldLock other(lock);
        QVERIFY(other.held());
        QProcess shell;
        startWait(shell, lock, 0);
        QVERIFY(finish(shell));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), QStringLiteral("rc=1\n"));
        const QString err = QString::fromUtf8(shell.readAllStandardError());
        QVERIFY2(err.contains(QLatin1String("another installation still runs")), qPrintable(err));
        QVERIFY2(err.contains(pidText()), qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("MZ_APT_LOCK_TIMEOUT=")), qPrintable(err));
    }
};

MZ_TEST(SetupScriptTest)
#include "SetupScriptTest.moc"
