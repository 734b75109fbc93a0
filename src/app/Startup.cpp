/*
 * Runs the program's start-up as one coroutine of numbered steps, where a throw ends the sequence
 * and the later steps never run. The steps fill the start-up state, from which runApp builds the
 * root overrides for the app runner. The desktop window is created empty, then moved into the
 * runner, and its first swapped frame starts the background load of the media back end. Platform
 * services are installed separately, through a list of guarded registrations.
 */
#include "Startup.h"

#include "AppBuildConfig.h"
#include "AppErrorViews.h"
#include "AppRunner.h"
#include "RootScope.h"

#include "core/async/Detached.h"
#include "core/result/Diagnostics.h"
#include "core/result/Exceptions.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "design/Palette.h"
#include "design/Theme.h"
#include "features/workbench/widgets/video/VideoPlayback.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QStandardPaths>

namespace mz {

StartupEnvironment StartupEnvironment::fromBuild() {
    StartupEnvironment environment;
    environment.crashDsn = QString::fromUtf8(build::kCrashDsn);
    environment.traceSampleRate = QString::fromUtf8(build::kTraceSampleRate);
    environment.devApiBaseUrl = qEnvironmentVariable("MZ_DEV_API_BASE_URL");
    return environment;
}

// Works on its own copy of the settings. A blank address counts as unset, and the environment name
// must be exactly "dev": with "stage", an address given for the run is ignored.
EnvironmentBuildSettings withDevApiBaseUrl(EnvironmentBuildSettings settings, const QString& devApiBaseUrl) {
    if (settings.environment == QLatin1String("dev") && !devApiBaseUrl.trimmed().isEmpty())
        settings.apiBaseUrl = devApiBaseUrl;
    return settings;
}

namespace {
// Held weakly, so this registry does not keep the back end alive; once its last owner lets go,
// registeredMediaBackend answers null.
std::weak_ptr<MpvMediaBackend>& registeredMedia() {
    static std::weak_ptr<MpvMediaBackend> media;
    return media;
}
} // namespace

std::shared_ptr<MpvMediaBackend> registeredMediaBackend() {
    return registeredMedia().lock();
}

std::unique_ptr<QQuickView> initDesktopWindow() {
    auto window = std::make_unique<QQuickView>();
    window->setTitle(QStringLiteral("墨舟"));
    window->setColor(QColor::fromRgba(palette::ink));
    // A window the system left minimised, maximised or full screen comes back as a normal 1280 x 720 window.
    window->setWindowStates(Qt::WindowNoState);
    window->setMinimumSize(QSize(800, 600));
    window->resize(1280, 720);
    if (QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        // Half of 1280 x 720 is taken from the centre to get the top left corner. For an available
        // area of 1920 x 1040 at the origin, the centre is (959, 519) and the window lands at
        // (319, 159).
        window->setPosition(area.center() - QPoint(640, 360));
    }
    window->showNormal();
    window->requestActivate();
    return window;
}

AppStartup::AppStartup(StartupEnvironment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)) {}

AppStartup::~AppStartup() {
    // The runner takes the view, its engine and the scope down in their order.
    m_runner.reset();
    // Still holds a window only if start-up ended before runApp moved it into the runner.
    m_window.reset();
}

// The view changes owner in runApp, so the runner's is preferred and m_window covers the time
// between steps 9 and 11.
QQuickView* AppStartup::window() const {
    return m_runner && m_runner->window() ? m_runner->window() : m_window.get();
}

QCoro::Task<> AppStartup::run() {
    return runSteps(QPointer<AppStartup>(this));
}

// Static, with a guarded pointer kept in the coroutine's frame, because the object may be
// destroyed while step 8 is suspended.
QCoro::Task<> AppStartup::runSteps(QPointer<AppStartup> self) {
    // Both references point into the object, so they may be used only up to the co_await in step
    // 8; the code after it goes through self again.
    StartupEnvironment& environment = self->m_environment;
    StartupState& state = self->m_state;
    // 1. A bad trace sample rate stops everything before the UI exists.
    state.crashReport = CrashReportConfig::fromSettings(environment.crashDsn, environment.traceSampleRate);
    // A name is recorded after its step's work, so after a failure the trace ends with the last
    // step that completed.
    self->step(QStringLiteral("crash-report"));
    // 2.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw StateError(QStringLiteral("The UI toolkit is not set up"));
    Theme::installAppFonts();
    Theme::installAppLocale();
    self->step(QStringLiteral("ui-binding"));
    // 3.
    state.platform = environment.platform;
    self->step(QStringLiteral("platform"));
    // 4. Registered now, opened after the first frame (or on first use).
    if (!state.platform.targetsOhos) {
        // Shared ownership is required by loadInBackground, which onFirstFrame reaches later.
        self->m_media = std::make_shared<MpvMediaBackend>(environment.mediaBackend);
        registeredMedia() = self->m_media;
        self->step(QStringLiteral("media-backend"));
    }
    // 5.
    initEnvironmentSettings(
        loadEnvironmentConfig(withDevApiBaseUrl(EnvironmentBuildSettings::fromBuild(), environment.devApiBaseUrl)));
    self->step(QStringLiteral("environment"));
    // 6.
    state.keyValueStore = initKeyValueStore(environment.keyValueDirectory);
    // Must come before step 7, which builds the secure storage over this store.
    self->step(QStringLiteral("key-value-store"));
    // 7.
    state.secureStorage = environment.makeSecureStorage
                              ? environment.makeSecureStorage(state.keyValueStore, state.platform)
                              : createSecureStorage(state.keyValueStore, state.platform);
    self->step(QStringLiteral("secure-storage"));
    // 8.
    auto removal = removeLegacyPlaintextSecrets(state.secureStorage);
    co_await std::move(removal);
    // Null once the object was destroyed during the wait; the remaining steps would touch its
    // members.
    if (!self)
        co_return;
    self->step(QStringLiteral("legacy-plaintext"));
    // 9.
    if (self->m_state.platform.isDesktop) {
        self->m_window = initDesktopWindow();
        self->step(QStringLiteral("desktop-window"));
    }
    // 10.
    AppErrorViews::install(AppErrorViews::appErrorView());
    self->step(QStringLiteral("error-view"));
    // 11.
    AppStartup* startup = self.data();
    runWithCrashReporting(
        [startup] {
            startup->runApp();
            return 0;
        },
        self->m_state.crashReport);
    self->step(QStringLiteral("app-runner"));
}

void AppStartup::runApp() {
    std::vector<Override> overrides = rootOverrides(m_state.platform, m_state.secureStorage);
    for (auto& o : m_environment.extraRootOverrides)
        overrides.push_back(std::move(o));
    // The elements were moved from just above, so the emptied shells are dropped.
    m_environment.extraRootOverrides.clear();
    // Every player of the run uses the back end that start-up opens.
    if (m_media)
        overrides.insert(overrides.begin(), mpvMediaBackendProvider.overrideWithValue(m_media));
    m_runner = std::make_unique<AppRunner>(std::move(overrides));
    m_runner->attachRootView(std::move(m_window));
    // The signal comes with every frame, so the single-shot connection keeps the load to one
    // start. It can be emitted on the render thread; with this object as receiver, the slot runs
    // on the object's own thread.
    connect(m_runner->window(), &QQuickWindow::frameSwapped, this, &AppStartup::onFirstFrame, Qt::SingleShotConnection);
}

void AppStartup::onFirstFrame() {
    emit firstFrame();
    if (m_media)
        loadMediaBackend();
}

// Expects m_media to be set, which onFirstFrame checks. Passing this object as the context drops
// the callback if start-up is destroyed before the load ends.
void AppStartup::loadMediaBackend() {
    // Off the UI thread: the window keeps answering while libmpv opens and initialises.
    m_media->loadInBackground(this, [](std::exception_ptr error) {
        // Start-up is not done until the back end works: the failure ends it as any failed step does.
        if (error)
            reportDetachedError(QStringLiteral("startup"), error);
    });
}

QStringList registerPlatformServices(const std::vector<PlatformServiceRegistration>& registrations) {
    QStringList failed;
    for (const auto& registration : registrations) {
        // The guard sits inside the loop and catches any type, so one failure costs only its own
        // service.
        try {
            registration.install();
        } catch (...) {
            failed << registration.service;
            diagnostics::debugLine(QStringLiteral("Platform service %1 failed to register: %2")
                                       .arg(registration.service, describeException(std::current_exception())));
        }
    }
    return failed;
}

// The order matters: Qt derives the application data path from the organisation and application
// names, so the first entry must run before the second asks for it. The version is captured by
// copy because the registrations outlive this call.
std::vector<PlatformServiceRegistration> desktopPlatformServices(const QString& version) {
    return {
        {QStringLiteral("package information"),
         [version] {
             QCoreApplication::setApplicationName(QStringLiteral("mozhou"));
             QCoreApplication::setOrganizationName(QStringLiteral("mozhou"));
             QCoreApplication::setApplicationVersion(version);
         }},
        {QStringLiteral("standard directories"),
         [] {
             const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
             // An empty path means Qt found no location; mkpath also succeeds when the folder
             // already exists, so repeated runs pass.
             if (data.isEmpty() || !QDir().mkpath(data))
                 throw StateError(QStringLiteral("No writable application data directory"));
         }},
    };
}

} // namespace mz
