#include "Startup.h"

#include "AppBuildConfig.h"
#include "core/result/Exceptions.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"

#include <QDebug>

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
