#pragma once

#include "CrashReporting.h"

#include "core/config/AppConfig.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace mz {

class KeyValueStore;
class SecureStorage;
class SecureStorageBackend;

// What the start-up steps work with; the defaults are the real ones, tests replace the parts they check.
struct StartupEnvironment {
    QString crashDsn;
    QString traceSampleRate;
    AppPlatformCapabilities platform = kDesktopPlatformCapabilities;
    // Where the key-value store lives (empty: the app's data location).
    QString keyValueDirectory;
    // Makes the secure storage over the key-value store (default: the platform's secure store).
    std::function<std::shared_ptr<SecureStorage>(std::shared_ptr<KeyValueStore>, const AppPlatformCapabilities&)>
        makeSecureStorage;
    // Steps that need the UI; each runs once, in order.
    std::function<void()> initUiBinding;
    std::function<QCoro::Task<>()> initDesktopWindow;
    std::function<void()> installErrorView;

    static StartupEnvironment fromBuild();
};

// What the steps produced, for the app runner.
struct StartupState {
    CrashReportConfig crashReport;
    AppPlatformCapabilities platform;
    std::shared_ptr<KeyValueStore> keyValueStore;
    std::shared_ptr<SecureStorage> secureStorage;
};

// Runs the start-up steps in their fixed order; the first that fails stops the rest (its error propagates):
// crash-report settings, UI binding, platform flags, media back end, environment, key-value store, secure storage,
// legacy plaintext removal, desktop window, fallback error view.
QCoro::Task<StartupState> runStartupSteps(StartupEnvironment environment);

// Checks once per process that the media back end can be used; throws when it cannot.
void initMediaBackend();
bool mediaBackendInitialised();

} // namespace mz
