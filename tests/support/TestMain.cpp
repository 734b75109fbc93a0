// Runs every test class registered in this executable. MZ_TEST_CLASS=Name runs only that one;
// other arguments go to Qt Test (test function names, -v2, ...).
#include "support/TestSupport.h"

#include <QGuiApplication>

#include <clocale>
#include <memory>

namespace mz::test {
std::vector<std::pair<const char*, std::function<QObject*()>>>& registry();
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // As in the app: libmpv refuses any other numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    const QString only = qEnvironmentVariable("MZ_TEST_CLASS");
    int failures = 0;
    int ran = 0;
    for (auto& [name, make] : mz::test::registry()) {
        if (!only.isEmpty() && only != QLatin1String(name)) continue;
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), argc, argv);
        ++ran;
    }
    if (ran == 0) {
        qWarning("no test class ran");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
