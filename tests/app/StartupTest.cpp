#include "support/TestSupport.h"

#include "core/result/Diagnostics.h"

#include "app/AppContext.h"
#include "app/AppErrorViews.h"
#include "app/AppRouter.h"
#include "app/AppRunner.h"
#include "app/Startup.h"
#include "core/async/Detached.h"
#include "core/async/ManualClock.h"
#include "core/network/ImageDiskCache.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "design/AppToastQueue.h"
#include "features/workbench/widgets/video/VideoPlayback.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// What the shipped start-up did that the test could not see from its trace.
struct Recorder {
    QStringList removals;
    // At the moment the root scope first built the router: was a visible 1280 x 720 window on screen?
    std::optional<bool> windowReadyBeforeScope;
};

bool desktopWindowShown() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (qobject_cast<QQuickView*>(window) && window->isVisible() && window->size() == QSize(1280, 720))
            return true;
    }
    return false;
}

// An item of the visual tree under `root` (what Repeaters and Loaders make included).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The shipped start-up over a private key-value folder and in-memory secrets.
StartupEnvironment environmentFor(Recorder* recorder, const QString& kvDir, QString refuseKey = {}) {
    StartupEnvironment env = StartupEnvironment::fromBuild();
    env.keyValueDirectory = kvDir;
    env.makeSecureStorage = [recorder, refuseKey](std::shared_ptr<KeyValueStore>, const AppPlatformCapabilities&) {
        return std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                               [recorder, refuseKey](const QString& key) {
                                                   recorder->removals << key;
                                                   return key != refuseKey;
                                               });
    };
    // The pictures the views keep on disk stay in the test's folder.
    ImageCacheSettings pictures;
    pictures.directory = QDir(kvDir).filePath(QStringLiteral("image-cache"));
    env.extraRootOverrides.push_back(imageCacheSettingsProvider.overrideWithValue(pictures));
    env.extraRootOverrides.push_back(initialLocationProvider.overrideWith([recorder](Ref&) {
        if (!recorder->windowReadyBeforeScope)
            recorder->windowReadyBeforeScope = desktopWindowShown();
        return QStringLiteral("/");
    }));
    return env;
}

const QStringList kAllSteps{"crash-report",   "ui-binding",      "platform",       "media-backend",
                            "environment",    "key-value-store", "secure-storage", "legacy-plaintext",
                            "desktop-window", "error-view",      "app-runner"};

// Errors of detached work while it lives.
struct CapturedDetachedErrors {
    QStringList errors;
    DetachedErrorReporter previous;
    CapturedDetachedErrors() {
        previous = setDetachedErrorReporter([this](const QString& label, std::exception_ptr error) {
            errors << label + QStringLiteral(": ") + describeException(error);
        });
    }
    ~CapturedDetachedErrors() { setDetachedErrorReporter(previous); }
};

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void eachPlatformServiceRegistersInItsOwnGuard() {
        QStringList lines;
        auto previous = diagnostics::setSink([&lines](const QString& line) { lines << line; });
        QStringList ran;
        const QStringList failed = registerPlatformServices({
            {QStringLiteral("file picking"), [&ran] { ran << "file picking"; }},
            {QStringLiteral("secure store"), [] { throw StateError(QStringLiteral("no keychain")); }},
            {QStringLiteral("opening URLs"), [&ran] { ran << "opening URLs"; }},
        });
        diagnostics::setSink(previous);
        QCOMPARE(ran, (QStringList{"file picking", "opening URLs"}));
        QCOMPARE(failed, QStringList{"secure store"});
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains("secure store"));
        QVERIFY(lines.first().contains("no keychain"));
    }

    void badSampleRateStopsBeforeTheUi_data() {
        QTest::addColumn<QString>("rate");
        QTest::newRow("1.5") << "1.5";
        QTest::newRow("-0.1") << "-0.1";
        QTest::newRow("word") << "sometimes";
        QTest::newRow("NaN") << "NaN";
    }
    void badSampleRateStopsBeforeTheUi() {
        QFETCH(QString, rate);
        QTemporaryDir dir;
        Recorder recorder;
        auto env = environmentFor(&recorder, dir.path());
        env.traceSampleRate = rate;
        AppStartup startup(std::move(env));
        QVERIFY_THROWS_EXCEPTION(FormatException, test::await(startup.run()));
        QVERIFY(startup.trace().isEmpty());
        QVERIFY(!startup.window());
        QVERIFY(!startup.runner());
    }

    // The root view's engine loads what it loads from the network (the pictures) over the scope's picture cache on
    // disk.
    void theViewsPicturesGoThroughTheScopesCache() {
        QTemporaryDir dir;
        Recorder recorder;
        AppStartup startup(environmentFor(&recorder, dir.path()));
        test::await(startup.run());
        QVERIFY(startup.window());
        const ImageCacheSettings settings = startup.runner()->scope().read(imageCacheSettingsProvider);
        QCOMPARE(settings.directory, dir.filePath(QStringLiteral("image-cache")));
        auto* cache = dynamic_cast<ImageDiskCache*>(startup.window()->engine()->networkAccessManager()->cache());
        QVERIFY(cache);
        QCOMPARE(QDir(cache->cacheDirectory()).absolutePath(), QDir(settings.directory).absolutePath());
        QCOMPARE(cache->maximumCacheSize(), settings.maximumBytes);
    }

    // The shipped sequence: every step in its order, the window on screen before the root scope, the root view
    // attached, the fallback view installed, and libmpv opened only after the first frame, hardened.
    void shippedStepsRunInOrder() {
        QTemporaryDir dir;
        Recorder recorder;
        AppStartup startup(environmentFor(&recorder, dir.path()));
        std::optional<bool> mediaLoadedAtFirstFrame;
        connect(&startup, &AppStartup::firstFrame, this,
                [&] { mediaLoadedAtFirstFrame = startup.mediaBackend()->isLoaded(); });
        test::await(startup.run());

        QCOMPARE(startup.trace(), kAllSteps);
        QCOMPARE(recorder.removals, (QStringList{"auth_session", "access_token", "refresh_token"}));
        QCOMPARE(startup.state().crashReport.tracesSampleRate, 0.1);
        QVERIFY(startup.state().keyValueStore);
        QCOMPARE(recorder.windowReadyBeforeScope, std::optional<bool>(true));

        QQuickView* window = startup.window();
        QVERIFY(window);
        QCOMPARE(window, startup.runner()->window());
        QCOMPARE(window->size(), QSize(1280, 720));
        QCOMPARE(window->minimumSize(), QSize(800, 600));
        QCOMPARE(window->title(), QStringLiteral("墨舟"));
        QVERIFY(window->rootObject());
        QVERIFY(findItem(window->rootObject(), QStringLiteral("app-shell-root")));
        QCOMPARE(AppErrorViews::installed(), AppErrorViews::appErrorView());

        QCOMPARE(registeredMediaBackend(), startup.mediaBackend());
        QVERIFY(test::waitFor([&] { return startup.mediaBackend()->isLoaded(); }));
        QCOMPARE(mediaLoadedAtFirstFrame, std::optional<bool>(false));
        QVERIFY(startup.runner()->root()->started());
        // The players of the run get the back end start-up opened, and its handles are hardened.
        QCOMPARE(startup.runner()->scope().read(mpvMediaBackendProvider), startup.mediaBackend());
        const auto handle = startup.mediaBackend()->createHandle();
        for (const char* option : {"ytdl", "load-scripts", "config", "input-default-bindings"})
            QCOMPARE(handle->property(option), std::optional<QString>(QStringLiteral("no")));
        // The workbench views' value types are registered (the plugins main.cpp imports).
        QQmlEngine engine;
        QQmlComponent workbenchView(&engine);
        workbenchView.setData("import QtQml\nimport Mozhou.Workbench.Core\n"
                              "QtObject { property workbenchHeader header; property bool known: header !== undefined }",
                              QUrl(QStringLiteral("qrc:/startup-test/WorkbenchValueTypes.qml")));
        std::unique_ptr<QObject> created(workbenchView.create());
        QVERIFY2(created, qPrintable(workbenchView.errorString()));
        QCOMPARE(created->property("known").toBool(), true);
    }

    // A dev run may be pointed at another stand-in (scripts/run moves the port); stage and prod keep the address
    // they were built with, whatever the run says.
    void onlyADevRunTakesTheRunsAddress_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("used");
        const QString standin = QStringLiteral("http://127.0.0.1:18480");
        const QString moved = QStringLiteral("http://127.0.0.1:18555");
        const QString canonical = QStringLiteral("https://api.mozhou.app");
        QTest::newRow("dev, moved") << "dev" << standin << moved << moved;
        QTest::newRow("dev, nothing given") << "dev" << standin << QString() << standin;
        QTest::newRow("dev, blank") << "dev" << standin << QStringLiteral("  ") << standin;
        QTest::newRow("stage") << "stage" << QStringLiteral("https://stage.example.com") << moved
                               << QStringLiteral("https://stage.example.com");
        QTest::newRow("prod") << "prod" << canonical << moved << canonical;
    }
    void onlyADevRunTakesTheRunsAddress() {
        QFETCH(QString, environment);
        QFETCH(QString, built);
        QFETCH(QString, run);
        QFETCH(QString, used);
        const EnvironmentBuildSettings settings{environment, built, QString(), QStringLiteral("api.mozhou.app")};
        QCOMPARE(loadEnvironmentConfig(withDevApiBaseUrl(settings, run)).apiBaseUrl, used);
    }
    // The run's address is checked as the build-time one is: a dev run given a wrong one does not start.
    void aDevRunRefusesAnAddressThatIsNoUrl() {
        const EnvironmentBuildSettings settings{QStringLiteral("dev"), QStringLiteral("http://127.0.0.1:18480"),
                                                QString(), QStringLiteral("api.mozhou.app")};
        QVERIFY_THROWS_EXCEPTION(ArgumentError,
                                 loadEnvironmentConfig(withDevApiBaseUrl(settings, QStringLiteral("127.0.0.1:18555"))));
    }
    void theRunsAddressComesFromTheProcessEnvironment() {
        qputenv("MZ_DEV_API_BASE_URL", "http://127.0.0.1:18555");
        const QString taken = StartupEnvironment::fromBuild().devApiBaseUrl;
        qunsetenv("MZ_DEV_API_BASE_URL");
        QCOMPARE(taken, QStringLiteral("http://127.0.0.1:18555"));
        QCOMPARE(StartupEnvironment::fromBuild().devApiBaseUrl, QString());
    }

    void aScreenThatFailsToBuildShowsTheFallbackView() {
        QTemporaryDir dir;
        Recorder recorder;
        AppStartup startup(environmentFor(&recorder, dir.path()));
        test::await(startup.run());
        QQuickItem* root = startup.window()->rootObject();
        auto* screen = findItem(root, QStringLiteral("shell-page-HomePage"));
        QVERIFY(screen);
        QVERIFY(!findItem(root, QStringLiteral("app-error-view")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("NoSuchScreen")));
        QVERIFY(QQmlProperty::write(screen, QStringLiteral("source"), QUrl(QStringLiteral("qrc:/NoSuchScreen.qml"))));
        QVERIFY(test::waitFor([&] {
            auto* fallback = findItem(root, QStringLiteral("app-error-view"));
            return fallback && fallback->isVisible() && fallback->width() > 0;
        }));
        // The rest of the app keeps running.
        startup.runner()->context()->router()->go(QStringLiteral("/settings"));
        QCOMPARE(startup.runner()->context()->router()->currentLocation(), QStringLiteral("/settings"));
    }

    // The process-wide toasts run on the root scope's timer source.
    void toastsTimeOutOnTheRootTimers() {
        QTemporaryDir dir;
        Recorder recorder;
        ManualClock clock;
        auto env = environmentFor(&recorder, dir.path());
        env.extraRootOverrides.push_back(timerSourceProvider.overrideWithValue(&clock));
        auto& toasts = AppToastQueue::instance();
        {
            AppStartup startup(std::move(env));
            test::await(startup.run());
            clock.flush();
            showAppToast(nullptr, AppToastMessage{AppFeedbackTone::info, QStringLiteral("Saved")});
            QVERIFY(toasts.isShown());
            clock.advance(toasts.durationOf(AppFeedbackTone::info) - 1ms);
            QVERIFY(toasts.isShown());
            clock.advance(1ms);
            QVERIFY(!toasts.isShown());
        }
    }

    void aMediaBackendThatCannotLoadStopsTheStart() {
        CapturedDetachedErrors captured;
        QTemporaryDir dir;
        Recorder recorder;
        auto env = environmentFor(&recorder, dir.path());
        env.mediaBackend.library = dir.path() + QStringLiteral("/libmpv-missing.so");
        AppStartup startup(std::move(env));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("media player back end")));
        test::await(startup.run());
        QVERIFY(test::waitFor([&] { return !captured.errors.isEmpty(); }));
        QCOMPARE(captured.errors.size(), 1);
        QVERIFY2(captured.errors.first().startsWith(QStringLiteral("startup: ")), qPrintable(captured.errors.first()));
        QVERIFY(captured.errors.first().contains(QStringLiteral("could not be loaded")));
        QVERIFY(!startup.mediaBackend()->isLoaded());
    }

    // libmpv opens on a worker thread: a library whose file blocks its reader (a FIFO nobody writes yet) leaves the
    // UI thread free, and the failure reaches it once the file answers.
    void theMediaBackendLoadsOffTheUiThread() {
        CapturedDetachedErrors captured;
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("libmpv-slow.so")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // The far end of the FIFO: it opens once the loader has opened the file, then waits for the test's word (or
        // a safety limit, so that a loader on the UI thread cannot hang the run) and writes what is no library.
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::atomic<bool> readerArrived = false;
        std::thread writer([&] {
            const int fd = ::open(fifo.constData(), O_WRONLY);
            readerArrived = true;
            {
                std::unique_lock lock(mutex);
                released.wait_for(lock, 10s, [&] { return release; });
            }
            if (fd >= 0) {
                (void)!::write(fd, "no library", 10);
                ::close(fd);
            }
        });
        auto releaseWriter = [&] {
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            released.notify_all();
        };

        Recorder recorder;
        auto env = environmentFor(&recorder, dir.path());
        env.mediaBackend.library = QString::fromLocal8Bit(fifo);
        AppStartup startup(std::move(env));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("media player back end")));
        test::await(startup.run());
        const bool arrived = test::waitFor([&] { return readerArrived.load(); });
        // The loader sits in the file's read; the UI thread still turns its loop and nothing is reported yet.
        const bool pendingWhileTheUiRuns = arrived && startup.mediaBackend()->isLoading() && captured.errors.isEmpty();
        int turns = 0;
        QTimer::singleShot(0, this, [&] { ++turns; });
        test::processEvents();
        releaseWriter();
        if (!arrived) {
            // The loader never opened the file: a reader of our own lets the writer go.
            const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
            writer.join();
            if (reader >= 0)
                ::close(reader);
        } else {
            writer.join();
        }
        QVERIFY(arrived);
        QVERIFY(pendingWhileTheUiRuns);
        QCOMPARE(turns, 1);
        QVERIFY(test::waitFor([&] { return !captured.errors.isEmpty(); }));
        QVERIFY2(captured.errors.first().startsWith(QStringLiteral("startup: ")), qPrintable(captured.errors.first()));
        QVERIFY(!startup.mediaBackend()->isLoaded());
        QVERIFY(!startup.mediaBackend()->isLoading());
    }

    void refusedLegacyRemovalStops() {
        QTemporaryDir dir;
        Recorder recorder;
        AppStartup startup(environmentFor(&recorder, dir.path(), QStringLiteral("auth_session")));
        try {
            test::await(startup.run());
            QFAIL("start-up went on after a refused removal");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("Failed to remove legacy plaintext value for auth_session"));
        }
        QCOMPARE(recorder.removals, QStringList{"auth_session"});
        QCOMPARE(startup.trace().last(), QStringLiteral("secure-storage"));
        QVERIFY(!startup.window());
        QVERIFY(!startup.runner());
    }

    void otherPlatforms_data() {
        QTest::addColumn<bool>("ohos");
        QTest::newRow("mobile") << false;
        QTest::newRow("ohos") << true;
    }
    void otherPlatforms() {
        QFETCH(bool, ohos);
        QTemporaryDir dir;
        Recorder recorder;
        auto env = environmentFor(&recorder, dir.path());
        env.platform = kDefaultPlatformCapabilities;
        env.platform.targetsOhos = ohos;
        if (ohos)
            env.makeSecureStorage = nullptr;
        AppStartup startup(std::move(env));
        if (ohos) {
            // No media back end, and the platform's secure storage cannot be had there.
            try {
                test::await(startup.run());
                QFAIL("an OHOS secure storage was created");
            } catch (const UnsupportedError& e) {
                QCOMPARE(e.message(), QStringLiteral("OHOS secure storage requested outside OHOS."));
            }
            QCOMPARE(startup.trace(),
                     (QStringList{"crash-report", "ui-binding", "platform", "environment", "key-value-store"}));
            QVERIFY(!startup.mediaBackend());
            return;
        }
        test::await(startup.run());
        QStringList expected = kAllSteps;
        expected.removeAll(QStringLiteral("desktop-window"));
        QCOMPARE(startup.trace(), expected);
        // No window-manager call: the runner made a plain window for the root view.
        QVERIFY(startup.window());
        QVERIFY(startup.window()->rootObject());
        QCOMPARE(recorder.windowReadyBeforeScope, std::optional<bool>(false));
    }
};

MZ_TEST(StartupTest)
#include "StartupTest.moc"
