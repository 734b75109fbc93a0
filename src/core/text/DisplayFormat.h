#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace mz {

// The one way every screen writes a count: below 1000 as it is, then thousands or millions with one decimal (".0"
// dropped) and "K" or "M": 137919 is "137.9K".
QString formatCount(qint64 count);

// The one way every screen writes a day and a moment, both in local time: "2026-12-24" and "2026-12-24 20:03".
QString formatDate(const QDateTime& time);
QString formatDateTime(const QDateTime& time);

// A time the service wrote as ISO 8601 text: with a zone or offset it is that moment; without one it is the
// wall-clock time as written (local). Nothing for a text that is no ISO date or date-time.
std::optional<QDateTime> parseServiceTime(const QString& text);

} // namespace mz
