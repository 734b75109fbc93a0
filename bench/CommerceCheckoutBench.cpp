// A whole add-on purchase that nobody pays: the shipped purchase service over the real API client and repository
// against the stand-in on loopback, the prepay and then the full confirmation schedule of order queries to its
// time-out. The waits between queries run on a manual clock, so the time measured is the client's and the
// stand-in's work. Reports the time per order query and the queries per checkout.
#include "StandinServer.h"
#include "core/async/Detached.h"
#include "core/async/ManualClock.h"
#include "core/config/AppConfig.h"
#include "core/network/ApiClient.h"
#include "core/network/HttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"
#include "core/storage/InMemorySecureStorageBackend.h"
#include "core/storage/KeyValueStore.h"
#include "core/storage/SecureStorage.h"
#include "features/account/session/AuthSessionStore.h"
#include "features/commerce/purchase/AddonPurchaseService.h"
#include "routes/AuthRefreshRoutes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace mz;

namespace {

bool checkoutBenchSpin(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

QCoro::Task<> checkoutBenchBegin(std::shared_ptr<AuthSessionStore> store, StandinTokenPair tokens, bool* done,
                                 bool* accepted) {
    try {
        const AuthSessionSnapshot fresh = co_await store->captureSnapshot();
        const auto begun =
            co_await store->beginSession(fresh, tokens.accessToken, tokens.refreshToken, QStringLiteral("7"));
        *accepted = begun.has_value();
    } catch (...) {
    }
    *done = true;
}

QCoro::Task<> checkoutBenchRun(std::shared_ptr<AddonPurchaseService> service, bool* done, bool* timedOut) {
    try {
        const AddonPurchaseRequest request{1, 1};
        std::function<bool()> stale = [] { return false; };
        std::function<void(const PaymentPrepay&)> onPrepay = [](const PaymentPrepay&) {};
        auto running = service->runAddonPurchase(request, std::move(stale), std::move(onPrepay));
        const AddonPurchaseRun run = co_await std::move(running);
        const auto* failed = std::get_if<PaymentCheckoutFailed>(&run.outcome);
        *timedOut = failed && failed->reason == PaymentOutcomeReason::confirmationTimedOut;
    } catch (...) {
    }
    *done = true;
}

void BM_CommerceCheckoutOfSixtyTwoQueries(benchmark::State& state) {
    auto previous = diagnostics::setSink([](const QString&) {});
    StandinServer server{TimerSource::system()};
    QTemporaryDir dir;
    ManualClock clock;
    server.setConsoleSink([](const QString&) {});
    if (!server.listen() || !dir.isValid()) {
        state.SkipWithError("the stand-in does not listen");
        diagnostics::setSink(previous);
        return;
    }
    auto keyValue = KeyValueStore::open(dir.path());
    auto secure = std::make_shared<SecureStorage>(std::make_shared<InMemorySecureStorageBackend>(),
                                                  [keyValue](const QString& key) { return keyValue->remove(key); });
    std::vector<Override> overrides;
    overrides.push_back(appConfigProvider.overrideWithValue(AppConfig{server.baseUrl(), QString()}));
    overrides.push_back(keyValueStoreProvider.overrideWithValue(keyValue));
    overrides.push_back(secureStorageProvider.overrideWithValue(secure));
    overrides.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)));
    overrides.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
    auto scope = std::make_unique<Scope>(std::move(overrides));
    {
        bool signedIn = false;
        bool accepted = false;
        runDetached(QStringLiteral("bench.signIn"),
                    checkoutBenchBegin(scope->read(authSessionStoreProvider), standinIssueTokens(server, 7), &signedIn,
                                       &accepted));
        if (!checkoutBenchSpin([&signedIn] { return signedIn; }) || !accepted) {
            state.SkipWithError("sign-in was refused");
            scope.reset();
            diagnostics::setSink(previous);
            return;
        }
    }
    auto service = scope->read(addonPurchaseServiceProvider);
    auto http = scope->read(apiClientProvider)->http();
    long long queries = 0;
    long long checkouts = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto before = server.requestLog().count();
        bool done = false;
        bool timedOut = false;
        QElapsedTimer timer;
        timer.start();
        runDetached(QStringLiteral("bench.checkout"), checkoutBenchRun(service, &done, &timedOut));
        // The next wait falls due once nothing is on the wire.
        const bool ended = checkoutBenchSpin([&] {
            if (!done && http->activeTransfers() == 0 && clock.pendingTimers() > 0)
                clock.advance(clock.nextDue());
            return done;
        });
        seconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (!ended || !timedOut) {
            state.SkipWithError("the checkout did not time out after its queries");
            break;
        }
        const auto& log = server.requestLog().entries();
        for (int i = before; i < log.size(); ++i)
            if (log[i].method == "GET" && log[i].path.startsWith(QStringLiteral("/api/mobile/addon-packages/orders/")))
                ++queries;
        ++checkouts;
    }
    if (queries > 0) {
        state.counters["us/query"] = seconds * 1e6 / static_cast<double>(queries);
        state.counters["queries/checkout"] = static_cast<double>(queries) / static_cast<double>(checkouts);
    }
    http->close(true);
    QCoreApplication::processEvents();
    scope.reset();
    QCoreApplication::processEvents();
    diagnostics::setSink(previous);
}
BENCHMARK(BM_CommerceCheckoutOfSixtyTwoQueries)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
