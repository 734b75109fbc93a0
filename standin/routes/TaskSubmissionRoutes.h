#pragma once

#include <nlohmann/json.hpp>

namespace mz {

class StandinServer;

// The submissions the stub route accepted, in order: {"userId", "projectId", "taskType", "idempotencyKey",
// "pointQuoteToken", "taskId"}.
const nlohmann::ordered_json& standinTaskSubmissions(StandinServer& server);

} // namespace mz
