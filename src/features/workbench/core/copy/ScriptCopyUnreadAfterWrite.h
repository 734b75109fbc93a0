#pragma once

#include "core/result/Exceptions.h"

namespace mz {

// A write of a copy that the service carried out, after which the copy could not be read back: the write stands
// (it must be neither reported as failed nor sent again); only the reloaded copy is missing.
class ScriptCopyUnreadAfterWrite : public Exception {
public:
    using Exception::Exception;
};

} // namespace mz
