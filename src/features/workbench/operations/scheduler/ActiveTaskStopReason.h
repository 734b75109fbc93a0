#pragma once

#include <QString>

namespace mz {

// Why the observation of a task stops.
enum class ActiveTaskStopReason { remoteCancelled, local, disposed };

inline QString toString(ActiveTaskStopReason reason) {
    static const char* const names[] = {"remoteCancelled", "local", "disposed"};
    return QStringLiteral("ActiveTaskStopReason.") + QLatin1String(names[static_cast<int>(reason)]);
}

} // namespace mz
