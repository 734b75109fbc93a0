/*
 * Holds posted calls and frame callbacks in two queues; a presented frame moves the second onto
 * the end of the first.
 */
#include "ManualUiDispatcher.h"

#include <utility>

namespace mz {

int ManualUiDispatcher::runPosted() {
    int ran = 0;
    while (!m_posted.empty()) {
        auto callback = std::move(m_posted.front());
        // Removed before it runs, as the callback may post more.
        m_posted.pop_front();
        ++ran;
        if (callback)
            callback();
    }
    return ran;
}

void ManualUiDispatcher::presentFrame() {
    for (auto& callback : std::exchange(m_afterFrame, {}))
        m_posted.push_back(std::move(callback));
}

} // namespace mz
