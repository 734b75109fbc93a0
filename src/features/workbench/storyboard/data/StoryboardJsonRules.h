#pragma once

#include "core/result/JsonFwd.h"

#include <QString>

#include <optional>

namespace mz::storyboardjson {

// The member, or a null value when the object lacks it (or is no object).
const Json& member(const Json& object, const char* key);
// `first` unless it is null, else `second`.
const Json& orElse(const Json& first, const Json& second);
// Only an integer of at least 1 counts; anything else (null, below 1, a numeric text, a fraction) gives 0.
qint64 integerRule(const Json& value);
// A text trimmed; anything else gives the empty text.
QString textRule(const Json& value);
// The value as it prints in a message: a text as itself, anything else as compact JSON ("null" when missing).
QString printed(const Json& value);
// Decimal digits only (an optional minus sign), within 64 bits.
std::optional<qint64> integerText(const QString& text);

} // namespace mz::storyboardjson
