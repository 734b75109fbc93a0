#pragma once

#include <QString>

namespace mz {

// Whether an operation's result still belongs to the screen (applied), lost its race (stale) or the controller
// has gone (disposed).
enum class WorkbenchCommitStatus { applied, stale, disposed };
QString toString(WorkbenchCommitStatus status);

} // namespace mz
