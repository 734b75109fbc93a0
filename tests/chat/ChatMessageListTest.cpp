#include "ChatListStack.h"

#include "features/support/protocol/ChatFrameDecoder.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mz;
using namespace mz::test;
using namespace std::chrono_literals;

namespace {

// The sender flag is left at its default; tests that need an own message set isFromUser
// themselves.
ChatMessage serviceMessage(qint64 id, qint64 session, qint64 createdAt) {
    ChatMessage m;
    m.id = QString::number(id);
    m.sessionId = QString::number(session);
    m.msgType = 1;
    m.content = QStringLiteral("客服 %1").arg(id);
    m.createdText = chatLocalDateTimeText(createdAt);
    return m;
}

// The creation time is one fixed second whatever the message says, so frames pushed in a row tie
// on time.
Json frameOf(const ChatMessage& m) {
    return Json{{"id", m.id.value_or(QString()).toStdString()},
                {"session_id", m.sessionId.value_or(QString()).toStdString()},
                {"msg_type", 1},
                {"content", m.content.value_or(QString()).toStdString()},
                {"created_at", 1'767'225'600}};
}

QStringList contentsOf(const QList<ChatMessage>& items) {
    QStringList out;
    for (const ChatMessage& m : items)
        out << m.content.value_or(QString());
    return out;
}

// Oldest first by creation time.
bool inTimeOrder(const QList<ChatMessage>& items) {
    // Equal times pass, as the service's times are whole seconds. A missing or unreadable time in
    // a list of two or more counts as out of order.
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QDateTime before = QDateTime::fromString(items[i - 1].createdText.value_or(QString()), Qt::ISODateWithMs);
        const QDateTime after = QDateTime::fromString(items[i].createdText.value_or(QString()), Qt::ISODateWithMs);
        if (!before.isValid() || !after.isValid() || after < before)
            return false;
    }
    return true;
}

} // namespace

class ChatMessageListTest : public QObject {
    Q_OBJECT
private slots:
    void storedRowsShowFirstAndHistoryMergesWithThem() {
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        QList<ChatMessageRowCompanion> rows;
        // Ids 1001 to 1060, one second apart, ten more than one page holds.
        for (int i = 1; i <= 60; ++i)
            rows << chatMessageToRow(serviceMessage(1000 + i, chat.session(), 1'767'000'000 + i),
                                     chat.identity().userId);
        test::await(chat.dao->upsertAll(rows));
        standinChatAgentSays(chat.stack.server, chat.stack.userId, QStringLiteral("最新一条"));
        // With the history answer held back, what the list shows next can come only from the
        // store.
        standinChatSettings(chat.stack.server).answerHistory = false;

        chat.coordinator->loadSession(chat.session());
        // The newest 50 of 60 rows are 1011 to 1060; ten older ones remain, hence hasMore.
        QVERIFY(chat.until([&] { return chat.items().items.size() == 50; }));
        // Showing stored rows does not end the load; the service's answer is still awaited.
        QVERIFY(chat.items().isLoading);
        QVERIFY(chat.items().hasMore);
        QCOMPARE(chat.items().items.first().id, QStringLiteral("1011"));
        QCOMPARE(chat.items().items.last().id, QStringLiteral("1060"));

        standinChatAnswerHistory(chat.stack.server, chat.stack.userId, 1);
        QVERIFY(chat.until([&] { return !chat.items().isLoading; }));
        // 50 stored rows and one message from the service make 51: the answer is merged in and
        // does not replace the rows.
        QCOMPARE(chat.items().items.size(), 51);
        // Ordered by time: the service's newest message ends the list, after the stored rows.
        QCOMPARE(chat.items().items.first().id, QStringLiteral("1011"));
        QCOMPARE(chat.items().items.last().content, QStringLiteral("最新一条"));
        // The service's answer overrules the earlier guess from the store that more could be read.
        QVERIFY(!chat.items().hasMore);
    }

    void incomingMessagesAreBatchedListedOnceAndOnlyForTheCurrentSession() {
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        chat.coordinator->loadSession(chat.session());
        QVERIFY(chat.until([&] { return !chat.items().isLoading; }));
        const qint64 session = chat.session();
        const ChatMessage twice = serviceMessage(1, session, 1);
        // The second call repeats the id and the third names another session, so one item out of
        // three calls is listed.
        chat.list->onIncoming(twice, chat.identity(), session);
        chat.list->onIncoming(twice, chat.identity(), session);
        chat.list->onIncoming(serviceMessage(2, session + 1, 2), chat.identity(), session);
        QCOMPARE(chat.items().items.size(), 1);

        for (int i = 0; i < 12; ++i)
            standinChatPush(chat.stack.server, chat.stack.userId,
                            Json{{"action", "chat.message"},
                                 {"data", {{"message", frameOf(serviceMessage(100 + i, session, 3))}}}});
        // The clock stands still here: the first message and ten of the twelve pushed make 11.
        // This waits with waitFor, which leaves the manual clock's timers alone.
        QVERIFY(waitFor([&] { return chat.items().items.size() >= 11; }));
        QCOMPARE(chat.items().items.size(), 11);
        chat.stack.clock.advance(15ms);
        test::processEvents();
        QCOMPARE(chat.items().items.size(), 11);
        // The last two appear at 16 ms and not at 15, which gives 1 + 12 = 13.
        chat.stack.clock.advance(1ms);
        QCOMPARE(chat.items().items.size(), 13);
        // Rows are written on the database's own thread, so the count is polled. It covers the
        // current session's rows only.
        QVERIFY(chat.until([&] { return chat.storedRows() == 13; }));
    }

    void readMarksAndContentConfirmations() {
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        const qint64 session = chat.session();
        const auto identity = std::optional<SessionIdentity>(chat.identity());
        // Two own messages with service ids and, below, a sent text that has none yet: the three
        // cases a read receipt has to tell apart.
        ChatMessage ten = serviceMessage(10, session, 1);
        ten.isFromUser = true;
        ChatMessage eleven = serviceMessage(11, session, 2);
        eleven.isFromUser = true;
        chat.list->onIncoming(ten, identity, session);
        chat.list->onIncoming(eleven, identity, session);
        chat.list->sendText(session, QStringLiteral("你好"));
        chat.list->onRead(ChatReadReceipt{QString::number(session), 99, 10}, identity, session);
        QList<bool> read;
        for (const auto& item : chat.items().items)
            read << item.isRead;
        // The receipt's 10 marks message 10 and leaves 11 unread. The sent text is marked too,
        // although it has no service id to compare.
        QCOMPARE(read, (QList<bool>{true, false, true}));

        // A copy without ids matches by content within 120 s of the send, not beyond.
        ChatMessage late = chat.items().items.last();
        late.clientMessageId.reset();
        late.localId.reset();
        late.id = QStringLiteral("77");
        late.createdText = QDateTime::fromString(*late.createdText, Qt::ISODateWithMs)
                               .addMSecs(120'001)
                               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // One millisecond past the window: the listed item must stay without a service id.
        chat.list->onSent(late, identity);
        QCOMPARE(chat.items().items.last().id, std::nullopt);
        // The time is computed again from the listed item, because the copy's own time has already
        // been moved by 120,001 ms.
        late.createdText = QDateTime::fromString(*chat.items().items.last().createdText, Qt::ISODateWithMs)
                               .addMSecs(120'000)
                               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        chat.list->onSent(late, identity);
        QCOMPARE(chat.items().items.last().id, QStringLiteral("77"));
        QVERIFY(chat.items().items.last().isRead);
        // Still three: the copy inside the window was merged into the sent text, and the one
        // outside it was not listed as a fourth item.
        QCOMPARE(chat.items().items.size(), 3);
    }

    void aWithheldConfirmationFailsAndARetrySendsOneCopy() {
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        standinChatSettings(chat.stack.server).withholdSent = true;
        chat.coordinator->sendText(chat.session(), QStringLiteral("在吗"));
        QCOMPARE(chat.deliveries(), QList<ChatDelivery>{ChatDelivery::sending});
        // The client id is made when the text is sent and doubles as the local id. It is kept here
        // because the retry is asked for by this id.
        const QString clientId = *chat.items().items.first().clientMessageId;
        QVERIFY(clientId.startsWith(QStringLiteral("cm_")));
        QCOMPARE(chat.items().items.first().localId, clientId);
        QVERIFY(chat.until([&] { return standinChatMessages(chat.stack.server, chat.stack.userId).size() == 1; }));
        chat.stack.clock.advance(14'999ms);
        QCOMPARE(chat.deliveries(), QList<ChatDelivery>{ChatDelivery::sending});
        // The wait for a confirmation is 15 s: 14,999 ms still shows sending, and one more
        // millisecond shows failed.
        chat.stack.clock.advance(1ms);
        QCOMPARE(chat.deliveries(), QList<ChatDelivery>{ChatDelivery::failed});

        standinChatSettings(chat.stack.server).withholdSent = false;
        chat.list->retrySend(clientId);
        QCOMPARE(chat.deliveries(), QList<ChatDelivery>{ChatDelivery::sending});
        QVERIFY(chat.until([&] { return chat.deliveries() == QList<ChatDelivery>{ChatDelivery::none}; }));
        QCOMPARE(chat.items().items.size(), 1);
        QVERIFY(chat.items().items.first().id.has_value());
        // One stored copy from two received sends: the repeat was recognised as the same message.
        // The count of 2 below shows that the retry did go out.
        QCOMPARE(standinChatMessages(chat.stack.server, chat.stack.userId).size(), 1);
        QCOMPARE(standinChatReceivedCount(chat.stack.server, QStringLiteral("chat.send")), 2);
    }

    void aDroppedQueuedSendFailsAtOnce() {
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        standinChatCloseConnections(chat.stack.server);
        QVERIFY(chat.until([&] { return !chat.client->isConnected(); }));
        // With no connection the send is queued in the client, and the list shows it as sending in
        // the meantime.
        chat.coordinator->sendText(chat.session(), QStringLiteral("离线时发的"));
        QCOMPARE(chat.client->queuedCount(), 1);
        QCOMPARE(chat.deliveries(), QList<ChatDelivery>{ChatDelivery::sending});
        // Resetting the session drops the queue, and the drop is reported back to the list. The
        // clock is not advanced, so the 15 s timeout cannot be what fails the message.
        chat.client->resetSession();
        QVERIFY(chat.until([&] { return chat.deliveries() == QList<ChatDelivery>{ChatDelivery::failed}; }));
        QCOMPARE(standinChatMessages(chat.stack.server, chat.stack.userId).size(), 0);
    }

    void aCloseRightAfterASendLeavesNoDuplicate() {
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        chat.coordinator->loadSession(chat.session());
        QVERIFY(chat.until([&] { return !chat.items().isLoading; }));
        standinChatSettings(chat.stack.server).closeAfterNextSendStored = true;
        chat.coordinator->sendText(chat.session(), QStringLiteral("刚发就断"));
        QVERIFY(chat.until(
            [&] { return chat.controller->state().business == CustomerServiceBusinessStatus::reconnecting; }));
        // The reconnect timer runs on the manual clock, so no new connection is tried until time
        // is moved.
        chat.stack.clock.advance(500ms);
        QVERIFY(chat.until([&] { return chat.ready(); }));
        // Reading the newest page brings back the stored copy, which has to settle the item
        // already listed and not add a second one.
        chat.list->refreshLatest(chat.session());
        QVERIFY(chat.until([&] { return !chat.items().isLoading; }));
        QCOMPARE(chat.items().items.size(), 1);
        QCOMPARE(chat.deliveries(), QList<ChatDelivery>{ChatDelivery::none});
        QCOMPARE(standinChatMessages(chat.stack.server, chat.stack.userId).size(), 1);
    }

    void anUnconfirmedMessageReadBackAfterARestartShowsFailed() {
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        standinChatSettings(chat.stack.server).withholdSent = true;
        // History stays unanswered too, so after the restart the message can be read only from the
        // file.
        standinChatSettings(chat.stack.server).answerHistory = false;
        chat.coordinator->sendText(chat.session(), QStringLiteral("重启前"));
        // The row must be in the file before the list is disposed, or the next run could find
        // nothing.
        QVERIFY(chat.until([&] { return chat.storedRows() == 1; }));

        // The next run: a new list over the same file.
        chat.coordinator->dispose();
        chat.list->dispose();
        const QString folder = chat.documents.path();
        chat.database = std::make_shared<ChatDatabase>([folder]() { return folder; });
        chat.dao = std::make_shared<ChatMessageDao>(chat.database);
        // Only the store, list and coordinator are new. Client and controller carry on, so the
        // session id is still the same.
        chat.startList();
        chat.coordinator->loadSession(chat.session());
        QVERIFY(chat.until([&] { return chat.items().items.size() == 1; }));
        QCOMPARE(chat.items().items.first().content, QStringLiteral("重启前"));
        // A row without a service id and with no send waiting for it is shown as failed, not as
        // sending for ever.
        QCOMPARE(chat.deliveries(), QList<ChatDelivery>{ChatDelivery::failed});
    }

    // A store file that is noise is made anew: the unconfirmed message of this run is still there, failed, in the
    // next one.
    void overANoiseFileAnUnconfirmedMessageSurvivesARestart() {
        // Declared before the stack, so the folder outlives the store that has its file open in
        // it.
        QTemporaryDir folder;
        {
            // The inner scope closes the file, which puts the bytes on disk before the store opens
            // it.
            QFile noise(QDir(folder.path()).filePath(QStringLiteral("chat_cache.sqlite")));
            QVERIFY(noise.open(QIODevice::WriteOnly));
            noise.write(QByteArray(4096, '\x5a'));
        }
        ChatListStack chat(folder.path());
        QVERIFY(chat.readyAndOpen());
        standinChatSettings(chat.stack.server).withholdSent = true;
        standinChatSettings(chat.stack.server).answerHistory = false;
        chat.coordinator->sendText(chat.session(), QStringLiteral("坏文件上发的"));
        QVERIFY(chat.until([&] { return chat.storedRows() == 1; }));

        chat.coordinator->dispose();
        chat.list->dispose();
        const QString path = folder.path();
        chat.database = std::make_shared<ChatDatabase>([path]() { return path; });
        chat.dao = std::make_shared<ChatMessageDao>(chat.database);
        chat.startList();
        chat.coordinator->loadSession(chat.session());
        QVERIFY(chat.until([&] { return chat.items().items.size() == 1; }));
        QCOMPARE(chat.items().items.first().content, QStringLiteral("坏文件上发的"));
        QCOMPARE(chat.deliveries(), QList<ChatDelivery>{ChatDelivery::failed});
    }

    void anAccountSwitchDropsLateAnswers() {
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        standinChatAgentSays(chat.stack.server, chat.stack.userId, QStringLiteral("旧账号的消息"));
        // This keeps the first account's history request open across the switch.
        standinChatSettings(chat.stack.server).answerHistory = false;
        // Signing in again changes the stack's user id, so the first one is saved to address the
        // late answer.
        const qint64 firstUser = chat.stack.userId;
        chat.coordinator->loadSession(chat.session());
        QVERIFY(chat.items().isLoading);
        chat.stack.signInDirectly(QStringLiteral("13800000503"), QStringLiteral("second"));
        // Controller, list and coordinator each hold an identity of their own, so each has to be
        // told about the new one.
        chat.controller->setAccount(chat.identity());
        chat.list->setAccount(chat.identity());
        chat.coordinator->setAccount(chat.identity());
        // The list is emptied within the call, before any answer for the new account.
        QCOMPARE(chat.items(), ChatMessageListState());
        standinChatAnswerHistory(chat.stack.server, firstUser, 1);
        // The answer was sent before this wait, so it has had time to come in by the time the new
        // account's session is open.
        QVERIFY(chat.until([&] { return chat.readyAndOpen(); }));
        test::processEvents();
        QVERIFY(chat.items().items.isEmpty());
    }

    // Reading back through 10,000 messages reaches the first one, never holding more than 200; the jump to the
    // newest takes the newest page again.
    void readingBackReachesTheFirstOfTenThousand() {
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        standinChatSeedMessages(chat.stack.server, chat.stack.userId, 10'000);
        chat.coordinator->loadSession(chat.session());
        QVERIFY(chat.until([&] { return !chat.items().isLoading && chat.items().items.size() == 50; }));
        QCOMPARE(chat.items().items.last().content, QStringLiteral("历史 10000"));
        // The first page, loaded above, counts as one.
        int pages = 1;
        // The limit of 260 ends the loop should hasMore stay true; 10,000 messages at 50 a page
        // need far fewer.
        while (chat.items().hasMore && pages < 260) {
            const QString oldest = chat.items().items.first().content.value_or(QString());
            chat.coordinator->loadMore(chat.session());
            ++pages;
            QVERIFY(chat.until([&] { return !chat.items().isLoading; }));
            // Once 200 items are held, each older page pushes out as many at the newest end.
            QVERIFY(chat.items().items.size() <= 200);
            // The last request brings nothing older, so item 50 would not be the former oldest and
            // the check below must be skipped.
            if (!chat.items().hasMore)
                break;
            // The page just received is listed above what was the oldest.
            QCOMPARE(chat.items().items.at(50).content.value_or(QString()), oldest);
        }
        QCOMPARE(chat.items().items.first().content, QStringLiteral("历史 1"));
        QVERIFY(inTimeOrder(chat.items().items));
        QCOMPARE(chat.items().items.size(), 200);
        QVERIFY(chat.items().hasNewer);
        // 200 pages of 50 hold all 10,000 messages. The 200th is full and does not show that it is
        // the last, so one more, empty, request is needed.
        QCOMPARE(pages, 201);

        // While reading back a new message is stored, not listed below the gap.
        standinChatAgentSays(chat.stack.server, chat.stack.userId, QStringLiteral("最新的回复"));
        // The clock moves inside the condition because a pushed message waits for the 16 ms batch,
        // and it may arrive at any turn of the poll. The dao gives the newest row first.
        QVERIFY(chat.until([&] {
            chat.stack.clock.advance(16ms);
            const auto rows = test::await(chat.dao->selectChatMessages(chat.identity().userId, chat.session()));
            return !rows.isEmpty() && rows.first().content == QStringLiteral("最新的回复");
        }));
        // The window still holds messages 1 to 200; listing the reply here would hide the gap up
        // to 10,000.
        QCOMPARE(chat.items().items.last().content, QStringLiteral("历史 200"));

        chat.list->refreshLatest(chat.session());
        QVERIFY(chat.until([&] { return !chat.items().isLoading; }));
        QVERIFY(!chat.items().hasNewer);
        QCOMPARE(chat.items().items.size(), 50);
        QCOMPARE(chat.items().items.last().content, QStringLiteral("最新的回复"));
        // The new page is the reply and 49 seeded messages: 10,000 down to 9,952.
        QCOMPARE(chat.items().items.first().content, QStringLiteral("历史 9952"));
    }

    // After a reconnect the newest page is asked again; what came during the drop ends the list, in time order (and
    // in the service's order within one second, whose times are whole seconds).
    void aReconnectKeepsTheListInTimeOrder_data() {
        QTest::addColumn<int>("apartSeconds");
        QTest::newRow("a minute apart") << 60;
        // With equal times a sort by time alone cannot tell the messages apart, so this row checks
        // that the service's order is kept.
        QTest::newRow("in one second") << 0;
    }
    void aReconnectKeepsTheListInTimeOrder() {
        QFETCH(int, apartSeconds);
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        standinChatSeedMessages(chat.stack.server, chat.stack.userId, 120, apartSeconds);
        chat.coordinator->loadSession(chat.session());
        QVERIFY(chat.until([&] { return !chat.items().isLoading && chat.items().items.size() == 50; }));
        chat.coordinator->loadMore(chat.session());
        // Two pages out of 120 messages: 21 to 120 are listed.
        QVERIFY(chat.until([&] { return !chat.items().isLoading && chat.items().items.size() == 100; }));

        standinChatCloseConnections(chat.stack.server);
        QVERIFY(chat.until([&] { return !chat.ready(); }));
        // Written while no connection is open, so the reply can reach the list only through the
        // history page.
        standinChatAgentSays(chat.stack.server, chat.stack.userId, QStringLiteral("断线时的回复"));
        chat.stack.clock.advance(500ms);
        QVERIFY(chat.until([&] { return chat.ready(); }));
        chat.list->refreshLatest(chat.session());
        QVERIFY(chat.until([&] { return !chat.items().isLoading; }));
        // The refreshed page holds the reply and 49 messages already listed. The older page stays,
        // so the list is 100 + 1.
        QCOMPARE(chat.items().items.size(), 101);
        QCOMPARE(chat.items().items.last().content, QStringLiteral("断线时的回复"));
        QCOMPARE(chat.items().items.first().content, QStringLiteral("历史 21"));
        // In the second row all seeded times are equal, so this check cannot catch a wrong order
        // there; the comparison of contents below does.
        QVERIFY2(inTimeOrder(chat.items().items), qPrintable(contentsOf(chat.items().items).join(',')));
        QStringList expected;
        for (int i = 21; i <= 120; ++i)
            expected << QStringLiteral("历史 %1").arg(i);
        expected << QStringLiteral("断线时的回复");
        QCOMPARE(contentsOf(chat.items().items), expected);
    }

    // The service's history copy of an own message may lack its client id: it is the same message (same service
    // id), listed once and stored in one row.
    void aHistoryCopyWithoutItsClientIdIsListedOnce() {
        ChatListStack chat;
        QVERIFY(chat.readyAndOpen());
        chat.coordinator->loadSession(chat.session());
        QVERIFY(chat.until([&] { return !chat.items().isLoading; }));
        chat.coordinator->sendText(chat.session(), QStringLiteral("只列一次"));
        // Waiting for the service id matters, since it is the one id the history copy will share
        // with the listed item.
        QVERIFY(chat.until([&] { return chat.items().items.size() == 1 && hasServiceId(chat.items().items.first()); }));
        standinChatSettings(chat.stack.server).historyOmitsClientIds = true;
        chat.list->refreshLatest(chat.session());
        QVERIFY(chat.until([&] { return !chat.items().isLoading; }));
        QCOMPARE(contentsOf(chat.items().items), QStringList{"只列一次"});
        // A copy without its client id would by itself be keyed by service id, which is a second
        // row beside the one keyed by client id.
        QVERIFY(chat.until([&] { return chat.storedRows() == 1; }));
        test::processEvents();
        // A second look after the pending events, in case another row was written late.
        QCOMPARE(chat.storedRows(), 1);
        QCOMPARE(chat.deliveries(), QList<ChatDelivery>{ChatDelivery::none});
    }
};

MZ_TEST(ChatMessageListTest)
#include "ChatMessageListTest.moc"
