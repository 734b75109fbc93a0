/*
 * Keeps a line of weakly held participants and lets one turn out at a time. A participant joins,
 * grantNext takes it out of the line and hands it the turn, and release takes the turn back. The
 * keys in m_members mirror the entries in m_waiting, so a second join is ignored.
 */
#include "GovernorTurnQueue.h"

#include <algorithm>

namespace mz {

void GovernorTurnQueue::join(const std::shared_ptr<GovernorTurnParticipant>& participant, bool atFront) {
    const GovernorTurnParticipant* key = participant.get();
    if (!key || m_members.contains(key))
        return;
    m_members.insert(key);
    Waiting entry{key, participant};
    if (atFront)
        m_waiting.push_front(std::move(entry));
    else
        m_waiting.push_back(std::move(entry));
}

void GovernorTurnQueue::leave(const GovernorTurnParticipant* participant) {
    if (!m_members.remove(participant))
        return;
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [participant](const Waiting& entry) { return entry.key == participant; }),
                    m_waiting.end());
}

void GovernorTurnQueue::grantNext() {
    if (m_granted)
        return;
    while (!m_waiting.empty()) {
        Waiting entry = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Removed before receiveTurn, so that the participant can join again from inside that
        // call.
        m_members.remove(entry.key);
        auto participant = entry.participant.lock();
        if (!participant || !participant->isWaitingForTurn())
            continue;
        // Granted before the participant runs: it may give the turn back at once.
        m_granted = true;
        participant->receiveTurn();
        return;
    }
}

void GovernorTurnQueue::release(GovernorGrantResult result) {
    m_granted = false;
    // After unavailable the line stays as it is until grantNext is called again.
    if (result != GovernorGrantResult::unavailable)
        grantNext();
}

} // namespace mz
