/*
 * Lets holders of a task subscribe to its records and cancel it through the state they share with
 * the scheduler.
 */
#include "WorkbenchAiTaskHandle.h"

namespace mz {

ListenerHandle
WorkbenchAiTaskHandle::subscribeRecords(std::function<void(const WorkbenchAiTaskRecord&)> listener) const {
    // Once closed, the listener is dropped and an empty handle returned.
    if (m_state->closed)
        return {};
    return m_state->records.subscribe(std::move(listener));
}

bool WorkbenchAiTaskHandle::cancel() const {
    if (!m_state->cancel)
        return false;
    auto cancel = m_state->cancel; // the call clears the stored one
    cancel();
    return true;
}

QString toString(WorkbenchTaskEnqueueResult::Kind kind) {
    // Indexed by the enum value, so the order must match Kind.
    static const char* const names[] = {"rejected", "duplicate", "accepted"};
    return QStringLiteral("WorkbenchTaskEnqueueResult.") + QLatin1String(names[static_cast<int>(kind)]);
}

} // namespace mz
