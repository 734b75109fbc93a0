#pragma once

#include "core/result/JsonFwd.h"

#include <QString>

namespace mz {

// The largest amount in cents the client accepts (2^53 - 1).
inline constexpr qint64 maxSafeCents = 9007199254740991;

// Cents of a yuan decimal text ("12.3" gives 1230). Only a JSON text of digits with an optional fraction passes; a
// fraction finer than a fen must be zeros, and the amount must not exceed maxSafeCents. Every failure is a
// FormatException whose message starts with `label`.
qint64 parseYuanToCents(const Json& value, const QString& label);

// Decimal text with a comma before every group of three digits from the right: 12500 gives "12,500".
QString formatThousands(qint64 value);

} // namespace mz
