/*
 * Supplies the gallery provider's default, a null controller, so a reader must check the pointer
 * before use.
 */
#include "features/workbench/script/api/InspirationsPageController.h"

namespace mz {

const Provider<std::shared_ptr<InspirationsPageController>> inspirationsPageControllerProvider{
    "inspirationsPageControllerProvider", [](Ref&) { return std::shared_ptr<InspirationsPageController>(); },
    autoDispose};

} // namespace mz
