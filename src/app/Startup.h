#pragma once

#include "CrashReporting.h"
#include "features/workbench/widgets/video/MpvMediaBackend.h"

#include "core/config/AppConfig.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class QQuickView;

namespace mz {

class AppRunner;
class KeyValueStore;
class SecureStorage;

// What the start-up works with. The defaults are the shipped ones; tests change data (folders, the secure store,
// the service's address), never the steps.
struct StartupEnvironment {
    QString crashDsn;
    QString traceSampleRate;
    AppPlatformCapabilities platform = kDesktopPlatformCapabilities;
    // Where the key-value store lives (empty: the app's data location).
    QString keyValueDirectory;
    // Makes the secure storage over the key-value store (default: the platform's secure store).
    std::function<std::shared_ptr<SecureStorage>(std::shared_ptr<KeyValueStore>, const AppPlatformCapabilities&)>
        makeSecureStorage;
    MpvMediaBackend::Options mediaBackend;
    // Appended to the root overrides (tests point the API client at the stand-in).
    std::vector<Override> extraRootOverrides;
    // The service's address for this run of a dev build (the process environment's MZ_DEV_API_BASE_URL, which
    // scripts/run sets to its stand-in); empty keeps the build-time one. See withDevApiBaseUrl.
    QString devApiBaseUrl;

    static StartupEnvironment fromBuild();
};

// The build's environment settings with a run's API address: a dev build takes `devApiBaseUrl` when it is set (and
// validates it as the build-time one); stage and prod keep their build-time URL whatever the run says.
EnvironmentBuildSettings withDevApiBaseUrl(EnvironmentBuildSettings settings, const QString& devApiBaseUrl);

// What the steps produced, for the app runner.
struct StartupState {
    CrashReportConfig crashReport;
    AppPlatformCapabilities platform;
    std::shared_ptr<KeyValueStore> keyValueStore;
    std::shared_ptr<SecureStorage> secureStorage;
};

// The program's start-up: the steps in their fixed order, each once, then the app runner. The first step that fails
// stops the rest (its error propagates) and the root view is never attached:
// crash-report settings, UI binding, platform flags, media back end, environment, key-value store, secure storage,
// legacy plaintext removal, desktop window, fallback error view, app runner.
// The media back end is registered in its step but opened after the root view's first frame, off the critical path;
// a failure to open it is printed and reported as a failed start-up ("startup" detached error).
class AppStartup : public QObject {
    Q_OBJECT
public:
    explicit AppStartup(StartupEnvironment environment, QObject* parent = nullptr);
    ~AppStartup() override;

    QCoro::Task<> run();

    // The names of the steps that ran, in order.
    const QStringList& trace() const { return m_trace; }
    const StartupState& state() const { return m_state; }
    // The window (from step 9 on the desktop), the app runner (step 11) and the media back end (step 4), or null.
    QQuickView* window() const;
    AppRunner* runner() const { return m_runner.get(); }
    std::shared_ptr<MpvMediaBackend> mediaBackend() const { return m_media; }

signals:
    // The root view's first frame is on screen.
    void firstFrame();

private:
    static QCoro::Task<> runSteps(QPointer<AppStartup> self);
    void step(const QString& name) { m_trace << name; }
    void runApp();
    void onFirstFrame();
    void loadMediaBackend();

    StartupEnvironment m_environment;
    StartupState m_state;
    QStringList m_trace;
    std::shared_ptr<MpvMediaBackend> m_media;
    std::unique_ptr<QQuickView> m_window;
    std::unique_ptr<AppRunner> m_runner;
};

// Step 9: the desktop window at 1280 x 720 (at least 800 x 600), centred on its screen, restored to a normal window
// and shown with the focus, still without content.
std::unique_ptr<QQuickView> initDesktopWindow();

// The media back end that start-up registered (the video player's implementation), or null.
std::shared_ptr<MpvMediaBackend> registeredMediaBackend();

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

} // namespace mz
