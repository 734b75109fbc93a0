#pragma once

#include <QString>

namespace mz {

// "HH:mm" of an ISO-8601 date-time: a text without zone is local time as written, one with a zone (Z or an offset)
// is shown in local time; empty for text that is no date-time.
QString formatChatTime(const QString& text);

// The drawer's width for a window: width × 600 / 1920, within [0, 600].
double customerServiceDrawerWidth(double windowWidth);

} // namespace mz
