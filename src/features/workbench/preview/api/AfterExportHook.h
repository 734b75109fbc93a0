#pragma once

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace mz {

// Run after an export that applied: the lists that show exports are read again (the user's own dramas, and the
// inspiration gallery when the export was published there).
using AfterExportHook = std::function<QCoro::Task<>(bool publishToSquare)>;

// Does nothing by default; the application's root scope gives the refresh of its lists.
extern const Provider<AfterExportHook> afterExportHookProvider;

} // namespace mz
