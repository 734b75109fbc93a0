// Runs every test class registered in this executable. MZ_TEST_CLASS=Name[,Name...] runs only those;
// other arguments go to Qt Test (test function names, -v2, ...).
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <memory>

namespace mz::test {
std::vector<std::pair<const char*, std::function<QObject*()>>>& registry();
}

namespace {

// The thread pool's threads are joined during static destruction, just before the leak check at exit, and a joined
// thread is still leaving for a moment after the join returns: one caught halfway crashes the checker's
// stop-the-world ("Tracer caught signal 11"). Let them finish leaving while the process has nothing else to do.
void settleThreads() {
    QThreadPool::globalInstance()->waitForDone();
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    const QDeadlineTimer deadline(2000);
    while (threads() > 1 && !deadline.hasExpired())
        QThread::msleep(2);
}

// The test functions of a class in the order Qt Test runs them (its rules: private slots, no arguments, void).
QStringList testFunctions(const QMetaObject* meta) {
    static const QStringList fixtures = {QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                                         QStringLiteral("init"), QStringLiteral("cleanup")};
    QStringList names;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || method.returnType() != QMetaType::Void)
            continue;
        const QString name = QString::fromLatin1(method.name());
        if (!fixtures.contains(name) && !name.endsWith(QLatin1String("_data")))
            names << name;
    }
    return names;
}

// The function that an exception ended, from the run's own log ("FAIL!  : Class::function(tag) Caught unhandled
// exception"); empty when the log names none.
QString functionEndedByException(const QString& logPath) {
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression line(QStringLiteral(R"(^FAIL!\s+: [^:]+::(\w+)\(.*Caught unhandled exception)"),
                                         QRegularExpression::MultilineOption);
    QString last;
    for (auto it = line.globalMatch(QString::fromUtf8(log.readAll())); it.hasNext();)
        last = it.next().captured(1);
    return last;
}

// Runs one class. Qt Test ends a run at an exception that leaves a test function (a fixture's time-out, a stand-in
// that did not start) and rethrows it, which would end the process: here it counts as that function's failure and
// the class goes on with the functions after it, in a fresh instance, as a run of those functions.
int runClass(const std::function<QObject*()>& make, const QStringList& arguments) {
    // Functions or options named on the command line are run as asked, once.
    const bool chosen = arguments.size() > 1;
    QStringList remaining;
    int failures = 0;
    while (true) {
        std::unique_ptr<QObject> test(make());
        QTemporaryFile log;
        QStringList args = arguments;
        args << remaining;
        if (!chosen && log.open())
            args << QStringLiteral("-o") << log.fileName() + QStringLiteral(",txt") << QStringLiteral("-o")
                 << QStringLiteral("-,txt");
        QString ended;
        try {
            return failures + QTest::qExec(test.get(), args);
        } catch (const std::exception& error) {
            qWarning("a test function ended with an exception: %s", error.what());
        } catch (...) {
            qWarning("a test function ended with an exception");
        }
        ++failures;
        if (chosen)
            return failures;
        ended = functionEndedByException(log.fileName());
        const QStringList all = testFunctions(test->metaObject());
        const qsizetype at = all.indexOf(ended);
        if (at < 0)
            return failures;
        remaining = all.mid(at + 1);
        if (remaining.isEmpty())
            return failures;
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // The tests step a touch at a time and check what each step did. Qt Quick otherwise holds a touch move back until
    // the window's next rendered frame, which a loaded machine may draw seconds later.
    if (qgetenv("QML_NO_TOUCH_COMPRESSION").isEmpty())
        qputenv("QML_NO_TOUCH_COMPRESSION", "1");
    QGuiApplication app(argc, argv);
    // As in the app: libmpv refuses any other numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    // MZ_TEST_CLASS=A,B runs those classes, in the order of their names: one process, as a shard runs them.
    const QStringList only = qEnvironmentVariable("MZ_TEST_CLASS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // MZ_TEST_SHARD=k/n runs every n-th class from the k-th on, in the order of their names.
    int shard = 0;
    int shards = 1;
    if (const QStringList parts = qEnvironmentVariable("MZ_TEST_SHARD").split(QLatin1Char('/')); parts.size() == 2) {
        bool shardOk = false;
        bool shardsOk = false;
        shard = parts[0].toInt(&shardOk);
        shards = parts[1].toInt(&shardsOk);
        if (!shardOk || !shardsOk || shards < 1 || shard < 0 || shard >= shards) {
            qWarning("MZ_TEST_SHARD must be k/n with 0 <= k < n");
            return 1;
        }
    }
    auto& classes = mz::test::registry();
    std::sort(classes.begin(), classes.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    const QStringList arguments = app.arguments();
    int failures = 0;
    int ran = 0;
    int position = -1;
    for (auto& [name, make] : classes) {
        ++position;
        if (!only.isEmpty() && !only.contains(QLatin1String(name)))
            continue;
        if (only.isEmpty() && position % shards != shard)
            continue;
        failures += runClass(make, arguments);
        ++ran;
    }
    settleThreads();
    if (ran == 0) {
        qWarning("no test class ran");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
