#include "Startup.h"

#include "AppBuildConfig.h"
#include "core/result/Diagnostics.h"
#include "core/result/Exceptions.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include <mpv/client.h>

namespace mz {

StartupEnvironment StartupEnvironment::fromBuild() {
    StartupEnvironment environment;
    environment.crashDsn = QString::fromUtf8(build::kCrashDsn);
    environment.traceSampleRate = QString::fromUtf8(build::kTraceSampleRate);
    return environment;
}

namespace {
bool& mediaFlag() {
    static bool initialised = false;
    return initialised;
}
} // namespace

QStringList registerPlatformServices(const std::vector<PlatformServiceRegistration>& registrations) {
    QStringList failed;
    for (const auto& registration : registrations) {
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
             if (data.isEmpty() || !QDir().mkpath(data))
                 throw StateError(QStringLiteral("No writable application data directory"));
         }},
    };
}

void initMediaBackend() {
    if (mediaFlag()) return;
    const unsigned long version = mpv_client_api_version();
    const unsigned long major = version >> 16;
    if (major < 2) {
        qWarning() << "libmpv client API" << major << "is too old";
        throw StateError(QStringLiteral("The media player back end (libmpv 2 or later) is not available"));
    }
    mediaFlag() = true;
}

bool mediaBackendInitialised() { return mediaFlag(); }

QCoro::Task<StartupState> runStartupSteps(StartupEnvironment environment) {
    StartupState state;
    // 1. A bad trace sample rate stops everything before the UI exists.
    state.crashReport = CrashReportConfig::fromSettings(environment.crashDsn, environment.traceSampleRate);
    // 2.
    if (environment.initUiBinding) environment.initUiBinding();
    // 3.
    state.platform = environment.platform;
    // 4.
    if (!state.platform.targetsOhos) initMediaBackend();
    // 5.
    initEnvironmentSettings(loadEnvironmentConfig());
    // 6.
    state.keyValueStore = initKeyValueStore(environment.keyValueDirectory);
    // 7.
    state.secureStorage = environment.makeSecureStorage
                              ? environment.makeSecureStorage(state.keyValueStore, state.platform)
                              : createSecureStorage(state.keyValueStore, state.platform);
    // 8.
    co_await removeLegacyPlaintextSecrets(state.secureStorage);
    // 9.
    if (state.platform.isDesktop && environment.initDesktopWindow) co_await environment.initDesktopWindow();
    // 10.
    if (environment.installErrorView) environment.installErrorView();
    co_return state;
}

} // namespace mz
