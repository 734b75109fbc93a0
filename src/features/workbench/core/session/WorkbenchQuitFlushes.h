#pragma once

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace mz {

// The page flushes the application's quit started (the lifecycle's detached state). Qt announces the quit after its
// event loop has ended, so nothing awaits them there: what they write would be lost when the app tears its scope
// down. The app runner waits here for them, running the event loop, before it takes anything down. App-wide.
class TimerSource;

class WorkbenchQuitFlushes {
public:
    // The wait's limit runs on `timers` (the root timer source).
    explicit WorkbenchQuitFlushes(TimerSource& timers);
    ~WorkbenchQuitFlushes();
    WorkbenchQuitFlushes(const WorkbenchQuitFlushes&) = delete;
    WorkbenchQuitFlushes& operator=(const WorkbenchQuitFlushes&) = delete;

    // Runs the flush to its end; its error is reported as the error of detached work under "label".
    void hold(const QString& label, QCoro::Task<bool> flush);
    int pending() const;
    // Runs the event loop until every held flush ended or `limit` passed on the timers; true when none is left.
    // Returns at once when none runs.
    bool waitForAll(std::chrono::milliseconds limit = std::chrono::seconds(5));

    struct State;

private:
    TimerSource* m_timers;
    std::shared_ptr<State> d;
};

extern const Provider<std::shared_ptr<WorkbenchQuitFlushes>> workbenchQuitFlushesProvider;

} // namespace mz
