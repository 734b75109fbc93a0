/*
 * Runs two independent paths for each switch: the local load, whose result is applied only while
 * its sequence number is still the newest, and a pump that sends the newest pending switch to the
 * service. Both coroutines hold a shared pointer to the switcher, so it outlives their waits. They
 * meet only in switchToOf, which fills m_pending and starts the pump when none runs.
 */
#include "ScriptCopySwitcher.h"

#include "core/async/Detached.h"

namespace mz {

ScriptCopySwitcher::ScriptCopySwitcher(LoadFn load, ServerSwitchFn serverSwitch, ServerFailureFn onServerFailure)
    : m_load(std::move(load)), m_serverSwitch(std::move(serverSwitch)), m_onServerFailure(std::move(onServerFailure)) {}

QCoro::Task<bool> ScriptCopySwitcher::switchTo(ApplyFn apply, WorkbenchRuntimeScope scope, qint64 scriptCopyId) {
    return switchToOf(shared_from_this(), std::move(apply), scope, scriptCopyId);
}

// Raising the sequence makes loads in flight count as superseded, so their failures are swallowed
// too.
void ScriptCopySwitcher::close() {
    m_closed = true;
    ++m_sequence;
    m_pending.reset();
}

void ScriptCopySwitcher::startPump() {
    m_pumpRunning = true;
    runDetached(QStringLiteral("ScriptCopySwitcher.persistPending"), persistPending(shared_from_this()));
}

QCoro::Task<bool> ScriptCopySwitcher::switchToOf(std::shared_ptr<ScriptCopySwitcher> self, ApplyFn apply,
                                                 WorkbenchRuntimeScope scope, qint64 scriptCopyId) {
    const int sequence = ++self->m_sequence;
    // Overwrites a switch not yet sent: with A under way, requesting B then C sends A and C, and B
    // is dropped.
    self->m_pending = PendingSwitch{scope, scriptCopyId};
    if (!self->m_pumpRunning)
        self->startPump();
    std::optional<ScriptCopyWorkspace> workspace;
    std::exception_ptr failure;
    try {
        QCoro::Task<ScriptCopyWorkspace> load = self->m_load(scope, scriptCopyId);
        workspace = co_await std::move(load);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool current = !self->m_closed && self->m_sequence == sequence;
    if (failure) {
        if (current)
            std::rethrow_exception(failure);
        co_return false;
    }
    if (!current)
        co_return false;
    apply(*workspace);
    co_return true;
}

QCoro::Task<> ScriptCopySwitcher::persistPending(std::shared_ptr<ScriptCopySwitcher> self) {
    while (!self->m_closed) {
        const std::optional<PendingSwitch> next = std::exchange(self->m_pending, std::nullopt);
        if (!next)
            break;
        std::exception_ptr failure;
        try {
            QCoro::Task<> request = self->m_serverSwitch(next->scope.projectId, next->scriptCopyId);
            co_await std::move(request);
        } catch (...) {
            failure = std::current_exception();
        }
        // The pump for a newer switch starts before the failure is reported, so a throwing
        // callback cannot hold that switch back.
        if (failure) {
            self->m_pumpRunning = false;
            if (!self->m_closed && self->m_pending)
                self->startPump();
            if (self->m_onServerFailure)
                self->m_onServerFailure(failure);
            co_return;
        }
    }
    self->m_pumpRunning = false;
}

} // namespace mz
