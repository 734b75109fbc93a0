#pragma once

#include <functional>

namespace mz {

// Runs work on the UI thread later: `post` from the event loop (never synchronously inside the caller), `afterFrame`
// once the next frame of the window has been presented. Injected, so tests drive it with a ManualUiDispatcher.
class UiDispatcher {
public:
    using Callback = std::function<void()>;

    virtual ~UiDispatcher();
    virtual void post(Callback callback) = 0;
    virtual void afterFrame(Callback callback) = 0;

    // The process's dispatcher over the Qt event loop (its frames come from the window start-up attaches).
    static UiDispatcher& system();
};

} // namespace mz
