#pragma once

#include "TaskRecoveryConfig.h"
#include "WorkbenchTaskSupervisor.h"

#include "core/scope/Scope.h"

#include <chrono>
#include <functional>

namespace mz {

class Clock;
class TimerSource;

// A fraction from 0.0 to 1.0 that scales one wait's jitter; asked once per wait.
using RecoveryJitterSource = std::function<double()>;

// The clock's microseconds since the epoch, modulo 1000, over 1000.
RecoveryJitterSource clockJitterSource(const Clock& clock);

// The wait before fetch number `attempt` + 2: 2^attempt seconds (attempt below 0 counts as 0) capped at the
// maximum, plus that times the jitter fraction times `fraction` (clamped to 0..1), rounded half away from zero.
std::chrono::milliseconds recoveryBackoffDelay(int attempt, double fraction, const TaskRecoveryConfig& config = {});

// The delay one recovery observation hands the supervisor: its own counter from 0, one more per wait, on these
// timers; the duration the supervisor passes is ignored.
TaskPollDelay recoveryBackoff(TimerSource& timers, RecoveryJitterSource jitter, TaskRecoveryConfig config = {});

// The jitter of recovery waits; by default the root clock's source above.
extern const Provider<RecoveryJitterSource> recoveryJitterSourceProvider;

} // namespace mz
