#pragma once

#include <QString>

namespace mz {

// Whole minutes and the remaining seconds, each at least two digits, joined by ":" (a negative count is 0; minutes
// are not capped: 3600 gives "60:00").
QString formatDurationMmSs(qint64 seconds);

} // namespace mz
