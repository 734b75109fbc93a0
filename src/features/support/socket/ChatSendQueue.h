#pragma once

#include "core/async/Clock.h"
#include "core/result/JsonFwd.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>

namespace mz {

// The messages the chat could not write yet, in order. Session actions are kept once each (the newest
// "chat.enter_session", the oldest "chat.my_sessions" and "chat.leave_session"); beyond the capacity the oldest entry
// goes; at flush, entries older than the age limit are dropped and a key is sent once. Every keyed entry dropped
// unsent is reported through `onDropped`.
class ChatSendQueue {
public:
    struct Entry {
        QString key;
        Json message;
        TimePoint queuedAt;
    };
    using DropListener = std::function<void(const QString& key)>;

    static constexpr int defaultCapacity = 100;
    static constexpr std::chrono::milliseconds defaultMaxAge{300'000};

    explicit ChatSendQueue(const Clock& clock, int capacity = defaultCapacity,
                           std::chrono::milliseconds maxAge = defaultMaxAge);

    void setDropListener(DropListener listener) { m_onDropped = std::move(listener); }

    void enqueue(Json message, const QString& key = QString());
    // Empties the queue and gives what is still to be sent, in order: without the entries queued longer ago than the
    // age limit and with only the first entry of every key.
    QList<Entry> takeForFlush();
    // Forgets every entry (reported as dropped).
    void clear();

    int size() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    void reportDropped(const Entry& entry) const;

    const Clock& m_clock;
    int m_capacity;
    std::chrono::milliseconds m_maxAge;
    QList<Entry> m_entries;
    DropListener m_onDropped;
};

} // namespace mz
