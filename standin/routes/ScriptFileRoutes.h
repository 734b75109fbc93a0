#pragma once

namespace mz {

class StandinServer;

// The next `times` script-file requests (upload or deletion) are refused with "input_version_changed" whatever
// version they name, as when another device changed the input meanwhile.
void standinRefuseScriptFileVersions(StandinServer& server, int times = 1);

} // namespace mz
