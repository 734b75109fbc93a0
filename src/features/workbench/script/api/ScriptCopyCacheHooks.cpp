/*
 * Defines a provider whose default is a newly made idle hooks object, so readers get a non-null
 * pointer.
 */
#include "features/workbench/script/api/ScriptCopyCacheHooks.h"

namespace mz {

const Provider<std::shared_ptr<ScriptCopyCacheHooks>> scriptCopyCacheHooksProvider{
    "scriptCopyCacheHooksProvider",
    [](Ref&) -> std::shared_ptr<ScriptCopyCacheHooks> { return std::make_shared<IdleScriptCopyCacheHooks>(); }};

} // namespace mz
