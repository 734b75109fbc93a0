/*
 * Works out growing, jittered waits and packs them as a poll delay. Each call asks for a jitter
 * fraction, computes the wait for the current attempt, advances the counter and sleeps on the
 * given timers.
 */
#include "TaskRecoveryBackoff.h"

#include "core/async/Clock.h"
#include "core/async/TimerSource.h"
#include "core/scope/PlatformProviders.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace mz {

namespace {
QCoro::Task<> taskRecoveryBackoffSleepOn(TimerSource* timers, std::chrono::milliseconds duration, CancelToken stop) {
    co_await timers->sleep(duration, std::move(stop));
}
} // namespace

RecoveryJitterSource clockJitterSource(const Clock& clock) {
    const Clock* source = &clock;
    return [source]() {
        const qint64 micros = source->now().time_since_epoch().count();
        // The second modulo handles times before the epoch: -1 gives 999, so the fraction stays
        // within 0.0 to 0.999.
        const qint64 rest = ((micros % 1000) + 1000) % 1000;
        return static_cast<double>(rest) / 1000.0;
    };
}

std::chrono::milliseconds recoveryBackoffDelay(int attempt, double fraction, const TaskRecoveryConfig& config) {
    const int n = std::clamp(attempt, 0, 40);
    const qint64 cap = config.maximumBackoffDelay.count();
    // With the defaults, attempt 2 gives 4000 ms and attempt 5 gives 32000, cut to 8000. A
    // fraction of 0.5 then adds 800.
    const qint64 base = std::min<qint64>(qint64(1000) << std::min(n, 30), cap);
    // NaN is tested first because clamp would let it through.
    const double x = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const qint64 jitter = std::llround(static_cast<double>(base) * config.jitterFraction * x);
    return std::chrono::milliseconds(base + jitter);
}

TaskPollDelay recoveryBackoff(TimerSource& timers, RecoveryJitterSource jitter, TaskRecoveryConfig config) {
    TimerSource* source = &timers;
    // Shared, so copies of the returned delay advance one counter.
    auto counter = std::make_shared<int>(0);
    return [source, counter, jitter = std::move(jitter), config](std::chrono::milliseconds, CancelToken stop) {
        const double fraction = jitter ? jitter() : 0.0;
        const std::chrono::milliseconds wait = recoveryBackoffDelay((*counter)++, fraction, config);
        return taskRecoveryBackoffSleepOn(source, wait, std::move(stop));
    };
}

const Provider<RecoveryJitterSource> recoveryJitterSourceProvider{
    "recoveryJitterSourceProvider", [](Ref& ref) { return clockJitterSource(*ref.watch(clockProvider)); }};

} // namespace mz
