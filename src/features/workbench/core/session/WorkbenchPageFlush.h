#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchLocalDraft.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace mz {

// What a workbench page offers to the flush when the app leaves the foreground or the page is left.
class WorkbenchPageFlushTarget {
public:
    virtual ~WorkbenchPageFlushTarget() = default;
    // Flushes the page's draft autosave; true when that succeeded.
    virtual QCoro::Task<bool> flushDraftAutosave() = 0;
    // Writes what a saved project's drafts hold that the service does not (the idea above all, which has no save of
    // its own) to the key-value store; true once the file holds it, and when there is nothing to write.
    virtual QCoro::Task<bool> persistUnsavedTexts() = 0;
    // The page's local draft (the draft registry's values, else the one derived from the controller's state); none
    // for a saved project.
    virtual std::optional<WorkbenchLocalDraft> pageLocalDraft() = 0;
};

// Copies the local draft into the signed-in user's active draft session (updated now) and hands it to the writer:
// at once when `immediately`, else debounced. Nothing without a signed-in user or an active draft session; the
// controller's in-memory session stays as it is. Reads what it needs from `scope` before its first wait.
QCoro::Task<> persistLocalDraft(Scope& scope, WorkbenchLocalDraft draft, bool immediately);

// Flushes the draft autosave, then keeps a saved project's unsaved texts; false when either did not succeed.
// Otherwise persists the page's local draft at once when there is one, and answers true. A failed write reaches the
// caller. Everything it needs of `scope` is read before the first wait, and the flush holds `page`, so it stays
// valid when the page or the scope goes while it runs.
QCoro::Task<bool> flushWorkbenchPage(Scope& scope, std::shared_ptr<WorkbenchPageFlushTarget> page);

} // namespace mz
