#pragma once

#include "core/async/CancelToken.h"
#include "core/async/ListenerHandle.h"
#include "core/async/SharedFuture.h"
#include "core/result/AppFailure.h"

#include <functional>
#include <memory>
#include <optional>

namespace mz {

// A one-shot cancellation with a reason: the first reason wins, later cancels change nothing. Copies share one
// signal. Its token() hands the same cancellation to requests and waits that take a CancelToken.
class TaskCancellationSignal {
public:
    TaskCancellationSignal();

    const std::optional<CancelledFailure>& reason() const { return m_state->reason; }
    bool isCancelled() const { return m_state->reason.has_value(); }

    void cancel(const CancelledFailure& reason) const;
    void cancel(const QString& reason) const { cancel(CancelledFailure(reason)); }

    // Completes when the signal fires (done already when it has).
    SharedFuture<void> whenCancelled() const { return m_state->fired.future(); }
    // Calls `callback` once when the signal fires (at once when it has); dropping the handle unsubscribes.
    ListenerHandle onCancel(std::function<void()> callback) const;
    CancelToken token() const { return m_state->token; }

    bool operator==(const TaskCancellationSignal& other) const { return m_state == other.m_state; }

private:
    struct State {
        std::optional<CancelledFailure> reason;
        CancelToken token = CancelToken::create();
        SharedPromise<void> fired;
    };
    std::shared_ptr<State> m_state;
};

} // namespace mz
