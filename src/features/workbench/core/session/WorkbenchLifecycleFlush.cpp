/*
 * Turns app lifecycle changes into page flush requests. The source's signal reaches handle, which
 * moves the foreground state first and lets its answer decide whether a flush is due. The flush
 * comes from the gate and is then either held for the quit or run detached.
 */
#include "features/workbench/core/session/WorkbenchLifecycleFlush.h"

#include "core/async/Detached.h"
#include "features/workbench/core/session/AppForegroundState.h"
#include "features/workbench/core/session/WorkbenchPageFlushGate.h"
#include "features/workbench/core/session/WorkbenchQuitFlushes.h"

namespace mz {

WorkbenchLifecycleFlush::WorkbenchLifecycleFlush(AppLifecycleSource* source,
                                                 std::shared_ptr<AppForegroundState> foreground,
                                                 std::shared_ptr<WorkbenchPageFlushGate> gate,
                                                 std::shared_ptr<WorkbenchQuitFlushes> quitFlushes, QObject* parent)
    : QObject(parent), m_foreground(std::move(foreground)), m_gate(std::move(gate)),
      m_quitFlushes(std::move(quitFlushes)) {
    if (source)
        connect(source, &AppLifecycleSource::changed, this, &WorkbenchLifecycleFlush::handle);
}

void WorkbenchLifecycleFlush::handle(AppLifecycleState state) {
    if (!m_foreground->apply(state))
        return;
    const QString label = QStringLiteral("workbench_page.lifecycle_flush");
    // When no quit flushes were given, detached takes the ordinary path below: the flush still
    // starts, but nothing holds it for the quit.
    if (state == AppLifecycleState::detached && m_quitFlushes) {
        m_quitFlushes->hold(label, m_gate->requestPageFlush());
        return;
    }
    runDetached(label, m_gate->requestPageFlush());
}

} // namespace mz
