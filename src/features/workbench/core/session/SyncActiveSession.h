#pragma once

#include "core/scope/Scope.h"
#include "features/workbench/core/model/WorkbenchStep.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mz {

// Records the title and step of the open project in the signed-in user's active session; nothing while nobody is
// signed in. Reads the scope before it returns.
QCoro::Task<> syncActiveSessionFromPage(Scope& scope, qint64 projectId, QString title,
                                        std::optional<WorkbenchStep> step = std::nullopt);

} // namespace mz
