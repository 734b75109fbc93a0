#pragma once

#include "JsonFwd.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace mz {

// How deeply nested a JSON text may be (objects and lists, the outermost counting 1). Copying, printing and
// comparing a JSON value recurse once per level, so anything deeper is refused where it enters: replies, the
// key-value file, secure-storage records.
inline constexpr std::size_t jsonDepthLimit = 128;

// Helpers over JSON values that records, readers and stores share.
namespace json {

// Parses a whole text; none when it is not JSON or nests deeper than `maxDepth` (checked while parsing, so a deep
// text never becomes a deep value).
std::optional<Json> parse(std::string_view text, std::size_t maxDepth = jsonDepthLimit);

// The nesting depth of a value: 0 for a scalar, 1 for an empty or flat object or list. Does not recurse.
std::size_t depth(const Json& value);

// Equality of records: objects by content whatever their key order, lists in order, numbers by numeric value (1
// equals 1.0). Ordered JSON's own == compares objects in insertion order. Does not recurse.
bool equal(const Json& a, const Json& b);

} // namespace json

} // namespace mz
