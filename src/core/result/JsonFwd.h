#pragma once

#include <nlohmann/json_fwd.hpp>

namespace mz {
// Everything on the wire: keeps key order and tells 2 from 2.0.
using Json = nlohmann::ordered_json;
} // namespace mz
