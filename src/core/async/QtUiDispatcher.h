#pragma once

#include "UiDispatcher.h"

#include <QObject>

#include <vector>

namespace mz {

// The dispatcher over the Qt event loop. Frames are reported by whoever owns the window (start-up connects the
// window's frame signal to frameSwapped()); callbacks waiting for a frame then run from the event loop.
class QtUiDispatcher final : public UiDispatcher {
public:
    void post(Callback callback) override;
    void afterFrame(Callback callback) override;

    void frameSwapped();
    // The process's instance (what UiDispatcher::system() answers).
    static QtUiDispatcher& process();
    int waitingForFrame() const { return static_cast<int>(m_afterFrame.size()); }

private:
    QObject m_context;
    std::vector<Callback> m_afterFrame;
};

} // namespace mz
