// The program's entry: the start-up steps in their fixed order, then the root scope and the root view.
#include "CrashReporting.h"
#include "SceneGraphBackend.h"
#include "Startup.h"

#include "core/async/Detached.h"
#include "core/async/QtUiDispatcher.h"
#include "core/logging/ProcessMemory.h"
#include "core/result/Exceptions.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

#include <clocale>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Mozhou_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_AppPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_CommercePlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_CorePlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_OperationsPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_ScriptPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_AssetsPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_StoryboardPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_PreviewPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_WorkbenchPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_HomePlugin)

using namespace mz;

int main(int argc, char* argv[]) {
    returnLargeFreedBlocks();
    QElapsedTimer sinceStart;
    sinceStart.start();
    StartupEnvironment environment = StartupEnvironment::fromBuild();
    // Step 1 comes before the UI exists: a bad trace sample rate stops here.
    try {
        CrashReporter::instance().init(
            CrashReportConfig::fromSettings(environment.crashDsn, environment.traceSampleRate));
    } catch (const Exception& e) {
        std::fprintf(stderr, "mozhou: %s\n", qPrintable(e.toString()));
        return 1;
    }

    QGuiApplication app(argc, argv);
    // libmpv parses numbers with the C locale; set it before any thread starts.
    std::setlocale(LC_NUMERIC, "C");
    registerPlatformServices(desktopPlatformServices(QStringLiteral(MZ_APP_VERSION)));
    chooseSceneGraphBackend();
    // The video cache's folder follows the package name that the services above set.
    environment = StartupEnvironment::fromBuild();

    int exitCode = 0;
    setDetachedErrorReporter([&](const QString& label, std::exception_ptr error) {
        CrashReporter::instance().captureException(error, QStringLiteral("detached"));
        std::fprintf(stderr, "mozhou: %s failed: %s\n", qPrintable(label), qPrintable(describeException(error)));
        if (label == QLatin1String("startup")) {
            exitCode = 1;
            QCoreApplication::exit(1);
        }
    });
    auto startup = std::make_unique<AppStartup>(std::move(environment));
    if (QCoreApplication::arguments().contains(QStringLiteral("--exit-after-first-frame"))) {
        // The start-up benchmark: report the time to the first frame and leave.
        QObject::connect(startup.get(), &AppStartup::firstFrame, &app, [&sinceStart] {
            std::printf("first frame after %lld ms, peak RSS %lld KiB\n", static_cast<long long>(sinceStart.elapsed()),
                        static_cast<long long>(peakResidentKib()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    // Inside the event loop, so that a failing step can end it.
    UiDispatcher::system().post([&startup] { runDetached(QStringLiteral("startup"), startup->run()); });
    const int code = app.exec();
    startup.reset();
    return exitCode != 0 ? exitCode : code;
}
