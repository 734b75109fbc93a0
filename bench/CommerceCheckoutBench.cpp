// A whole add-on purchase that nobody pays: the shipped purchase service over the real API client and repository
// against the stand-in on loopback, the prepay and then the full confirmation schedule of order queries to its
// time-out. The waits between queries run on a manual clock, so the time measured is the client's and the
// stand-in's work. Reports the time per order query and the queries per checkout.
#include "BenchSupport.h"
#include "core/async/ManualClock.h"
#include "core/network/ApiClient.h"
#include "core/network/HttpClient.h"
#include "core/network/NetworkProviders.h"
#include "core/result/Diagnostics.h"
#include "core/scope/PlatformProviders.h"
#include "features/commerce/purchase/AddonPurchaseService.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace mz;

namespace {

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
    std::vector<Override> timers;
    timers.push_back(clockProvider.overrideWithValue(static_cast<const Clock*>(&clock)));
    timers.push_back(timerSourceProvider.overrideWithValue(static_cast<TimerSource*>(&clock)));
    std::unique_ptr<Scope> scope = benchSignedInScope(server, dir.path(), std::move(timers)).scope;
    if (!scope) {
        state.SkipWithError("sign-in was refused");
        diagnostics::setSink(previous);
        return;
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
        const bool ended = benchSpin(
            [&] {
                if (!done && http->activeTransfers() == 0 && clock.pendingTimers() > 0)
                    clock.advance(clock.nextDue());
                return done;
            },
            30'000);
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
