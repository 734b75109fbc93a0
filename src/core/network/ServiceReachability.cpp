/*
 * Tracks whether the service answers and, while it is out of reach and someone waits, probes it at
 * growing intervals. Changes of state, waiters coming and going, a new probe and a settled one all
 * lead to Prober::align, which starts or stops the timer. A probing round runs from schedule
 * through fire to probe.send, whose callback calls align again. Callbacks hold the Prober weakly,
 * so a late one does nothing once it is gone.
 */
#include "ServiceReachability.h"

#include <algorithm>

namespace mz {

// Shared with the waiters' handles and the probe's callbacks, which may outlive the reachability.
struct ServiceReachability::Prober {
    Probe probe;
    bool unreachable = false;
    int waiters = 0;
    TimerSource::TimerId timer = 0;
    // Set from the send until its callback, so neither align nor network news starts a second
    // probe meanwhile.
    bool inFlight = false;
    std::chrono::milliseconds nextDelay{0};
    ListenerHandle networkBack;

    bool wanted() const { return probe.send && probe.timers && unreachable && waiters > 0; }

    void stopTimer() {
        // Zero means no timer is pending, so the id is cleared as it is cancelled.
        if (timer != 0 && probe.timers)
            probe.timers->cancel(std::exchange(timer, 0));
    }

    // Starts or stops the probing to match the waiters and the service's state.
    void align(const std::shared_ptr<Prober>& self) {
        if (!wanted()) {
            stopTimer();
            networkBack.remove();
            // The next outage starts again from the first delay.
            nextDelay = probe.firstDelay;
            return;
        }
        if (!networkBack.isActive() && probe.onNetworkBack) {
            const std::weak_ptr<Prober> weak = self;
            networkBack = probe.onNetworkBack([weak] {
                if (auto p = weak.lock(); p && p->wanted() && !p->inFlight) {
                    p->stopTimer();
                    p->nextDelay = p->probe.firstDelay;
                    p->fire(p);
                }
            });
        }
        if (timer == 0 && !inFlight)
            schedule(self);
    }

    void schedule(const std::shared_ptr<Prober>& self) {
        const std::chrono::milliseconds delay = std::max(nextDelay, std::chrono::milliseconds(0));
        // With delays of 5 s and 30 s the waits run 5, 10, 20, 30, 30 s. The 1 ms floor lets a
        // zero first delay grow: 0, 2, 4 ms.
        nextDelay = std::min(2 * std::max(delay, std::chrono::milliseconds(1)), probe.longestDelay);
        const std::weak_ptr<Prober> weak = self;
        timer = probe.timers->schedule(delay, [weak] {
            if (auto p = weak.lock()) {
                p->timer = 0;
                p->fire(p);
            }
        });
    }

    void fire(const std::shared_ptr<Prober>& self) {
        if (!wanted())
            return;
        inFlight = true;
        const std::weak_ptr<Prober> weak = self;
        probe.send([weak] {
            if (auto p = weak.lock()) {
                p->inFlight = false;
                p->align(p);
            }
        });
    }
};

ServiceReachability::ServiceReachability() : m_prober(std::make_shared<Prober>()) {}

ServiceReachability::~ServiceReachability() {
    // A waiter's handle may outlive the client: it finds no probe left.
    m_prober->stopTimer();
    m_prober->networkBack.remove();
    m_prober->probe = Probe();
}

void ServiceReachability::noteAnswered() {
    if (!m_unreachable)
        return;
    // Both flags are cleared and the probing stopped before listeners are told, so a listener
    // already sees the service as back.
    m_unreachable = false;
    m_prober->unreachable = false;
    m_prober->align(m_prober);
    m_restored.send(true);
}

void ServiceReachability::noteUnreachable() {
    m_unreachable = true;
    // Only the first failure of an outage aligns; later ones leave the running schedule alone.
    if (!std::exchange(m_prober->unreachable, true))
        m_prober->align(m_prober);
}

ListenerHandle ServiceReachability::onRestored(std::function<void()> listener) {
    return m_restored.subscribe([listener = std::move(listener)](const bool&) { listener(); });
}

void ServiceReachability::setProbe(Probe probe) {
    m_prober->stopTimer();
    m_prober->networkBack.remove();
    m_prober->probe = probe.send ? std::move(probe) : Probe();
    m_prober->nextDelay = m_prober->probe.firstDelay;
    m_prober->align(m_prober);
}

ListenerHandle ServiceReachability::awaitReturn() {
    ++m_prober->waiters;
    m_prober->align(m_prober);
    return ListenerHandle([weak = std::weak_ptr<Prober>(m_prober)] {
        if (auto p = weak.lock()) {
            --p->waiters;
            p->align(p);
        }
    });
}

} // namespace mz
