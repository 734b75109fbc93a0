#pragma once

#include <nlohmann/json.hpp>

namespace mz {

class StandinServer;

// The account's "balance" member exactly as the balance route will answer it (a number or, for tests of the
// reader, any JSON value). An account never set has 1000 points.
void standinSetBalance(StandinServer& server, qint64 userId, nlohmann::ordered_json value);
// The account's balance as a whole number of points (0 when the stored value is not one).
qint64 standinBalance(StandinServer& server, qint64 userId);

} // namespace mz
