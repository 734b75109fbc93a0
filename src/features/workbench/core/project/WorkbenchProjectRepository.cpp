/*
 * Supplies the default for creation with an idempotency key: the key is dropped and the
 * two-argument overload does the work.
 */
#include "WorkbenchProjectRepository.h"

namespace mz {

WorkbenchProjectRepository::~WorkbenchProjectRepository() = default;

QCoro::Task<CreatedProjectRef>
WorkbenchProjectRepository::createBlankProject(WorkbenchProjectCreateSource createSource,
                                               std::optional<WorkbenchProjectContext> context, QString) {
    return createBlankProject(createSource, std::move(context));
}

} // namespace mz
