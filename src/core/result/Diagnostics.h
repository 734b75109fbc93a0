#pragma once

#include <QString>

#include <functional>

namespace mz::diagnostics {

// Development builds write diagnostic lines to the debug console; release builds write none.
bool enabled();

// Writes one diagnostic line (nothing in release builds).
void debugLine(const QString& line);

// Routes diagnostic lines elsewhere (tests capture them); an empty sink restores the console.
// Returns the previous sink.
using Sink = std::function<void(const QString&)>;
Sink setSink(Sink sink);

} // namespace mz::diagnostics
