#include "Routes.h"

namespace mz {

// One function per area, each in its own file.
void registerCommonRoutes(StandinServer& server);

void registerAllRoutes(StandinServer& server) {
    registerCommonRoutes(server);
}

} // namespace mz
