#pragma once

#include "CrashReporting.h"

#include "core/config/AppConfig.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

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
// One platform service the program installs before start-up.
struct PlatformServiceRegistration {
    QString service;
    std::function<void()> install;
};

// Runs each registration in its own guard: one that throws is reported on the debug console with the service's
// name and the error, and the others still run. Answers the services that failed.
QStringList registerPlatformServices(const std::vector<PlatformServiceRegistration>& registrations);

// The desktop's: identity of the package (name, organisation, version) and the standard directories. File
// dialogs, the secure store, preferences and the URL opener are compiled in and chosen by their providers.
std::vector<PlatformServiceRegistration> desktopPlatformServices(const QString& version);

void initMediaBackend();
bool mediaBackendInitialised();

} // namespace mz
