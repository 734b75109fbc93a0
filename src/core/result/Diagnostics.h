#pragma once

#include <QString>

#include <functional>

namespace mz::diagnostics {

// Development builds write diagnostic lines to the debug console; release builds write none unless a sink is set.
bool enabled();

// Writes one diagnostic line (to the sink when one is set; else to the console, in development builds only).
void debugLine(const QString& line);

// Routes diagnostic lines elsewhere (tests capture them), in every build type; an empty sink restores the console.
// Returns the previous sink.
using Sink = std::function<void(const QString&)>;
Sink setSink(Sink sink);

} // namespace mz::diagnostics
