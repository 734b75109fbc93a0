#include "features/workbench/core/api/ScriptCopyCacheHooks.h"

#include "features/workbench/core/copy/ScriptCopyDetailCache.h"

namespace mz {

// The detail cache itself: a reset of the draft session drops every cached copy.
const Provider<std::shared_ptr<ScriptCopyCacheHooks>> scriptCopyCacheHooksProvider{
    "scriptCopyCacheHooksProvider",
    [](Ref& ref) -> std::shared_ptr<ScriptCopyCacheHooks> { return ref.watch(scriptCopyDetailCacheProvider); }};

} // namespace mz
