#pragma once

#include "UiDispatcher.h"

#include <deque>
#include <vector>

namespace mz {

// A dispatcher for tests: posted calls wait until runPosted(), frame callbacks until presentFrame().
class ManualUiDispatcher final : public UiDispatcher {
public:
    void post(Callback callback) override { m_posted.push_back(std::move(callback)); }
    void afterFrame(Callback callback) override { m_afterFrame.push_back(std::move(callback)); }

    // Runs posted calls, also those they post, until none is left; answers how many ran.
    int runPosted();
    // Presents a frame: its callbacks become posted calls (they run on the next runPosted()).
    void presentFrame();

    int pendingPosts() const { return static_cast<int>(m_posted.size()); }
    int waitingForFrame() const { return static_cast<int>(m_afterFrame.size()); }

private:
    std::deque<Callback> m_posted;
    std::vector<Callback> m_afterFrame;
};

} // namespace mz
