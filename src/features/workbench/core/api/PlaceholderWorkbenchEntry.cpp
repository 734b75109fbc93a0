#include "features/workbench/core/api/PlaceholderWorkbenchEntry.h"

#include "core/logging/LogEvent.h"

namespace mz {

namespace {
QCoro::Task<> logOnly(QObject*, QString, qint64 projectId, int step, bool) {
    logEvent(QStringLiteral("entry_action.open_project.placeholder"),
             {{QStringLiteral("projectId"), projectId}, {QStringLiteral("step"), step}});
    co_return;
}
} // namespace

const Provider<WorkbenchEntryOpener> workbenchEntryOpenerProvider{"workbenchEntryOpenerProvider",
                                                                  [](Ref&) { return WorkbenchEntryOpener(&logOnly); }};

} // namespace mz
