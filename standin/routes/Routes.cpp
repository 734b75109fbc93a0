/*
 * Declares the registration function of each API area and calls them one after another on the same
 * server, which is how the areas' handlers reach its router. The functions are declared here and
 * not taken from area headers, so the linker is what ties a declaration to its definition: a wrong
 * name or parameter type shows up only when linking.
 */
#include "Routes.h"

namespace mz {

// One function per area, each in its own file.
void registerCommonRoutes(StandinServer& server);
// Each declaration needs its call in registerAllRoutes below. One without a call still compiles,
// but the paths of that area are then not registered.
void registerAuthRoutes(StandinServer& server);
void registerAuthRefreshRoutes(StandinServer& server);
void registerAgreementRoutes(StandinServer& server);
void registerProfileRoutes(StandinServer& server);
void registerProjectRoutes(StandinServer& server);
void registerScriptCopyRoutes(StandinServer& server);
void registerScriptFileRoutes(StandinServer& server);
void registerModelOptionRoutes(StandinServer& server);
void registerPricingRoutes(StandinServer& server);
void registerBalanceRoutes(StandinServer& server);
void registerTaskRoutes(StandinServer& server);
void registerTaskSubmissionRoutes(StandinServer& server);
void registerPersonalAssetRoutes(StandinServer& server);
void registerPromptAssetCandidateRoutes(StandinServer& server);
void registerStoryboardRoutes(StandinServer& server);
void registerAssetRoutes(StandinServer& server);
void registerCatalogRoutes(StandinServer& server);
void registerStyleRoutes(StandinServer& server);
void registerVideoFileRoutes(StandinServer& server);
void registerShotRoutes(StandinServer& server);
void registerVoiceSampleRoutes(StandinServer& server);
void registerChatRoutes(StandinServer& server);
void registerCommerceRoutes(StandinServer& server);
void registerInspirationRoutes(StandinServer& server);
void registerHomeRoutes(StandinServer& server);
void registerPreviewRoutes(StandinServer& server);

// The one entry point for setting up the routes. The server is passed by reference to each area,
// and handlers such as those of the project routes keep its address, so it must live as long as
// requests are served.
void registerAllRoutes(StandinServer& server) {
    registerCommonRoutes(server);
    registerAuthRoutes(server);
    registerAuthRefreshRoutes(server);
    registerAgreementRoutes(server);
    registerProfileRoutes(server);
    registerProjectRoutes(server);
    registerScriptCopyRoutes(server);
    registerScriptFileRoutes(server);
    registerModelOptionRoutes(server);
    registerPricingRoutes(server);
    registerBalanceRoutes(server);
    registerTaskRoutes(server);
    registerTaskSubmissionRoutes(server);
    registerPersonalAssetRoutes(server);
    registerPromptAssetCandidateRoutes(server);
    registerStoryboardRoutes(server);
    registerAssetRoutes(server);
    registerCatalogRoutes(server);
    registerStyleRoutes(server);
    registerVideoFileRoutes(server);
    registerShotRoutes(server);
    registerVoiceSampleRoutes(server);
    registerChatRoutes(server);
    registerCommerceRoutes(server);
    registerInspirationRoutes(server);
    registerHomeRoutes(server);
    registerPreviewRoutes(server);
}

} // namespace mz
