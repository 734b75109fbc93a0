#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/session/WorkbenchEntry.h"

#include <memory>

namespace mz {

// The entries' session operations on the scope's session controller, read at each call (it is rebuilt per
// identity; an open in flight keeps the state it needs).
class ControllerSessionOpener final : public WorkbenchSessionOpener {
public:
    explicit ControllerSessionOpener(Scope& scope) : m_scope(&scope) {}
    QCoro::Task<WorkbenchOpenOutcome> openFromEntry(QString userId, qint64 projectId, int step,
                                                    QString fallbackTitle) override;
    QCoro::Task<WorkbenchOpenOutcome> resumeForUser(QString userId) override;

private:
    Scope* m_scope;
};

// The opener the entries use; by default the one over the scope's session controller.
extern const Provider<std::shared_ptr<WorkbenchSessionOpener>> workbenchSessionOpenerProvider;

} // namespace mz
