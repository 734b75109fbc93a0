#pragma once

namespace mz {

class StandinServer;

// Registers the routes of every API area; an area is one file under routes/ plus one line in Routes.cpp.
void registerAllRoutes(StandinServer& server);

} // namespace mz
