// Runs every test class registered in this executable. MZ_TEST_CLASS=Name[,Name...] runs only those;
// other arguments go to Qt Test (test function names, -v2, ...).
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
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

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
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
    int failures = 0;
    int ran = 0;
    int position = -1;
    for (auto& [name, make] : classes) {
        ++position;
        if (!only.isEmpty() && !only.contains(QLatin1String(name)))
            continue;
        if (only.isEmpty() && position % shards != shard)
            continue;
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), argc, argv);
        ++ran;
    }
    settleThreads();
    if (ran == 0) {
        qWarning("no test class ran");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
