/*
 * Gives the abstract step-member interfaces their destructor bodies and the provider its default
 * of no factory.
 */
#include "WorkbenchStepMembers.h"

namespace mz {

// Where the ABI uses key functions, an out-of-line virtual destructor also places the class's
// vtable in this one translation unit.
WorkbenchScriptStepMember::~WorkbenchScriptStepMember() = default;
WorkbenchScriptFileMember::~WorkbenchScriptFileMember() = default;
WorkbenchScriptRegenerationMember::~WorkbenchScriptRegenerationMember() = default;
WorkbenchAssetWorkspaceMember::~WorkbenchAssetWorkspaceMember() = default;
WorkbenchStyleMember::~WorkbenchStyleMember() = default;
WorkbenchStoryboardProjectionMember::~WorkbenchStoryboardProjectionMember() = default;
WorkbenchStoryboardMember::~WorkbenchStoryboardMember() = default;
WorkbenchExportMember::~WorkbenchExportMember() = default;
WorkbenchPreviewCommandsMember::~WorkbenchPreviewCommandsMember() = default;
WorkbenchStepMemberFactory::~WorkbenchStepMemberFactory() = default;

// A typed null pointer, so a reader must test it before calling a maker.
const Provider<std::shared_ptr<WorkbenchStepMemberFactory>> workbenchStepMemberFactoryProvider{
    "workbenchStepMemberFactoryProvider", [](Ref&) { return std::shared_ptr<WorkbenchStepMemberFactory>(); }};

} // namespace mz
