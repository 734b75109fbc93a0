/*
 * Holds the session and emits stateChanged only when a new value differs from it.
 */
#include "features/workbench/core/session/ActiveWorkbenchSessionHolder.h"

namespace mz {

void ActiveWorkbenchSessionHolder::setState(std::optional<WorkbenchActiveSession> session) {
    if (session == m_session)
        return;
    m_session = std::move(session);
    emit stateChanged();
}

} // namespace mz
