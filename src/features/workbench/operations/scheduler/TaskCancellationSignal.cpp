/*
 * Fires the shared one-shot cancellation.
 */
#include "TaskCancellationSignal.h"

namespace mz {

TaskCancellationSignal::TaskCancellationSignal() : m_state(std::make_shared<State>()) {}

void TaskCancellationSignal::cancel(const CancelledFailure& reason) const {
    if (m_state->reason)
        return;
    auto state = m_state; // a listener may drop the last other copy
    // Stored before the token and the future fire, so that whoever they wake can read the reason
    // and a nested cancel returns at once.
    state->reason = reason;
    state->token.cancel(reason.message());
    state->fired.complete();
}

ListenerHandle TaskCancellationSignal::onCancel(std::function<void()> callback) const {
    return m_state->fired.future().subscribe(std::move(callback));
}

} // namespace mz
