/*
 * Turns lifecycle states into a foreground flag, a resume count and a flush answer.
 */
#include "features/workbench/core/session/AppForegroundState.h"

namespace mz {

bool AppForegroundState::apply(AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) {
        // A resumed while already in front, such as a first one at start, is not counted.
        if (!m_foreground) {
            m_foreground = true;
            ++m_resumeCount;
        }
        return false;
    }
    m_foreground = false;
    return state != AppLifecycleState::hidden;
}

const Provider<std::shared_ptr<AppForegroundState>> appForegroundStateProvider{
    "appForegroundStateProvider", [](Ref&) { return std::make_shared<AppForegroundState>(); }};

} // namespace mz
