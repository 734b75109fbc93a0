#include "WorkbenchProjectRepository.h"

namespace mz {

WorkbenchProjectRepository::~WorkbenchProjectRepository() = default;

} // namespace mz
