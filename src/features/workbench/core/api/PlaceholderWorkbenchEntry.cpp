/*
 * Logs the project id and step, then finishes without awaiting anything; the context, title and
 * replace flag are unnamed because they are ignored.
 */
#include "features/workbench/core/api/PlaceholderWorkbenchEntry.h"

#include "core/logging/LogEvent.h"

namespace mz {

QCoro::Task<> placeholderWorkbenchEntry(QObject*, QString, qint64 projectId, int step, bool) {
    logEvent(QStringLiteral("entry_action.open_project.placeholder"),
             {{QStringLiteral("projectId"), projectId}, {QStringLiteral("step"), step}});
    co_return;
}

} // namespace mz
