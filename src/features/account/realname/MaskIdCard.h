#pragma once

#include <QString>

namespace mz {

// The ID number as it may be shown: trimmed; the first 6 and last 4 characters and a "*" for each one between
// when that still hides at least one character (11 or more), else one "*" per character.
QString maskIdCardNumber(const QString& idCard);

// A real name as it may appear in logs: its first character and a "*" for each further one.
QString maskRealName(const QString& name);

} // namespace mz
