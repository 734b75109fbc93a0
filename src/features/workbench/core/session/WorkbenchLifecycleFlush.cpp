#include "features/workbench/core/session/WorkbenchLifecycleFlush.h"

#include "core/async/Detached.h"
#include "features/workbench/core/session/AppForegroundState.h"
#include "features/workbench/core/session/WorkbenchPageFlushGate.h"

namespace mz {

WorkbenchLifecycleFlush::WorkbenchLifecycleFlush(AppLifecycleSource* source,
                                                 std::shared_ptr<AppForegroundState> foreground,
                                                 std::shared_ptr<WorkbenchPageFlushGate> gate, QObject* parent)
    : QObject(parent), m_foreground(std::move(foreground)), m_gate(std::move(gate)) {
    if (source)
        connect(source, &AppLifecycleSource::changed, this, &WorkbenchLifecycleFlush::handle);
}

void WorkbenchLifecycleFlush::handle(AppLifecycleState state) {
    if (!m_foreground->apply(state))
        return;
    runDetached(QStringLiteral("workbench_page.lifecycle_flush"), m_gate->requestPageFlush());
}

} // namespace mz
