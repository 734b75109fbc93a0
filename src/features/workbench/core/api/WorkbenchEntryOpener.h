#pragma once

#include "core/scope/Scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QObject;

namespace mz {

// Opens a project in the workbench at a step (1..4), from a screen (`context`), keeping that screen below it unless
// `replace`. Until the workbench's entry exists the provider gives placeholderWorkbenchEntry.
using WorkbenchEntryOpener =
    std::function<QCoro::Task<>(QObject* context, QString fallbackTitle, qint64 projectId, int step, bool replace)>;
extern const Provider<WorkbenchEntryOpener> workbenchEntryOpenerProvider;

} // namespace mz
