// The program's entry: the start-up steps in their fixed order, then the root scope and the root view.
#include "AppContext.h"
#include "CrashReporting.h"
#include "RootScope.h"
#include "Startup.h"

#include "core/async/Detached.h"
#include "core/async/QtUiDispatcher.h"
#include "core/result/Exceptions.h"
#include "design/LinkOpener.h"
#include "design/Theme.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <clocale>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Mozhou_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Mozhou_AppPlugin)

using namespace mz;

namespace {

struct Running {
    std::unique_ptr<Scope> scope;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<AppRootController> root;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QElapsedTimer sinceStart;
    bool exitAfterFirstFrame = false;
};

void showWindow(QQuickWindow* window) {
    // A window the system left minimised, maximised or full screen comes back as a normal 1280 x 720 window.
    window->setWindowStates(Qt::WindowNoState);
    window->setMinimumSize(QSize(800, 600));
    window->resize(1280, 720);
    if (QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->setPosition(area.center() - QPoint(640, 360));
    }
    window->showNormal();
    window->requestActivate();
}

QCoro::Task<> boot(Running* running, StartupEnvironment environment) {
    const StartupState state = co_await runStartupSteps(std::move(environment));
    auto run = [running, &state]() -> int {
        running->scope = createRootScope(rootOverrides(state.platform, state.secureStorage));
        installAppLinkOpener(running->scope->read(linkOpenerProvider));
        running->context = std::make_unique<AppContext>(*running->scope);
        AppContext::install(running->context.get());
        running->root = std::make_unique<AppRootController>(*running->scope);
        running->engine = std::make_unique<QQmlApplicationEngine>();
        running->engine->addImportPath(QStringLiteral("qrc:/"));
        running->engine->load(QUrl(QStringLiteral("qrc:/Mozhou/App/Main.qml")));
        if (running->engine->rootObjects().isEmpty()) throw StateError(QStringLiteral("The root view failed to load"));
        auto* window = qobject_cast<QQuickWindow*>(running->engine->rootObjects().first());
        if (!window) throw StateError(QStringLiteral("The root view is not a window"));
        QObject::connect(window, &QQuickWindow::frameSwapped, running->root.get(), &AppRootController::onFrame,
                         Qt::SingleShotConnection);
        // Work waiting for "after the frame" runs once the window has presented one.
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [] { QtUiDispatcher::process().frameSwapped(); });
        running->context->attachWindow(window);
        if (running->exitAfterFirstFrame) {
            // The start-up benchmark: report the time to the first frame and leave.
            QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [running] {
                    std::printf("first frame after %lld ms\n", static_cast<long long>(running->sinceStart.elapsed()));
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::SingleShotConnection);
        }
        showWindow(window);
        return 0;
    };
    runWithCrashReporting(run, state.crashReport);
}

} // namespace

int main(int argc, char* argv[]) {
    Running running;
    running.sinceStart.start();
    StartupEnvironment environment = StartupEnvironment::fromBuild();
    // Step 1 comes before the UI exists: a bad trace sample rate stops here.
    try {
        CrashReporter::instance().init(CrashReportConfig::fromSettings(environment.crashDsn, environment.traceSampleRate));
    } catch (const Exception& e) {
        std::fprintf(stderr, "mozhou: %s\n", qPrintable(e.toString()));
        return 1;
    }

    QGuiApplication app(argc, argv);
    // libmpv parses numbers with the C locale; set it before any thread starts.
    std::setlocale(LC_NUMERIC, "C");
    registerPlatformServices(desktopPlatformServices(QStringLiteral(MZ_APP_VERSION)));
    Theme::installAppFonts();

    running.exitAfterFirstFrame = QCoreApplication::arguments().contains(QStringLiteral("--exit-after-first-frame"));
    int exitCode = 0;
    setDetachedErrorReporter([&](const QString& label, std::exception_ptr error) {
        CrashReporter::instance().captureException(error, QStringLiteral("detached"));
        std::fprintf(stderr, "mozhou: %s failed: %s\n", qPrintable(label), qPrintable(describeException(error)));
        if (label == QLatin1String("startup")) {
            exitCode = 1;
            QCoreApplication::exit(1);
        }
    });
    // Inside the event loop, so that a failing step can end it.
    UiDispatcher::system().post([&running, environment = std::move(environment)]() mutable {
        runDetached(QStringLiteral("startup"), boot(&running, std::move(environment)));
    });
    const int code = app.exec();
    running.engine.reset();
    running.context.reset();
    running.root.reset();
    running.scope.reset();
    return exitCode != 0 ? exitCode : code;
}
