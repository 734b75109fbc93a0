#include "TestSupport.h"

#include <QDir>

#include <map>

namespace mz::test {

std::vector<std::pair<const char*, std::function<QObject*()>>>& registry() {
    static std::vector<std::pair<const char*, std::function<QObject*()>>> r;
    return r;
}

void registerTest(const char* name, std::function<QObject*()> make) { registry().emplace_back(name, std::move(make)); }

QString outputDir() {
    QString dir = qEnvironmentVariable("MZ_TEST_OUTPUT_DIR");
    if (dir.isEmpty()) dir = QDir::temp().filePath(QStringLiteral("mozhou-test-output"));
    QDir().mkpath(dir);
    return dir;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

void processEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace mz::test
