/*
 * Supplies the default time, timer, dispatch and id services as raw pointers. A scope stores only
 * the pointer, so disposing the scope does not destroy the service behind it.
 */
#include "PlatformProviders.h"

#include "core/async/Clock.h"
#include "core/async/IdSource.h"
#include "core/async/TimerSource.h"
#include "core/async/UiDispatcher.h"

namespace mz {

const Provider<const Clock*> clockProvider{"clockProvider", [](Ref&) -> const Clock* { return &Clock::system(); }};

const Provider<TimerSource*> timerSourceProvider{"timerSourceProvider", [](Ref&) { return &TimerSource::system(); }};

const Provider<UiDispatcher*> uiDispatcherProvider{"uiDispatcherProvider",
                                                   [](Ref&) { return &UiDispatcher::system(); }};

const Provider<IdSource*> idSourceProvider{"idSourceProvider", [](Ref&) -> IdSource* {
                                               // Made on the first call and shared by every scope
                                               // that does not override this provider.
                                               static SecureIdSource source;
                                               return &source;
                                           }};

} // namespace mz
