#pragma once

#include "features/workbench/core/model/ScriptCopyWorkspace.h"
#include "features/workbench/core/session/WorkbenchRuntimeScope.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

// Switches the current copy, the latest request winning: the newest switch alone applies its workspace, and only
// the newest pending switch is sent to the service, one request at a time. The local switch does not wait for the
// service's.
class ScriptCopySwitcher : public std::enable_shared_from_this<ScriptCopySwitcher> {
public:
    using LoadFn = std::function<QCoro::Task<ScriptCopyWorkspace>(const WorkbenchRuntimeScope& scope, qint64 copyId)>;
    using ServerSwitchFn = std::function<QCoro::Task<>(qint64 projectId, qint64 copyId)>;
    // A switch the service refused; nobody awaits the requests to the service, so their failures end here.
    using ServerFailureFn = std::function<void(std::exception_ptr failure)>;
    using ApplyFn = std::function<void(const ScriptCopyWorkspace& workspace)>;

    ScriptCopySwitcher(LoadFn load, ServerSwitchFn serverSwitch, ServerFailureFn onServerFailure);

    // True once `apply` ran with the loaded workspace; false when a newer switch started or the switcher closed
    // meanwhile. A failed load is rethrown unless it was superseded.
    QCoro::Task<bool> switchTo(ApplyFn apply, WorkbenchRuntimeScope scope, qint64 scriptCopyId);
    // Nothing applies or is sent any more (a request already under way completes).
    void close();

    bool isClosed() const { return m_closed; }
    int sequence() const { return m_sequence; }

private:
    struct PendingSwitch {
        WorkbenchRuntimeScope scope;
        qint64 scriptCopyId = 0;
    };

    void startPump();
    static QCoro::Task<bool> switchToOf(std::shared_ptr<ScriptCopySwitcher> self, ApplyFn apply,
                                        WorkbenchRuntimeScope scope, qint64 scriptCopyId);
    static QCoro::Task<> persistPending(std::shared_ptr<ScriptCopySwitcher> self);

    LoadFn m_load;
    ServerSwitchFn m_serverSwitch;
    ServerFailureFn m_onServerFailure;
    int m_sequence = 0;
    bool m_closed = false;
    std::optional<PendingSwitch> m_pending;
    bool m_pumpRunning = false;
};

} // namespace mz
