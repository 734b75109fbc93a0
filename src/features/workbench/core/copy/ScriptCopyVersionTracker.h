#pragma once

#include "core/async/SharedFuture.h"

#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace mz {

// One write to a script copy: receives the version it must expect and returns the version the service reports.
using ScriptCopyVersionWriteFn = std::function<QCoro::Task<qint64>(qint64 expectedVersion)>;

// The writes of one script copy, run one at a time in the order they were enqueued. Each write expects the
// version the previous one produced; a write that fails stops the queue (unless it asked not to) until the copy's
// real version is recorded again.
class ScriptCopyVersionTracker : public std::enable_shared_from_this<ScriptCopyVersionTracker> {
public:
    explicit ScriptCopyVersionTracker(qint64 version);

    qint64 version() const { return m_version; }
    bool isRunning() const { return m_pumpRunning; }
    std::exception_ptr blockingFailure() const { return m_blockingFailure; }

    // The new version, or the write's failure (StateError "Script mutation returned an older version" or "... a
    // non-increasing version" when the service's answer does not raise the version).
    SharedFuture<qint64> enqueue(ScriptCopyVersionWriteFn write, bool allowSameVersion = false,
                                 bool blockOnFailure = true);
    // Takes the service's version, clears a blocking failure and resumes the queue. ArgumentError "serverVersion"
    // "must be positive" for a version below 1.
    void recordServerVersion(qint64 version);
    // Completes once no write runs; then rethrows a held blocking failure unless `ignoreFailure`.
    QCoro::Task<> waitIdle(bool ignoreFailure = false);

private:
    struct Write {
        ScriptCopyVersionWriteFn write;
        bool allowSameVersion = false;
        bool blockOnFailure = true;
        SharedPromise<qint64> completer;
    };

    void startPumpIfReady();
    void pumpEnded();
    static QCoro::Task<> pump(std::shared_ptr<ScriptCopyVersionTracker> self);
    static QCoro::Task<> waitIdleOf(std::shared_ptr<ScriptCopyVersionTracker> self, bool ignoreFailure);

    qint64 m_version;
    std::exception_ptr m_blockingFailure;
    std::deque<Write> m_queue;
    bool m_pumpRunning = false;
    SharedPromise<void> m_pumpDone;
};

} // namespace mz
