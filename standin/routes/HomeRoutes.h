#pragma once

namespace mz {

class StandinServer;

// The next `count` project-list requests answer the business failure "query_snapshot_expired".
void standinExpireDramaSnapshots(StandinServer& server, int count);

// How many projects of their own the demo account lists (three of the workbench's demo and the dramas' own).
constexpr int standinDemoDramaCount = 45;

} // namespace mz
