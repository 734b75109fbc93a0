/*
 * Waits for the realtime payment notice of one order by letting several endings race.
 * waitForStatus creates a shared Wait, hooks the channel's signals and two timers to it, and
 * starts the connection attempt detached; whichever event comes first calls finish, which closes
 * the Wait and fulfils its promise. The handlers are connected and the timers armed before the
 * connection attempt starts, so nothing that attempt triggers is missed. The caller gets a
 * snapshot only from a matching notice; the other endings give an empty result.
 */
#include "features/commerce/payment/PaymentStatusWatcher.h"

#include "features/commerce/api/PaymentRealtimeChannel.h"

#include "core/async/Detached.h"
#include "core/async/SharedFuture.h"
#include "core/async/TimerSource.h"
#include "core/async/UiDispatcher.h"
#include "core/scope/PlatformProviders.h"

#include <vector>

namespace mz {

namespace {

using Snapshot = std::optional<PaymentStatusSnapshot>;

// One wait: its state, the caller's stop check, and what must be undone when it finishes.
struct Wait {
    PaymentRealtimeWaitState state = PaymentRealtimeWaitState::active;
    std::function<bool()> stop;
    SharedPromise<Snapshot> completion;
    TimerSource* timers = nullptr;
    // Zero means that no timer is armed, which finish tests before it cancels.
    TimerSource::TimerId limitTimer = 0;
    TimerSource::TimerId pollTimer = 0;
    std::vector<QMetaObject::Connection> connections;
    bool finished = false;

    // The flags are tested before stop, so stop is not called here once the wait has ended. An
    // empty stop counts as a caller who does not ask to stop.
    bool wanted() const { return state == PaymentRealtimeWaitState::active && !finished && !(stop && stop()); }
};

// Ends the wait once: the first caller wins and later calls return at once, so a notice, a
// time-out and a disconnect may race without completing the promise twice. A snapshot means
// completed and nothing means cancelled, which covers a time-out too.
void finish(const std::shared_ptr<Wait>& wait, Snapshot snapshot) {
    if (wait->finished)
        return;
    wait->finished = true;
    if (wait->state == PaymentRealtimeWaitState::active)
        wait->state = snapshot ? PaymentRealtimeWaitState::completed : PaymentRealtimeWaitState::cancelled;
    if (wait->limitTimer)
        wait->timers->cancel(std::exchange(wait->limitTimer, 0));
    if (wait->pollTimer)
        wait->timers->cancel(std::exchange(wait->pollTimer, 0));
    for (const auto& connection : wait->connections)
        QObject::disconnect(connection);
    wait->connections.clear();
    // Posted: the waiter never resumes inside the connection's own signal.
    wait->completion.completeLater(UiDispatcher::system(), std::move(snapshot));
}

void schedulePoll(const std::shared_ptr<Wait>& wait) {
    // Each tick arms the next one, so polling ends by itself when a tick finds the wait gone or
    // finished. The weak pointer keeps a pending tick from holding the wait alive.
    std::weak_ptr<Wait> weak = wait;
    wait->pollTimer = wait->timers->schedule(ChannelPaymentStatusWatcher::stopPollInterval, [weak] {
        auto wait = weak.lock();
        if (!wait || wait->finished)
            return;
        // This timer has fired, so its id is dropped before finish could try to cancel it;
        // schedulePoll stores a fresh one.
        wait->pollTimer = 0;
        if (wait->stop && wait->stop()) {
            finish(wait, std::nullopt);
            return;
        }
        schedulePoll(wait);
    });
}

PaymentStatusSnapshot snapshotOf(const PaymentRealtimeNotice& notice) {
    PaymentStatusSnapshot snapshot;
    snapshot.status = realtimeNoticeStatus(notice.status);
    snapshot.statusText = notice.statusText;
    snapshot.transactionNo = notice.transactionNo;
    if (notice.payTime)
        snapshot.payTime = fromDateTime(notice.payTime->toUTC());
    return snapshot;
}

QCoro::Task<> ensureConnection(std::shared_ptr<Wait> wait, std::shared_ptr<PaymentRealtimeChannel> channel) {
    PaymentRealtimeConnectionReadiness readiness = PaymentRealtimeConnectionReadiness::unavailable;
    try {
        // The channel gets only a weak link, so a check it keeps for later answers false once the
        // wait is gone instead of extending its life.
        std::weak_ptr<Wait> weak = wait;
        std::function<bool()> stillWanted = [weak] {
            auto wait = weak.lock();
            return wait && wait->wanted();
        };
        auto connecting = channel->ensureConnected(std::move(stillWanted));
        const bool ready = co_await std::move(connecting);
        // Asked again after the await, since the wait may have ended or been stopped meanwhile;
        // that case overrides the connection's own answer.
        readiness = !wait->wanted() ? PaymentRealtimeConnectionReadiness::cancelled
                    : ready         ? PaymentRealtimeConnectionReadiness::ready
                                    : PaymentRealtimeConnectionReadiness::unavailable;
    } catch (...) {
        finish(wait, std::nullopt);
        co_return;
    }
    // A ready connection leaves the wait open for its notice. If the caller has stopped, nothing
    // is done here because the poll ends the wait on its next tick.
    if (wait->wanted() && readiness != PaymentRealtimeConnectionReadiness::ready)
        finish(wait, std::nullopt);
}

// Holds the wait (its timers and handlers link to it weakly) until it completes.
QCoro::Task<Snapshot> awaitCompletion(SharedFuture<Snapshot> future, std::shared_ptr<Wait> wait) {
    Snapshot result = co_await future;
    // The result is already copied out, so the Wait can be released now rather than when the
    // coroutine frame is destroyed.
    wait.reset();
    co_return result;
}

QCoro::Task<> waitQuietly(std::shared_ptr<PaymentStatusWatcher> watcher, qint64 orderId, std::function<bool()> stop,
                          std::chrono::milliseconds limit) {
    // The snapshot is dropped, so the caller learns only that the wait is over. The watcher
    // parameter keeps the object alive meanwhile.
    auto waiting = watcher->waitForStatus(orderId, std::move(stop), limit);
    co_await std::move(waiting);
}

class IdleStatusWatcher final : public PaymentStatusWatcher {
public:
    QCoro::Task<std::optional<PaymentStatusSnapshot>> waitForStatus(qint64, std::function<bool()>,
                                                                    std::chrono::milliseconds) override {
        co_return std::nullopt;
    }
};

} // namespace

QString toString(PaymentRealtimeWaitState state) {
    switch (state) {
    case PaymentRealtimeWaitState::active:
        return QStringLiteral("PaymentRealtimeWaitState.active");
    case PaymentRealtimeWaitState::completed:
        return QStringLiteral("PaymentRealtimeWaitState.completed");
    case PaymentRealtimeWaitState::cancelled:
        break;
    }
    return QStringLiteral("PaymentRealtimeWaitState.cancelled");
}

QString toString(PaymentRealtimeConnectionReadiness readiness) {
    switch (readiness) {
    case PaymentRealtimeConnectionReadiness::ready:
        return QStringLiteral("PaymentRealtimeConnectionReadiness.ready");
    case PaymentRealtimeConnectionReadiness::unavailable:
        return QStringLiteral("PaymentRealtimeConnectionReadiness.unavailable");
    case PaymentRealtimeConnectionReadiness::cancelled:
        break;
    }
    return QStringLiteral("PaymentRealtimeConnectionReadiness.cancelled");
}

PaymentSessionStatus realtimeNoticeStatus(qint64 status) {
    switch (status) {
    case 1:
        return PaymentSessionStatus::pending;
    case 2:
        return PaymentSessionStatus::paid;
    case 3:
        return PaymentSessionStatus::closed;
    case 4:
    case 5:
        return PaymentSessionStatus::failed;
    default:
        return PaymentSessionStatus::unknown;
    }
}

QCoro::Task<std::optional<PaymentStatusSnapshot>>
ChannelPaymentStatusWatcher::waitForStatus(qint64 orderId, std::function<bool()> stop,
                                           std::chrono::milliseconds limit) {
    auto wait = std::make_shared<Wait>();
    wait->stop = std::move(stop);
    wait->timers = m_timers;
    const SharedFuture<Snapshot> future = wait->completion.future();
    std::weak_ptr<Wait> weak = wait;
    PaymentRealtimeChannel* channel = m_channel.get();
    wait->connections.push_back(QObject::connect(channel, &PaymentRealtimeChannel::payResult, channel,
                                                 [weak, orderId](const PaymentRealtimeNotice& notice) {
                                                     auto wait = weak.lock();
                                                     // Notices for other orders leave the wait running,
                                                     // and so do notices that arrive after stop has
                                                     // turned true.
                                                     if (!wait || notice.orderId != orderId || !wait->wanted())
                                                         return;
                                                     finish(wait, snapshotOf(notice));
                                                 }));
    const auto lost = [weak] {
        if (auto wait = weak.lock())
            finish(wait, std::nullopt);
    };
    wait->connections.push_back(QObject::connect(channel, &PaymentRealtimeChannel::disconnected, channel, lost));
    wait->connections.push_back(
        QObject::connect(channel, &PaymentRealtimeChannel::authenticationFailed, channel, lost));
    wait->limitTimer = m_timers->schedule(limit, [weak] {
        auto wait = weak.lock();
        if (!wait)
            return;
        wait->limitTimer = 0;
        finish(wait, std::nullopt);
    });
    schedulePoll(wait);
    // A caller that has already stopped gets an empty result without a connection attempt being
    // started.
    if (wait->stop && wait->stop()) {
        finish(wait, std::nullopt);
    } else {
        runDetached(QStringLiteral("payment_watcher.ensure_connected"), ensureConnection(wait, m_channel));
    }
    return awaitCompletion(future, std::move(wait));
}

std::function<QCoro::Task<>(PaymentPrepay prepay, std::function<bool()> stop)>
realtimeWaitFor(std::shared_ptr<PaymentStatusWatcher> watcher, std::chrono::milliseconds limit) {
    return [watcher, limit](PaymentPrepay prepay, std::function<bool()> stop) {
        return waitQuietly(watcher, prepay.orderId, std::move(stop), limit);
    };
}

const Provider<std::shared_ptr<PaymentStatusWatcher>> paymentStatusWatcherProvider{
    "paymentStatusWatcherProvider", [](Ref& ref) -> std::shared_ptr<PaymentStatusWatcher> {
        return std::make_shared<ChannelPaymentStatusWatcher>(ref.watch(paymentRealtimeChannelProvider),
                                                             *ref.watch(timerSourceProvider));
    }};

// At the 200 ms stop poll, a wait that runs to this limit checks its caller about 1500 times
// (300000 / 200).
const Provider<std::chrono::milliseconds> paymentRealtimeWaitLimitProvider{
    "paymentRealtimeWaitLimitProvider", [](Ref&) { return std::chrono::milliseconds(300000); }};

} // namespace mz
