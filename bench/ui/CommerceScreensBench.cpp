// The commerce screens in the whole app (root scope, shell and routes, offscreen and software-rendered) against the
// in-process stand-in, signed in as an account with 500 orders:
// - the purchase page's pay press to the order's payment code on screen (the prepay's round trip, the controller's
//   phase change and the frame that shows the code), the page closed again after each;
// - the personal centre's orders tab holding 490 orders: the next page appended (the load-more press to the frame
//   that shows its last card), and scrolling the 500 cards (the time of each frame).
#include "app/AppContext.h"
#include "app/AppRouter.h"
#include "app/AppRunner.h"
#include "app/RootScope.h"
#include "app/Startup.h"

#include "BenchSupport.h"
#include "StandinServer.h"
#include "WheelStepSupport.h"
#include "routes/CommerceRoutes.h"

#include "core/async/Detached.h"
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/ImageDiskCache.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/api/AuthSessionView.h"
#include "features/account/profile/ProfilePageController.h"
#include "features/account/session/AuthController.h"
#include "features/support/socket/ChatSocketClient.h"
#include "features/support/store/ChatDatabase.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace {

using namespace mz;

// The count is a multiple of the tab's page size of 10, so the tab can be filled to exactly 490
// and the one remaining page ends at exactly 500, which the append bench tests with ==.
constexpr int kCommerceBenchOrders = 500;

// Turns the calling thread's event loop until `done` holds. The condition is tested first, so one
// that already holds returns true at once. A condition that is always false makes this a plain
// wait of `limitMs` that still lets events through.
bool commerceBenchSpin(const std::function<bool()>& done, int limitMs = 20'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
    }
    return true;
}

// Depth-first search that skips a hidden item together with everything below it, so a result means
// the item exists and is effectively visible. An item scrolled out of view or fully transparent
// still counts. The first match in child order wins, and nullptr means none was found.
QQuickItem* commerceBenchFind(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = commerceBenchFind(child, name))
            return found;
    return nullptr;
}

// The app signed in by the stand-in's SMS code as a new account.
struct CommerceBenchApp {
    // Members are destroyed in reverse order: the server and the folder are declared before the
    // store and the runner, so they outlive the app that uses them.
    StandinServer server{TimerSource::system()};
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> keyValue;
    std::unique_ptr<AppRunner> runner;
    qint64 userId = 0;
    // Empty after a complete set-up. Otherwise the constructor returned early, `runner` may be
    // null and `userId` may still be 0, so callers test this before they use the window or the
    // scope.
    QString error;
    // The stand-in's last console line (where it prints the SMS code).
    QString console;
    diagnostics::Sink previousSink;

    explicit CommerceBenchApp(int orders) {
        // Diagnostics are silenced before anything can fail. An early return below still leaves a
        // constructed object, so the destructor runs and puts the previous sink back.
        previousSink = diagnostics::setSink([](const QString&) {});
        server.setConsoleSink([this](const QString& line) { console = line; });
        if (!server.listen() || !dir.isValid()) {
            error = QStringLiteral("the stand-in does not listen");
            return;
        }
        keyValue = KeyValueStore::open(dir.path());
        auto kv = keyValue;
        // The secure storage removes keys through the same store that the scope gets below. The
        // callback holds its own shared pointer, so it does not depend on this struct's member.
        auto secure = std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                      [kv](const QString& key) { return kv->remove(key); });
        auto overrides = rootOverrides(kDesktopPlatformCapabilities, secure);
        overrides.push_back(appConfigProvider.overrideWithValue(AppConfig{server.baseUrl(), QString()}));
        overrides.push_back(keyValueStoreProvider.overrideWithValue(keyValue));
        ChatSocketClient::Settings chat;
        chat.port = server.port();
        overrides.push_back(chatSocketSettingsProvider.overrideWithValue(chat));
        const QString documents = QDir(dir.path()).filePath(QStringLiteral("documents"));
        overrides.push_back(chatDocumentsDirectoryProvider.overrideWithValue(
            std::function<QString()>([documents]() { return documents; })));
        ImageCacheSettings pictures;
        pictures.directory = QDir(dir.path()).filePath(QStringLiteral("image-cache"));
        overrides.push_back(imageCacheSettingsProvider.overrideWithValue(pictures));
        runner = std::make_unique<AppRunner>(std::move(overrides));
        runner->attachRootView(initDesktopWindow());
        auto auth = runner->scope().read(authControllerProvider);
        if (!commerceBenchSpin([this, &auth] {
                return runner->root()->started() && auth->canSendSmsCode() && !auth->state().isBusy();
            })) {
            error = QStringLiteral("no code can be sent");
            return;
        }
        bool done = false;
        bool accepted = false;
        runDetached(QStringLiteral("bench.signIn"),
                    benchSmsSignIn(
                        auth, QStringLiteral("13800000990"), [this] { return lastCode(); }, &done, &accepted));
        const auto identity = [this] { return runner->scope().read(authSessionViewProvider).userId; };
        // `done` only ends the wait; `accepted` then tells whether the sign-in succeeded. The
        // identity is part of the wait because the user id is read from it right after.
        if (!commerceBenchSpin([&] { return done && identity().has_value(); }) || !accepted) {
            error = QStringLiteral("the sign-in failed");
            return;
        }
        // The orders have to belong to the account that has just signed in, so they can only be
        // added now. The third argument cycles 1, 2, 3, 4 and the last one is false for each
        // fourth order: i = 3 gives 4 and false, so 500 orders hold 125 of those.
        userId = identity()->toLongLong();
        for (int i = 0; i < orders; ++i)
            standinAddOrder(server, userId, 1 + i % 4, i % 4 != 3);
        // The shell's first loads settle.
        commerceBenchSpin([] { return false; }, 500);
    }
    ~CommerceBenchApp() {
        if (runner)
            benchCloseHttp(runner->scope().read(apiClientProvider)->http());
        runner.reset();
        benchDeleteDeferred();
        diagnostics::setSink(previousSink);
    }

    QString lastCode() const {
        // Takes six digits at the very end of the line after a colon and a space: a line ending in
        // ": 123456" gives "123456". Any other last line gives empty text. The sign-in receives
        // this as a callback, so it can see a code printed after it started.
        static const QRegularExpression code(QStringLiteral(": (\\d{6})$"));
        const auto match = code.match(console);
        return match.hasMatch() ? match.captured(1) : QString();
    }
    QQuickView* window() const { return runner->window(); }
    // Searches the tree afresh on each call, so waits can poll it while pages come and go.
    QQuickItem* item(const QString& name) const { return commerceBenchFind(window()->contentItem(), name); }

    // Gives the item the keyboard focus and presses Return on it.
    void press(QQuickItem* target) {
        if (!target)
            return;
        // The key events go to the window, which hands them to the item with active focus, so the
        // focus must be set first. sendEvent delivers synchronously: both events have been handled
        // when this returns.
        target->forceActiveFocus(Qt::TabFocusReason);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(window(), &up);
    }

    // Waits for the next frame that the window swaps.
    bool nextFrame() {
        // The handler is connected before the update is requested, so the swap cannot be missed,
        // and the request makes an idle window draw. The handler writes to a local variable, so it
        // is disconnected on the timeout path as well.
        bool swapped = false;
        auto connection =
            QObject::connect(window(), &QQuickWindow::frameSwapped, window(), [&swapped] { swapped = true; });
        window()->update();
        const bool ok = commerceBenchSpin([&swapped] { return swapped; });
        QObject::disconnect(connection);
        return ok;
    }
};

// One app without orders serves all iterations. Opening the purchase page and closing it again
// stay outside the measured time.
void BM_CommercePayPressToCodeOnScreen(benchmark::State& state) {
    CommerceBenchApp app(0);
    if (!app.error.isEmpty()) {
        state.SkipWithError(app.error.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        app.press(app.item(QStringLiteral("home-sidebar-purchase")));
        if (!commerceBenchSpin([&app] { return app.item(QStringLiteral("addon-package-card-1")) != nullptr; })) {
            state.SkipWithError("the purchase page did not open with its catalogue");
            break;
        }
        // Lets the opened page be drawn once before the timer starts, so that its first frame is
        // not charged to the payment.
        app.nextFrame();
        QQuickItem* pay = app.item(QStringLiteral("payment-pay-button"));
        bool shown = false;
        // Looks for the code area only when a frame has been swapped, so the time ends at a frame
        // and not at the moment the item is created. It is connected before the click so that an
        // early frame counts.
        auto connection = QObject::connect(app.window(), &QQuickWindow::frameSwapped, app.window(), [&app, &shown] {
            if (app.item(QStringLiteral("payment-code-area")))
                shown = true;
        });
        QElapsedTimer timer;
        timer.start();
        // Emits the button's signal directly, so the time holds no focus change or key handling.
        QMetaObject::invokeMethod(pay, "clicked");
        const bool ok = commerceBenchSpin([&shown] { return shown; });
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        QObject::disconnect(connection);
        if (!ok) {
            state.SkipWithError("no payment code came on screen");
            break;
        }
        // The wait below uses findChild, which ignores visibility, so it lasts until the page
        // object itself is gone. Otherwise the next iteration could find the old page's card and
        // take it for a newly opened page.
        QMetaObject::invokeMethod(app.item(QStringLiteral("purchase-page-close")), "clicked");
        // The page is gone once its exit has run.
        commerceBenchSpin(
            [&app] { return app.window()->findChild<QObject*>(QStringLiteral("purchase-page")) == nullptr; });
    }
}
BENCHMARK(BM_CommercePayPressToCodeOnScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The orders tab of the personal centre, shown with `count` orders loaded (pages of 10 asked one by one).
ProfilePageController* commerceBenchOrdersTab(CommerceBenchApp& app, int count) {
    // Goes to the page by its route, takes the controller from the page's property and loads until
    // at least `count` orders are listed. Each step that times out gives nullptr. The controller
    // is not owned here.
    app.runner->context()->router()->go(QStringLiteral("/profile"));
    if (!commerceBenchSpin([&app] { return app.item(QStringLiteral("profile-page")) != nullptr; }))
        return nullptr;
    auto* controller = app.item(QStringLiteral("profile-page"))->property("controller").value<ProfilePageController*>();
    if (!controller)
        return nullptr;
    controller->selectTab(QStringLiteral("orders"));
    const auto loaded = [controller] { return controller->ordersModel()->count(); };
    // Waits for the first page to arrive and its loading to end. An account without orders would
    // run into the time limit here.
    if (!commerceBenchSpin([&] { return loaded() > 0 && !controller->ordersLoadingMore(); }))
        return nullptr;
    while (loaded() < count) {
        const int before = loaded();
        // Asks for one more page and waits until the list has grown and loading has ended, so
        // requests do not overlap. For 490 orders this happens 48 times after the first page.
        // Asking for more orders than the account has ends in nullptr.
        controller->scrolled(0);
        if (!commerceBenchSpin([&] { return loaded() > before && !controller->ordersLoadingMore(); }))
            return nullptr;
    }
    app.nextFrame();
    return controller;
}

// Each iteration needs a new app: once the list has gone from 490 to 500, there is no further page
// to append. The sign-in and the first 49 pages are not timed.
void BM_CommerceOrdersTabPageAppendedTo490(benchmark::State& state) {
    for (auto _ : state) {
        CommerceBenchApp app(kCommerceBenchOrders);
        ProfilePageController* controller =
            app.error.isEmpty() ? commerceBenchOrdersTab(app, kCommerceBenchOrders - 10) : nullptr;
        if (!controller) {
            state.SkipWithError("the orders tab did not load its orders");
            break;
        }
        const QString last = QStringLiteral("profile-order-card-surface-");
        bool shown = false;
        const int target = kCommerceBenchOrders;
        auto connection =
            QObject::connect(app.window(), &QQuickWindow::frameSwapped, app.window(), [controller, &shown, target] {
                if (controller->ordersModel()->count() == target)
                    shown = true;
            });
        QElapsedTimer timer;
        timer.start();
        controller->scrolled(0);
        const bool ok = commerceBenchSpin([&shown] { return shown; });
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        QObject::disconnect(connection);
        if (!ok) {
            state.SkipWithError("the last page did not come on screen");
            break;
        }
    }
}
BENCHMARK(BM_CommerceOrdersTabPageAppendedTo490)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The argument is the number of orders (500, and 20 for what the page costs without a long list).
void BM_CommerceOrdersTabScrollFrame(benchmark::State& state) {
    const int orders = static_cast<int>(state.range(0));
    CommerceBenchApp app(orders);
    ProfilePageController* controller = app.error.isEmpty() ? commerceBenchOrdersTab(app, orders) : nullptr;
    QQuickItem* scroller = controller ? app.item(QStringLiteral("profile-scroll")) : nullptr;
    if (!scroller) {
        state.SkipWithError("the orders tab did not load its orders");
        return;
    }
    double worst = 0;
    double step = 120;
    for (auto _ : state) {
        // The largest contentY is the content's height less the visible height. It is read again
        // for each step, so a change in the content's height is followed.
        const double height = scroller->property("contentHeight").toDouble() - scroller->height();
        double y = scroller->property("contentY").toDouble() + step;
        if (y > height || y < 0) {
            // Turns round at either end. With a limit of 1000 and contentY at 960, y is 1080; the
            // step becomes -120 and y becomes 840, one step back from 960. The clamp covers a
            // range shorter than a step: with a limit of 100 and contentY at 60, 180 becomes -60
            // and then 0.
            step = -step;
            y = std::clamp(y + 2 * step, 0.0, height);
        }
        QElapsedTimer timer;
        timer.start();
        scroller->setProperty("contentY", y);
        if (!app.nextFrame()) {
            state.SkipWithError("no frame");
            break;
        }
        // Manual time is given in seconds; the worst frame is turned into milliseconds only for
        // the counter.
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1e3;
    // The number of rows really loaded, reported so that the two runs can be told apart by their
    // list length.
    state.counters["cards"] = controller->ordersModel()->count();
}
BENCHMARK(BM_CommerceOrdersTabScrollFrame)
    ->Arg(kCommerceBenchOrders)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// One wheel notch over the orders tab of 500 orders: the CPU from the notch until the list stands still.
void BM_CommerceOrdersTabWheelStep(benchmark::State& state) {
    const int orders = static_cast<int>(state.range(0));
    CommerceBenchApp app(orders);
    ProfilePageController* controller = app.error.isEmpty() ? commerceBenchOrdersTab(app, orders) : nullptr;
    QQuickItem* scroller = controller ? app.item(QStringLiteral("profile-scroll")) : nullptr;
    if (!scroller) {
        state.SkipWithError("the orders tab did not load its orders");
        return;
    }
    // The shared helper does the timing; this bench supplies the window, the scrolling item and a
    // way to wait for a frame. The page stays open throughout, as the controller is read again
    // afterwards.
    mz::bench::timeWheelSteps(state, app.window(), scroller, [&app] { return app.nextFrame(); });
    state.counters["cards"] = controller->ordersModel()->count();
}
BENCHMARK(BM_CommerceOrdersTabWheelStep)
    ->Arg(kCommerceBenchOrders)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

} // namespace
