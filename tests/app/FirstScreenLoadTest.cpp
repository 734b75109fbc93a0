#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

// The shipped app, started as a user starts it (its own binary, a fresh home, offscreen) up to its first frame: the
// QML engine's import trace shows which modules and screens the signed-out home had to load. The chat, commerce and
// workbench modules and the dialogs' contents load on first use, not for the first screen.
class FirstScreenLoadTest : public QObject {
    Q_OBJECT
    QString m_trace;
    int m_exitCode = -1;

private slots:
    void initTestCase() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qml.import.debug=true"));
        env.remove(QStringLiteral("MZ_DEV_API_BASE_URL"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/mozhou"),
                  {QStringLiteral("--exit-after-first-frame")});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        QVERIFY(mz::test::waitFor([&] { return app.state() == QProcess::NotRunning; }));
        m_exitCode = app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1;
        m_trace = QString::fromUtf8(app.readAllStandardError());
        QVERIFY(QString::fromUtf8(app.readAllStandardOutput()).startsWith(QStringLiteral("first frame after")));
    }

    void reachesTheFirstFrame() {
        // What the app said last (a sanitizer's report, a failed step) when it did not leave cleanly.
        QVERIFY2(m_exitCode == 0,
                 qPrintable(QStringLiteral("exit code %1: %2").arg(m_exitCode).arg(m_trace.right(2000))));
    }

    void loadsOnlyWhatTheHomeShows_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("loaded");
        // What the home draws: the trace is on, and it names what was imported.
        QTest::newRow("home module") << QStringLiteral("\"Mozhou.Home\"") << true;
        QTest::newRow("home page") << QStringLiteral("qrc:/Mozhou/Home/HomePage.qml") << true;
        QTest::newRow("chat module") << QStringLiteral("\"Mozhou.Support\"") << false;
        QTest::newRow("commerce module") << QStringLiteral("\"Mozhou.Commerce\"") << false;
        QTest::newRow("workbench modules") << QStringLiteral("\"Mozhou.Workbench") << false;
        QTest::newRow("controls") << QStringLiteral("\"QtQuick.Controls") << false;
        QTest::newRow("sign-in form") << QStringLiteral("qrc:/Mozhou/Account/SmsLoginForm.qml") << false;
        QTest::newRow("inspiration detail") << QStringLiteral("qrc:/Mozhou/Home/InspirationDetailView.qml") << false;
        QTest::newRow("unavailable page") << QStringLiteral("qrc:/Mozhou/App/FeatureUnavailablePage.qml") << false;
    }
    void loadsOnlyWhatTheHomeShows() {
        QFETCH(QString, needle);
        QFETCH(bool, loaded);
        QCOMPARE(m_trace.contains(needle), loaded);
    }
};

MZ_TEST(FirstScreenLoadTest)
#include "FirstScreenLoadTest.moc"
