/*
 * Lets callers share one run: the first fills the slot, and a waiter resumed at its end empties
 * it.
 */
#include "SingleFlight.h"

namespace mz {

QCoro::Task<> SingleFlight::run(const std::function<QCoro::Task<>()>& start) {
    if (!m_slot->has_value())
        *m_slot = SharedFuture<void>::fromTask(start());
    return join(m_slot, **m_slot);
}

QCoro::Task<> SingleFlight::join(std::shared_ptr<Slot> slot, SharedFuture<void> pending) {
    std::exception_ptr error;
    try {
        co_await pending;
    } catch (...) {
        error = std::current_exception();
    }
    // After a reset the slot may hold a newer run, which a late waiter must leave alone.
    if (slot->has_value() && **slot == pending)
        slot->reset();
    if (error)
        std::rethrow_exception(error);
}

} // namespace mz
