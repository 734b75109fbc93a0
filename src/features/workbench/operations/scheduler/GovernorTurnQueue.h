#pragma once

#include "WorkbenchExecutionGate.h"

#include <QSet>

#include <deque>
#include <memory>

namespace mz {

// Makes schedulers that compete for executions take turns in first-come order: one turn is out at a time.
class GovernorTurnQueue {
public:
    void join(const std::shared_ptr<GovernorTurnParticipant>& participant, bool atFront);
    void leave(const GovernorTurnParticipant* participant);
    bool isBusy() const { return m_granted || !m_waiting.empty(); }
    bool isGranted() const { return m_granted; }
    int waitingCount() const { return static_cast<int>(m_waiting.size()); }
    // Hands the turn to the first participant still waiting; nothing while a turn is out.
    void grantNext();
    // The turn comes back; unless no execution was free, the next one goes out.
    void release(GovernorGrantResult result);

private:
    struct Waiting {
        const GovernorTurnParticipant* key;
        std::weak_ptr<GovernorTurnParticipant> participant;
    };
    std::deque<Waiting> m_waiting;
    QSet<const GovernorTurnParticipant*> m_members;
    bool m_granted = false;
};

} // namespace mz
