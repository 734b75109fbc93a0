// The benchmarks that draw or build views need a GUI application (offscreen by default).
#include "core/logging/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>

#include <clocale>

Q_IMPORT_QML_PLUGIN(Mozhou_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_AppPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_HomePlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_CommercePlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_CorePlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_OperationsPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_ScriptPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_AssetsPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_Workbench_StoryboardPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_WorkbenchPlugin)

int main(int argc, char** argv) {
    // The allocator as the app sets it, so that the resident sets the benchmarks report are the app's.
    mz::returnLargeFreedBlocks();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // A window's update request waits 5 ms by default before its frame is drawn: a pause for coalescing, not work,
    // that a frame paced by the screen does not add. The figures count the work alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
