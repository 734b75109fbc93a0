#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

// The session bus check of scripts/run, sourced into a shell whose dbus-send is a stand-in that records the address
// it was given and answers as a bus would.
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
};

MZ_TEST(RunScriptTest)
#include "RunScriptTest.moc"
