#pragma once

#include "core/async/SharedFuture.h"
#include "features/workbench/core/project/ProjectCommandGuard.h"
#include "features/workbench/core/project/WorkbenchCommandQueueErrors.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

// The project commands of one signed-in user, one lane per project: each lane runs its commands one after another
// in the order they came, while lanes of different projects run side by side. A waiting command can be replaced by
// a newer one with the same coalesce key. A conflict pauses the lane until the recovery (a fresh snapshot) made it
// usable again; a missing project or a lost authorization ends the lane. Closing fails everything still waiting.
class WorkbenchCommandQueue {
public:
    // Asked to make a lane usable again after a conflict; completing means recovered, throwing means not.
    using RecoveryHook = std::function<QCoro::Task<>(qint64 projectId, std::exception_ptr error)>;
    template <class T> using Action = std::function<QCoro::Task<T>(ProjectCommandGuard guard)>;

    static constexpr int defaultCapacity = 20;

    explicit WorkbenchCommandQueue(RecoveryHook recovery, int capacity = defaultCapacity);
    // Closes with the anonymous reason if nobody closed it before.
    ~WorkbenchCommandQueue();
    WorkbenchCommandQueue(const WorkbenchCommandQueue&) = delete;
    WorkbenchCommandQueue& operator=(const WorkbenchCommandQueue&) = delete;

    // Completes with the action's value or error, or fails with WorkbenchCommandQueueClosed,
    // WorkbenchCommandQueuePaused, WorkbenchCommandSuperseded or OverloadedFailure "项目命令队列已满，请稍后重试".
    template <class T>
    QCoro::Task<T> enqueue(Action<T> action, QString label, qint64 projectId,
                           std::optional<QString> coalesceKey = std::nullopt) {
        auto promise = std::make_shared<SharedPromise<T>>();
        Command command;
        command.label = label;
        command.coalesceKey = std::move(coalesceKey);
        command.run = [action = std::move(action), promise](ProjectCommandGuard guard) {
            return runAndSettle<T>(action, promise, std::move(guard));
        };
        command.settleWith = [promise](std::exception_ptr error) { promise->fail(error); };
        std::exception_ptr refused = admit(std::move(command), projectId);
        if (refused)
            return failed<T>(refused);
        return awaitFuture<T>(promise->future());
    }

    // Closing twice does nothing the second time.
    void close(QString reason);
    bool isClosed() const;
    std::optional<QString> closeReason() const;

    // What the lanes hold now (for tests and diagnostics).
    bool hasLane(qint64 projectId) const;
    int waitingCount(qint64 projectId) const;
    bool isPaused(qint64 projectId) const;
    bool isRunning(qint64 projectId) const;
    // The label of the project's command that runs now; empty when none runs.
    QString runningLabel(qint64 projectId) const;

    // "workbench-user-identity-retired" for a user whose trimmed id is not empty, "workbench-identity-retired"
    // otherwise.
    static QString closeReasonFor(const std::optional<QString>& userId);

    struct State;

private:
    struct Command {
        QString label;
        std::optional<QString> coalesceKey;
        std::function<QCoro::Task<>(ProjectCommandGuard)> run;
        // Fails the caller's future (superseded, paused, closed) without running.
        std::function<void(std::exception_ptr)> settleWith;
    };
    friend struct State;

    // Null when accepted (and the lane's pump started), else the error the caller gets at once.
    std::exception_ptr admit(Command command, qint64 projectId);

    template <class T>
    static QCoro::Task<> runAndSettle(Action<T> action, std::shared_ptr<SharedPromise<T>> promise,
                                      ProjectCommandGuard guard) {
        std::exception_ptr error;
        try {
            auto task = action(std::move(guard));
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                promise->complete();
            } else {
                T value = co_await std::move(task);
                promise->complete(std::move(value));
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            promise->fail(error);
            // The lane's pump decides on the same error.
            std::rethrow_exception(error);
        }
    }
    template <class T> static QCoro::Task<T> failed(std::exception_ptr error) {
        SharedPromise<T> refusal;
        refusal.fail(error);
        return awaitFuture<T>(refusal.future());
    }
    template <class T> static QCoro::Task<T> awaitFuture(SharedFuture<T> future) {
        if constexpr (std::is_void_v<T>) {
            co_await future;
        } else {
            co_return co_await future;
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace mz
