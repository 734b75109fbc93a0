#include "core/async/TimerSource.h"
#include "support/TestSupport.h"

#include "StandinServer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {

struct Shell {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs `commands` in bash after sourcing scripts/run (its functions only); $1 is the script, then `args`. The event
// loop runs meanwhile, so that a stand-in of this process can answer the script.
Shell runSourced(const QString& commands, const QStringList& args = {}) {
    const QString script = QFINDTESTDATA("../../scripts/run");
    QProcess shell;
    shell.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), QStringLiteral("source \"$1\"; ") + commands,
                                                    QStringLiteral("bash"), script} +
                                            args);
    mz::test::waitFor([&] { return shell.state() == QProcess::NotRunning; }, mz::test::patience);
    return {shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1,
            QString::fromUtf8(shell.readAllStandardOutput()), QString::fromUtf8(shell.readAllStandardError())};
}

// A loopback port that nothing listens on.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// The functions of scripts/run, sourced into a shell: the session bus check (whose dbus-send is a stand-in that records
// the address it was given and answers as a bus would), the settings it accepts, when it configures, how it waits
// for the stand-in, and the keyring it keeps between runs.
class RunScriptTest : public QObject {
    Q_OBJECT
private slots:
    void onlyAConcreteBusCounts_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("asked");
        QTest::newRow("autolaunch only") << "autolaunch:" << false << QString();
        QTest::newRow("autolaunch with options") << "autolaunch:scope=*user" << false << QString();
        QTest::newRow("autolaunch, then a socket")
            << "autolaunch:;unix:path=/run/bus" << true << QStringLiteral("unix:path=/run/bus");
        QTest::newRow("a socket, then autolaunch")
            << "unix:path=/run/bus;autolaunch:" << true << QStringLiteral("unix:path=/run/bus");
        QTest::newRow("a socket") << "unix:path=/run/bus" << true << QStringLiteral("unix:path=/run/bus");
        QTest::newRow("none") << "" << false << QString();
    }
    void onlyAConcreteBusCounts() {
        QFETCH(QString, address);
        QFETCH(bool, reachable);
        QFETCH(QString, asked);
        const QString script = QFINDTESTDATA("../../scripts/run");
        QVERIFY(QFileInfo(script).isFile());
        QTemporaryDir bin;
        const QString log = bin.filePath(QStringLiteral("asked"));
        QFile fake(bin.filePath(QStringLiteral("dbus-send")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\nprintf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > \"" + log.toUtf8() + "\"\n");
        fake.close();
        QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QProcess shell;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), bin.path() + QStringLiteral(":") + environment.value("PATH"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), bin.filePath(QStringLiteral("no-runtime")));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("source \"$1\"; if session_bus_reachable; then printf 'yes %s' \"$bus_address\"; "
                                    "else printf no; fi"),
                     QStringLiteral("bash"), script});
        QVERIFY(shell.waitForFinished(10'000));
        const QString answer = QString::fromUtf8(shell.readAllStandardOutput());
        QCOMPARE(answer, reachable ? QStringLiteral("yes ") + asked : QStringLiteral("no"));
        QFile asks(log);
        if (asked.isEmpty()) {
            // Nothing was asked: a bus that an "autolaunch:" address would start is never started.
            QVERIFY(!asks.exists());
        } else {
            QVERIFY(asks.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(asks.readAll()), asked);
        }
    }

    void settingsAreCheckedBeforeAnythingRuns_data() {
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("default port") << "valid_port"
                                      << "18480" << true;
        QTest::newRow("lowest port") << "valid_port"
                                     << "1" << true;
        QTest::newRow("highest port") << "valid_port"
                                      << "65535" << true;
        QTest::newRow("port 0") << "valid_port"
                                << "0" << false;
        QTest::newRow("port too high") << "valid_port"
                                       << "65536" << false;
        QTest::newRow("port with a host") << "valid_port"
                                          << "127.0.0.1:18480" << false;
        QTest::newRow("empty port") << "valid_port"
                                    << "" << false;
        QTest::newRow("three jobs") << "valid_jobs"
                                    << "3" << true;
        QTest::newRow("no jobs") << "valid_jobs"
                                 << "0" << false;
        QTest::newRow("negative jobs") << "valid_jobs"
                                       << "-2" << false;
        QTest::newRow("jobs as a word") << "valid_jobs"
                                        << "all" << false;
    }
    void settingsAreCheckedBeforeAnythingRuns() {
        QFETCH(QString, check);
        QFETCH(QString, value);
        QFETCH(bool, valid);
        const Shell shell = runSourced(check + QStringLiteral(" \"$2\" && printf yes || printf no"), {value});
        QCOMPARE(shell.out, valid ? QStringLiteral("yes") : QStringLiteral("no"));
    }

    // One port moves both: the app is given the stand-in's address.
    void theAppFollowsTheStandinPort() {
        const Shell shell = runSourced(QStringLiteral("api_base_url 18555"));
        QCOMPARE(shell.out.trimmed(), QStringLiteral("http://127.0.0.1:18555"));
    }

    // A second run does not configure again; a folder that is new, configured by hand or with another build type is.
    void configuresOnlyWhenTheBuildFolderNeedsIt_data() {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<bool>("configures");
        QTest::newRow("new folder") << QString() << true;
        QTest::newRow("configured by this script") << "touch \"$2/build.ninja\" \"$2/CMakeCache.txt\"; "
                                                      "configure_settings > \"$(configure_stamp \"$2\")\""
                                                   << false;
        QTest::newRow("configured by hand") << "touch \"$2/build.ninja\" \"$2/CMakeCache.txt\"" << true;
        QTest::newRow("configured as another build type")
            << "touch \"$2/build.ninja\" \"$2/CMakeCache.txt\"; "
               "build_type=Debug configure_settings > \"$(configure_stamp \"$2\")\""
            << true;
        QTest::newRow("stamp without a build") << "configure_settings > \"$(configure_stamp \"$2\")\"" << true;
    }
    void configuresOnlyWhenTheBuildFolderNeedsIt() {
        QFETCH(QString, prepare);
        QFETCH(bool, configures);
        QTemporaryDir build;
        const Shell shell = runSourced(
            QStringLiteral("build_type=Release; %1; if needs_configure \"$2\"; then printf yes; else printf no; fi")
                .arg(prepare.isEmpty() ? QStringLiteral(":") : prepare),
            {build.path()});
        QCOMPARE(shell.out, configures ? QStringLiteral("yes") : QStringLiteral("no"));
    }

    // The app starts only once the stand-in answers; a port some program already answers on is reported before the
    // stand-in starts, and a stand-in that ends at once (it could not listen) is reported with what to do.
    void theAppWaitsForTheStandin() {
        mz::StandinServer server{mz::TimerSource::system()};
        QVERIFY(server.listen());
        const QString taken = QString::number(server.port());
        const QString free = QString::number(freePort());

        QCOMPARE(runSourced(QStringLiteral("http_answers \"$2\" && printf yes || printf no"), {taken}).out,
                 QStringLiteral("yes"));
        QCOMPARE(runSourced(QStringLiteral("http_answers \"$2\" && printf yes || printf no"), {free}).out,
                 QStringLiteral("no"));

        // A live process whose port answers: ready.
        const Shell ready =
            runSourced(QStringLiteral("wait_for_standin $$ \"$2\" 50 && printf ready || printf failed"), {taken});
        QCOMPARE(ready.out, QStringLiteral("ready"));
        QCOMPARE(ready.err, QString());

        // The stand-in ended (its port was taken): the user is told what to do.
        const Shell ended = runSourced(
            QStringLiteral("(exit 1) & wait_for_standin $! \"$2\" 50 && printf ready || printf failed"), {free});
        QCOMPARE(ended.out, QStringLiteral("failed"));
        QVERIFY2(ended.err.contains(QStringLiteral("did not start on 127.0.0.1:") + free), qPrintable(ended.err));
        QVERIFY2(ended.err.contains(QStringLiteral("MZ_STANDIN_PORT=")), qPrintable(ended.err));

        // Alive but never answering: given up after the time allowed.
        const Shell silent =
            runSourced(QStringLiteral("wait_for_standin $$ \"$2\" 3 && printf ready || printf failed"), {free});
        QCOMPARE(silent.out, QStringLiteral("failed"));
        QVERIFY2(silent.err.contains(QStringLiteral("did not answer")), qPrintable(silent.err));
    }

    // The chat's port must be free before the stand-in takes it: a program already there is named as the problem,
    // with what to do.
    void aChatPortTakenByAnotherProgramStopsTheRun() {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        const QString taken = QString::number(other.serverPort());
        const QString free = QString::number(freePort());
        const Shell busy = runSourced(QStringLiteral("check_chat_port \"$2\" && printf free || printf taken"), {taken});
        QCOMPARE(busy.out, QStringLiteral("taken"));
        QVERIFY2(busy.err.contains(QStringLiteral("port ") + taken), qPrintable(busy.err));
        QVERIFY2(busy.err.contains(QStringLiteral("MZ_CHAT_PORT=")), qPrintable(busy.err));
        QCOMPARE(runSourced(QStringLiteral("check_chat_port \"$2\" && printf free || printf taken"), {free}).out,
                 QStringLiteral("free"));
    }

    // How the app ended: a crash names its signal and where its output was kept; a clean end says nothing.
    void theEndOfTheAppIsDescribed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("clean") << 0 << QString();
        QTest::newRow("segfault") << 139 << QStringLiteral("the app crashed (signal 11, SIGSEGV)");
        QTest::newRow("abort") << 134 << QStringLiteral("the app crashed (signal 6, SIGABRT)");
        QTest::newRow("failure") << 1 << QStringLiteral("the app ended with exit status 1");
    }
    void theEndOfTheAppIsDescribed() {
        QFETCH(int, status);
        QFETCH(QString, says);
        const Shell shell =
            runSourced(QStringLiteral("describe_app_end \"$2\" /tmp/app.log"), {QString::number(status)});
        if (says.isEmpty()) {
            QCOMPARE(shell.err, QString());
        } else {
            QVERIFY2(shell.err.contains(says), qPrintable(shell.err));
            QVERIFY2(shell.err.contains(QStringLiteral("/tmp/app.log")), qPrintable(shell.err));
        }
    }

    // The private bus's keyring keeps one password, readable by the user only, so each run unlocks the same keyring.
    void theKeyringIsKeptBetweenRuns() {
        QTemporaryDir data;
        const QString home = data.filePath(QStringLiteral("keyring"));
        QCOMPARE(runSourced(QStringLiteral("prepare_keyring_home \"$2\""), {home}).exitCode, 0);
        QFile password(home + QStringLiteral("/password"));
        QVERIFY(password.open(QIODevice::ReadOnly));
        const QByteArray first = password.readAll();
        password.close();
        QVERIFY(first.trimmed().size() >= 24);
        QCOMPARE(password.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(home).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
                 QFile::Permissions());

        QCOMPARE(runSourced(QStringLiteral("prepare_keyring_home \"$2\""), {home}).exitCode, 0);
        QVERIFY(password.open(QIODevice::ReadOnly));
        QCOMPARE(password.readAll(), first);
    }
};

MZ_TEST(RunScriptTest)
#include "RunScriptTest.moc"
