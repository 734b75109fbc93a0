/*
 * Answers from the closure it shares with the queue, so a guard handed out earlier sees a later
 * closing; without a closure it counts as open and check() passes.
 */
#include "ProjectCommandGuard.h"

#include "WorkbenchCommandQueueErrors.h"

namespace mz {

ProjectCommandGuard::ProjectCommandGuard(QString label, std::shared_ptr<const WorkbenchCommandQueueClosure> closure)
    : m_label(std::move(label)), m_closure(std::move(closure)) {}

bool ProjectCommandGuard::isClosed() const {
    return m_closure && m_closure->closed;
}

std::optional<QString> ProjectCommandGuard::closeReason() const {
    return m_closure ? m_closure->reason : std::nullopt;
}

void ProjectCommandGuard::check() const {
    if (isClosed())
        throw WorkbenchCommandQueueClosed(m_label, closeReason());
}

} // namespace mz
