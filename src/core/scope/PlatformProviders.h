#pragma once

#include "Scope.h"

namespace mz {

class Clock;
class IdSource;
class TimerSource;
class UiDispatcher;

// The one root clock, timer source, UI dispatcher and id source of a scope. Everything that reads the time, waits,
// posts work or makes ids takes them from here; tests override them with a ManualClock, a ManualUiDispatcher and a
// ScriptedIdSource.
extern const Provider<const Clock*> clockProvider;
extern const Provider<TimerSource*> timerSourceProvider;
extern const Provider<UiDispatcher*> uiDispatcherProvider;
extern const Provider<IdSource*> idSourceProvider;

} // namespace mz
