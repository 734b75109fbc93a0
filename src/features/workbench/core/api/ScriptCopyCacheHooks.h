#pragma once

#include "core/scope/Scope.h"

#include <memory>

namespace mz {

// What the draft-session reset asks of the script step's script-copy detail cache; the provider answers the cache.
// IdleScriptCopyCacheHooks does nothing (for scopes without the script step).
class ScriptCopyCacheHooks {
public:
    virtual ~ScriptCopyCacheHooks() = default;
    // Discards the cached script-copy details, so that they reload on their next use.
    virtual void invalidateScriptCopyCache() = 0;
};

class IdleScriptCopyCacheHooks final : public ScriptCopyCacheHooks {
public:
    void invalidateScriptCopyCache() override {}
};

extern const Provider<std::shared_ptr<ScriptCopyCacheHooks>> scriptCopyCacheHooksProvider;

} // namespace mz
