#pragma once

#include "Clock.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace mz {

// ISO 8601 text of a UTC time: milliseconds always, microseconds too when they are not zero, and "Z"
// ("2026-01-01T08:30:00.120Z", "2026-01-01T08:30:00.120450Z").
QString formatUtcIso8601(TimePoint time);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction]" followed by "Z" or an offset "+HH:MM"/"-HH:MM", strictly: a text without a
// zone, with a field out of range or anything after it is refused. A fraction finer than microseconds is cut off.
std::optional<TimePoint> parseUtcIso8601(QStringView text);

} // namespace mz
