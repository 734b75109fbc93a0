#pragma once

#include "core/scope/Scope.h"

#include "features/workbench/core/session/AppLifecycleSource.h"

#include <memory>

namespace mz {

// Whether the app is in the foreground (initially) and how often it came back from the background. The AI task
// scheduler reads it.
class AppForegroundState {
public:
    bool isForeground() const { return m_foreground; }
    int resumeCount() const { return m_resumeCount; }

    // resumed brings a backgrounded app to the foreground and counts the resume; every other state sends it to the
    // background. True for the states that flush the page at once: inactive, paused and detached.
    bool apply(AppLifecycleState state);

private:
    bool m_foreground = true;
    int m_resumeCount = 0;
};

extern const Provider<std::shared_ptr<AppForegroundState>> appForegroundStateProvider;

} // namespace mz
