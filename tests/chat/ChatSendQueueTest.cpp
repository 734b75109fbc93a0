/*
 * Checks which chat messages survive in the send queue until a flush: repeated session actions
 * collapse, the oldest entry gives way at capacity, old entries expire and a key goes out once.
 * Time comes from a ManualClock, so ages are exact. The result is read through takeForFlush, while
 * the drop listener collects the keys of messages that will not be sent.
 */
#include "support/TestSupport.h"

#include "features/support/protocol/ChatActions.h"
#include "features/support/socket/ChatSendQueue.h"

#include <nlohmann/json.hpp>

using namespace mz;
using namespace std::chrono_literals;

namespace {

// Session actions are queued here without a key, so only their encoded frames can tell them apart.
QStringList framesOf(const QList<ChatSendQueue::Entry>& entries) {
    QStringList frames;
    for (const auto& entry : entries)
        frames << encodeChatFrame(entry.message);
    return frames;
}

Json sendOf(const QString& id) {
    return buildChatSendMessage(id, 1, QStringLiteral("hi"));
}

} // namespace

class ChatSendQueueTest : public QObject {
    Q_OBJECT
private slots:
    void sessionActionsAreKeptOnceEach() {
        ManualClock clock;
        ChatSendQueue queue(clock);
        queue.enqueue(buildChatEnterSession(1));
        queue.enqueue(buildChatMySessions());
        queue.enqueue(buildChatEnterSession(2));
        queue.enqueue(buildChatLeaveSession());
        queue.enqueue(buildChatMySessions());
        queue.enqueue(buildChatEnterSession(3));
        queue.enqueue(buildChatLeaveSession());
        // Three of seven calls remain. Enter replaces enter whatever its session id, so only 3 is
        // left. The order is not that of queuing: the last leave was queued after enter 3 but goes
        // out before it, so the flush ends inside session 3.
        QCOMPARE(framesOf(queue.takeForFlush()),
                 (QStringList{encodeChatFrame(buildChatMySessions()), encodeChatFrame(buildChatLeaveSession()),
                              encodeChatFrame(buildChatEnterSession(3))}));
        QVERIFY(queue.isEmpty());
    }

    void theCapacityKeepsTheNewestAndReportsTheDroppedKey() {
        ManualClock clock;
        ChatSendQueue queue(clock);
        QStringList dropped;
        queue.setDropListener([&](const QString& key) { dropped << key; });
        // Queues cm_0 to cm_100, one entry more than the 100 that fit, so the last enqueue pushes
        // out cm_0 and reports it before any flush.
        for (int i = 0; i < 101; ++i)
            queue.enqueue(sendOf(QStringLiteral("cm_%1").arg(i)), QStringLiteral("cm_%1").arg(i));
        QCOMPARE(queue.size(), 100);
        QCOMPARE(dropped, QStringList{"cm_0"});
        const auto entries = queue.takeForFlush();
        QCOMPARE(entries.first().key, QStringLiteral("cm_1"));
        QCOMPARE(entries.last().key, QStringLiteral("cm_100"));
    }

    void entriesOlderThanTheAgeLimitAreDroppedAtFlush() {
        ManualClock clock;
        ChatSendQueue queue(clock);
        QStringList dropped;
        queue.setDropListener([&](const QString& key) { dropped << key; });
        queue.enqueue(sendOf(QStringLiteral("cm_old")), QStringLiteral("cm_old"));
        clock.advance(2s);
        queue.enqueue(sendOf(QStringLiteral("cm_young")), QStringLiteral("cm_young"));
        // At the flush cm_old is 301 s old and cm_young 299 s, so the age limit lies between the
        // two.
        clock.advance(299s);
        const auto entries = queue.takeForFlush();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().key, QStringLiteral("cm_young"));
        QCOMPARE(dropped, QStringList{"cm_old"});
    }

    void aKeyIsSentOnceAndResetReportsWhatItForgets() {
        ManualClock clock;
        ChatSendQueue queue(clock);
        QStringList dropped;
        queue.setDropListener([&](const QString& key) { dropped << key; });
        queue.enqueue(sendOf(QStringLiteral("cm_a")), QStringLiteral("cm_a"));
        queue.enqueue(buildChatHistoryRequest(1, 1));
        queue.enqueue(sendOf(QStringLiteral("cm_a")), QStringLiteral("cm_a"));
        queue.enqueue(buildChatHistoryRequest(1, 1));
        const auto entries = queue.takeForFlush();
        // Four were queued. The second cm_a is left out without a drop report, since its key still
        // goes out once. The two equal history requests have no key and therefore both stay.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].key, QStringLiteral("cm_a"));
        QVERIFY(entries[1].key.isEmpty() && entries[2].key.isEmpty());
        QVERIFY(dropped.isEmpty());

        queue.enqueue(sendOf(QStringLiteral("cm_b")), QStringLiteral("cm_b"));
        queue.enqueue(buildChatMySessions());
        queue.clear();
        // The forgotten my_sessions request has no key, so there is nothing to report for it. The
        // flushed cm_a is not reported either.
        QCOMPARE(dropped, QStringList{"cm_b"});
        QVERIFY(queue.isEmpty());
    }
};

// The Q_OBJECT class is defined in a source file, so its generated moc code has to be included
// after the class.
MZ_TEST(ChatSendQueueTest)
#include "ChatSendQueueTest.moc"
