#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchLocalDraft.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mz {

// Three callbacks through which the workbench resets and re-seeds the unsaved project's state. The app composes
// the real set (composeWorkbenchDraftSessionActions of the workbench page library) through an override.
struct WorkbenchDraftSessionActions {
    std::function<QCoro::Task<>()> resetDraftSession;
    std::function<QCoro::Task<>(WorkbenchLocalDraft)> applyLocalDraft;
    std::function<void(std::optional<qint64> projectKey)> discardWorkbenchController;
};

// Without the composition the first two fail with StateError "Workbench draft session actions are not composed."
// and the third does nothing.
extern const Provider<WorkbenchDraftSessionActions> workbenchDraftSessionActionsProvider;

} // namespace mz
