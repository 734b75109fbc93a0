/*
 * Keeps chat messages that could not be written until a flush takes them all. While they wait, a
 * newer action can replace them or the capacity can push them out, and at the flush they can
 * expire. A keyed entry that is pushed out or expires is reported unless a copy with its key is
 * still to be sent.
 */
#include "features/support/socket/ChatSendQueue.h"

#include "core/network/FieldReaders.h"

#include <QSet>

namespace mz {

namespace {

QString actionOf(const Json& message) {
    return coerceStringOr(jsonField(message, "action"));
}

bool isSessionAction(const QString& action) {
    return action == QLatin1String("chat.my_sessions") || action == QLatin1String("chat.enter_session") ||
           action == QLatin1String("chat.leave_session");
}

} // namespace

ChatSendQueue::ChatSendQueue(const Clock& clock, int capacity, std::chrono::milliseconds maxAge)
    : m_clock(clock), m_capacity(std::max(1, capacity)), m_maxAge(maxAge) {}

void ChatSendQueue::enqueue(Json message, const QString& key) {
    const QString action = actionOf(message);
    if (action == QLatin1String("chat.enter_session")) {
        // The newest session to enter wins and moves to the back, so the check below holds back
        // only repeats of the other two actions.
        m_entries.removeIf(
            [](const Entry& entry) { return actionOf(entry.message) == QLatin1String("chat.enter_session"); });
    }
    if (isSessionAction(action)) {
        for (const Entry& entry : m_entries) {
            if (actionOf(entry.message) == action)
                return;
        }
    }
    // The capacity is at least 1, so there is an entry to take. With room for two and keys a and b
    // queued, adding c reports a as dropped; adding a again drops the old a silently.
    if (m_entries.size() >= m_capacity) {
        const Entry oldest = m_entries.takeFirst();
        const bool keyStillQueued =
            !oldest.key.isEmpty() &&
            (oldest.key == key || std::any_of(m_entries.cbegin(), m_entries.cend(),
                                              [&](const Entry& entry) { return entry.key == oldest.key; }));
        if (!keyStillQueued)
            reportDropped(oldest);
    }
    m_entries.append(Entry{key, std::move(message), m_clock.now()});
}

QList<ChatSendQueue::Entry> ChatSendQueue::takeForFlush() {
    QList<Entry> entries = std::exchange(m_entries, {});
    const TimePoint now = m_clock.now();
    QList<Entry> taken;
    QList<Entry> expired;
    QSet<QString> keys;
    for (Entry& entry : entries) {
        // An entry exactly as old as the limit is still sent.
        if (now - entry.queuedAt > m_maxAge) {
            expired.append(std::move(entry));
            continue;
        }
        if (!entry.key.isEmpty()) {
            if (keys.contains(entry.key))
                continue;
            keys.insert(entry.key);
        }
        taken.append(std::move(entry));
    }
    // Runs after the loop because the fresher copy of an expired key stands later in the queue.
    for (const Entry& entry : expired) {
        // A key whose fresher copy is sent was not lost.
        if (!keys.contains(entry.key))
            reportDropped(entry);
    }
    return taken;
}

void ChatSendQueue::clear() {
    const QList<Entry> entries = std::exchange(m_entries, {});
    for (const Entry& entry : entries)
        reportDropped(entry);
}

void ChatSendQueue::reportDropped(const Entry& entry) const {
    if (!entry.key.isEmpty() && m_onDropped)
        m_onDropped(entry.key);
}

} // namespace mz
