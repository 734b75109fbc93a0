#pragma once

#include "core/config/AppConfig.h"
#include "core/scope/Scope.h"

#include <memory>
#include <vector>

namespace mz {

class SecureStorage;

// The overrides the app runner gives the root scope, in order: platform flags, capability gate, secure storage,
// the session epoch / identity / current user id, and the API client whose session expiry signs the user out.
std::vector<Override> rootOverrides(const AppPlatformCapabilities& platform, std::shared_ptr<SecureStorage> secureStorage);

// The root scope of the run, built once by the app runner; null before.
Scope* rootScope();
std::unique_ptr<Scope> createRootScope(std::vector<Override> overrides);

} // namespace mz
