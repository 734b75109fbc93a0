#pragma once

#include "core/result/JsonFwd.h"

#include <QString>
#include <QStringList>

namespace mz {

// Limits of a body dump: deep, wide or long replies cannot flood the console.
namespace logLimits {
inline constexpr int maxDepth = 8;
inline constexpr int maxEntries = 20;
inline constexpr int maxItems = 20;
inline constexpr int maxTextLength = 240;
inline constexpr int maxLines = 56;
} // namespace logLimits

// The keys whose values are never written (compared in lower case).
const QStringList& redactedLogKeys();

// A copy of a decoded body fit for the log: secrets and personal data as "***", bounded in depth, width and length.
Json redactForLog(const Json& value, int depth = 0);

// The value as JSON indented by two blanks, one entry per line, cut to the line limit.
QStringList prettyLogLines(const Json& value);

// The path with its secret segments (a download token) as "***".
QString redactLogPath(const QString& path);

// Whether replies of this request path are left out of the log altogether (payments).
bool isSensitiveLogPath(const QString& path);

} // namespace mz
