#pragma once

#include "features/workbench/operations/scheduler/TaskCancellationSignal.h"

#include "core/async/CancelToken.h"
#include "core/async/ListenerHandle.h"

#include <functional>

namespace mz {

// What a caller hands to observeTask to end its wait: whether it is cancelled, and a call once it is. Made from the
// scheduler's cancellation signal, from a cancel token, or never cancelled. Copies share the source.
class TaskCancellationToken {
public:
    // Never cancelled.
    TaskCancellationToken() = default;
    static TaskCancellationToken never() { return {}; }
    TaskCancellationToken(TaskCancellationSignal signal);
    TaskCancellationToken(CancelToken token);

    bool isCancelled() const { return m_isCancelled && m_isCancelled(); }
    // Calls `callback` once when the token is cancelled (at once when it is); dropping the handle unsubscribes.
    ListenerHandle onCancel(std::function<void()> callback) const;

private:
    std::function<bool()> m_isCancelled;
    std::function<ListenerHandle(std::function<void()>)> m_onCancel;
};

} // namespace mz
