#pragma once

#include "core/async/TimerSource.h"
#include "core/scope/Scope.h"
#include "features/workbench/core/api/WorkbenchActiveSession.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

// Coalesces the changes of the active session: keeps only the newest, writes it `debounce` after the last change
// or at once when flushed, never writes a session that does not belong to the bound user and session id, and never
// runs two writes at once. The sequence makes a stale timer do nothing; the generation (raised by bind and reset)
// stops a write loop of an older binding. UI thread only; its loops and timers keep what they need.
class ActiveSessionWriter {
public:
    using WriteFunction = std::function<QCoro::Task<>(QString userId, WorkbenchActiveSession session)>;
    static constexpr std::chrono::milliseconds defaultDebounce{1000};

    ActiveSessionWriter(WriteFunction write, TimerSource& timers, std::chrono::milliseconds debounce = defaultDebounce);
    ~ActiveSessionWriter();
    ActiveSessionWriter(const ActiveSessionWriter&) = delete;
    ActiveSessionWriter& operator=(const ActiveSessionWriter&) = delete;

    // Makes the session pending and writes it once `debounce` passed without another change. A session that is not
    // accepted is ignored; errors of such a write are logged, and the session stays pending for the next try.
    void schedule(const WorkbenchActiveSession& session, const QString& userId);
    // Writes the session now (joining a write that runs); passes the write's error on. Not accepted: done at once.
    QCoro::Task<> flushNow(WorkbenchActiveSession session, QString userId);
    // Binds to one user and session id, dropping whatever was pending.
    void bind(const QString& sessionId, const QString& userId);
    // bind to the session's id, then flushNow.
    QCoro::Task<> replace(WorkbenchActiveSession session, QString userId);
    // Unbinds and drops whatever was pending.
    void reset();
    // Once only; from then on nothing is accepted.
    void dispose();

    bool isDisposed() const;
    std::optional<QString> boundUserId() const;
    std::optional<QString> boundSessionId() const;
    bool hasPending() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

// The app-wide writer over the store's write, on the root timers; disposed with the provider.
extern const Provider<std::shared_ptr<ActiveSessionWriter>> activeSessionWriterProvider;

} // namespace mz
