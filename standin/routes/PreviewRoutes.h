#pragma once

#include <nlohmann/json.hpp>

namespace mz {

class StandinServer;

// The finished exports of one episode of a copy, as the timeline's "lastExports" lists them.
nlohmann::ordered_json standinLastExports(StandinServer& server, qint64 copyId, qint64 episodeId);

} // namespace mz
