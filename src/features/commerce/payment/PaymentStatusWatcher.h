#pragma once

#include "features/commerce/data/PaymentRecords.h"

#include "core/scope/Scope.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mz {

class PaymentRealtimeChannel;
class TimerSource;

enum class PaymentRealtimeWaitState { active, completed, cancelled };
QString toString(PaymentRealtimeWaitState state);

enum class PaymentRealtimeConnectionReadiness { ready, unavailable, cancelled };
QString toString(PaymentRealtimeConnectionReadiness readiness);

// 1 pending, 2 paid, 3 closed, 4 and 5 failed, any other number unknown (the notice's own numbering).
PaymentSessionStatus realtimeNoticeStatus(qint64 status);

// Waits for the realtime notice of one order. Never fails: a time-out, a stop, a lost or refused connection all end
// the wait with nothing. The status that counts still comes from the order query.
class PaymentStatusWatcher {
public:
    virtual ~PaymentStatusWatcher() = default;
    virtual QCoro::Task<std::optional<PaymentStatusSnapshot>> waitForStatus(qint64 orderId, std::function<bool()> stop,
                                                                            std::chrono::milliseconds limit) = 0;
};

// Over the customer-service connection: listens to its notices, makes sure it is connected, polls the stop check
// every 200 ms.
class ChannelPaymentStatusWatcher final : public PaymentStatusWatcher {
public:
    static constexpr std::chrono::milliseconds stopPollInterval{200};

    ChannelPaymentStatusWatcher(std::shared_ptr<PaymentRealtimeChannel> channel, TimerSource& timers)
        : m_channel(std::move(channel)), m_timers(&timers) {}
    QCoro::Task<std::optional<PaymentStatusSnapshot>> waitForStatus(qint64 orderId, std::function<bool()> stop,
                                                                    std::chrono::milliseconds limit) override;

private:
    std::shared_ptr<PaymentRealtimeChannel> m_channel;
    TimerSource* m_timers;
};

// A checkout's realtime input: the wait for the prepay's order with the checkout's stop check and `limit`.
std::function<QCoro::Task<>(PaymentPrepay prepay, std::function<bool()> stop)>
realtimeWaitFor(std::shared_ptr<PaymentStatusWatcher> watcher, std::chrono::milliseconds limit);

extern const Provider<std::shared_ptr<PaymentStatusWatcher>> paymentStatusWatcherProvider;
// The time limit a checkout gives its realtime wait (300 s).
extern const Provider<std::chrono::milliseconds> paymentRealtimeWaitLimitProvider;

} // namespace mz
