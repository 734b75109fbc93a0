#include "support/TestSupport.h"

#include "core/async/ManualClock.h"
#include "core/network/ServiceReachability.h"

#include <functional>
#include <memory>
#include <vector>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// A reachability with its probe on a manual clock: each probe is recorded at its time and settles when told.
struct ProbedReachability {
    ManualClock clock;
    ServiceReachability reachability;
    std::vector<std::chrono::milliseconds> sentAt;
    std::function<void()> settle;
    std::function<void()> networkBack;
    TimePoint start = clock.now();

    ProbedReachability() {
        ServiceReachability::Probe probe;
        probe.timers = &clock;
        probe.send = [this](std::function<void()> done) {
            sentAt.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start));
            settle = std::move(done);
        };
        probe.onNetworkBack = [this](std::function<void()> listener) {
            networkBack = std::move(listener);
            return ListenerHandle([this] { networkBack = {}; });
        };
        reachability.setProbe(std::move(probe));
    }
    // The probe's request failed on the way.
    void failProbe() {
        reachability.noteUnreachable();
        std::exchange(settle, {})();
    }
};

} // namespace

class ServiceReachabilityTest : public QObject {
    Q_OBJECT

private slots:
    // While a screen waits and the service is out of reach, one probe at a time asks it again, each wait twice the
    // one before up to the longest; nothing is asked without a waiter or once the service answers.
    void theProbeBacksOffWhileAScreenWaitsAndStopsOnTheReturn() {
        ProbedReachability p;
        p.reachability.noteUnreachable();
        p.clock.advance(60s);
        QVERIFY(p.sentAt.empty());
        ListenerHandle waiting = p.reachability.awaitReturn();
        for (int i = 0; i < 5; ++i) {
            p.clock.advance(std::chrono::milliseconds(p.clock.nextDue()));
            QCOMPARE(p.clock.pendingTimers(), 0);
            p.failProbe();
        }
        const std::vector<std::chrono::milliseconds> expected{60s + 5s, 60s + 15s, 60s + 35s, 60s + 65s, 60s + 95s};
        QCOMPARE(p.sentAt, expected);
        // The service answers another request: no probe is left.
        p.reachability.noteAnswered();
        p.clock.advance(120s);
        QCOMPARE(p.sentAt.size(), expected.size());
        // Out of reach again: the pacing starts over from the first wait.
        p.reachability.noteUnreachable();
        p.clock.advance(5s);
        QCOMPARE(p.sentAt.back(), 60s + 95s + 120s + 5s);
        p.failProbe();
        // The last waiter gone: nothing more is asked, and the network's news is no longer followed.
        waiting.remove();
        QVERIFY(!p.networkBack);
        p.clock.advance(120s);
        QCOMPARE(p.sentAt.size(), expected.size() + 1);
    }

    // The platform's news of a network back asks at once, and the pacing starts over.
    void aNetworkBackAsksAtOnce() {
        ProbedReachability p;
        p.reachability.noteUnreachable();
        ListenerHandle waiting = p.reachability.awaitReturn();
        QVERIFY(p.networkBack);
        p.clock.advance(2s);
        p.networkBack();
        QCOMPARE(p.sentAt, std::vector<std::chrono::milliseconds>{2s});
        p.failProbe();
        p.clock.advance(5s);
        QCOMPARE(p.sentAt.back(), 7s);
    }
};

MZ_TEST(ServiceReachabilityTest)
#include "ServiceReachabilityTest.moc"
