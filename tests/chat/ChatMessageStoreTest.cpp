/*
 * Checks how chat messages become rows, how the dao reads, replaces and trims them, and how the
 * store file is created, upgraded, moved and replaced when broken. Statements go from the dao to
 * the database, which opens its file at the first statement and works on its own thread; tests
 * wait for each result. Many cases prepare or inspect the same file through a raw SQLite
 * connection, which is closed before the store opens wherever a lock or an unfinished change would
 * disturb it. Reopening a store over the same folder stands for the next run of the app.
 */
#include "support/FixedTimeZone.h"
#include "support/TestSupport.h"

#include "core/async/ManualClock.h"

#include "features/support/store/ChatDatabase.h"
#include "features/support/store/ChatMessageDao.h"
#include "features/support/store/ChatMessageRow.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

using namespace mz;
using namespace mz::test;

namespace {

// A second connection on the test's thread, to look at (or prepare) the file.
struct RawFile {
    sqlite3* db = nullptr;
    // SQLite creates the file when there is none, so this also serves to prepare one before the
    // store first opens.
    explicit RawFile(const QString& path) { sqlite3_open(path.toUtf8().constData(), &db); }
    ~RawFile() { sqlite3_close(db); }
    void exec(const QString& sql) {
        QCOMPARE_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Gives the first column of the first row. A statement that does not prepare, yields no row or
    // yields NULL gives an empty string, which number() turns into 0.
    QString text(const QString& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr);
        QString value;
        if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        // Finalizing a null statement does nothing in SQLite, so a failed prepare needs no branch
        // of its own.
        sqlite3_finalize(s);
        return value;
    }
    qint64 number(const QString& sql) { return text(sql).toLongLong(); }
};

struct Store {
    // Declared first and so destroyed last: the folder is removed after the dao and database have
    // been released.
    QTemporaryDir dir;
    std::shared_ptr<ChatDatabase> database;
    std::shared_ptr<ChatMessageDao> dao;
    Store() { open(); }
    // Builds a new database and dao over the same folder, which is how a test starts the next run.
    void open() {
        const QString path = dir.path();
        database = std::make_shared<ChatDatabase>([path]() { return path; });
        dao = std::make_shared<ChatMessageDao>(database);
    }
    QString file() const { return QDir(dir.path()).filePath(QStringLiteral("chat_cache.sqlite")); }
};

// The time is written as local text without an offset, so turning it into a row has to read it
// back in the same zone.
ChatMessage message(const QString& id, const QString& session, qint64 createdAt, bool mine = false) {
    ChatMessage m;
    m.id = id;
    m.sessionId = session;
    m.msgType = 1;
    m.content = QStringLiteral("消息 ") + id;
    m.createdText =
        QDateTime::fromSecsSinceEpoch(createdAt).toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    m.isFromUser = mine;
    return m;
}

} // namespace

class ChatMessageStoreTest : public QObject {
    Q_OBJECT
private slots:
    void rowKeys_data() {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("localId");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("key");
        // Client id and local id are both given here, and the client id wins; the rows below drop
        // one id at a time to show the order of choice.
        QTest::newRow("client id") << "cm_1"
                                   << "cm_1"
                                   << ""
                                   << "7"
                                   << "client:7:cm_1";
        QTest::newRow("local id") << ""
                                  << "l_1"
                                  << "9"
                                  << "7"
                                  << "local:7:l_1";
        QTest::newRow("service id") << ""
                                    << ""
                                    << "9"
                                    << "7"
                                    << "server:7:9";
        // Without any id the key ends in 0, and without a session its middle part is 0.
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "7"
                                 << "server:7:0";
        QTest::newRow("no session") << ""
                                    << ""
                                    << "9"
                                    << ""
                                    << "server:0:9";
    }
    void rowKeys() {
        QFETCH(QString, clientId);
        QFETCH(QString, localId);
        QFETCH(QString, id);
        QFETCH(QString, session);
        QFETCH(QString, key);
        ChatMessage m;
        // An empty cell leaves the field unset, so the rows test missing ids and not empty ones.
        if (!clientId.isEmpty())
            m.clientMessageId = clientId;
        if (!localId.isEmpty())
            m.localId = localId;
        if (!id.isEmpty())
            m.id = id;
        if (!session.isEmpty())
            m.sessionId = session;
        QCOMPARE(chatCacheKey(m), key);
        QCOMPARE(chatMessageToRow(m, QStringLiteral("42")).value(QStringLiteral("cache_key")).toString(), key);
    }

    void rowsAndMessages_data() {
        QTest::addColumn<QString>("createdText");
        QTest::addColumn<qint64>("createdAt");
        // 14:03:09 local is 06:03:09 UTC, which is 1,714,543,389 s. The zoned row names the same
        // second, and its half second is cut off.
        QTest::newRow("local time") << "2024-05-01T14:03:09.000" << qint64(1'714'543'389);
        QTest::newRow("zoned") << "2024-05-01T06:03:09.500Z" << qint64(1'714'543'389);
        // A text that is no date gives 0 and not an error.
        QTest::newRow("not a date") << "昨天" << qint64(0);
    }
    void rowsAndMessages() {
        // Needed for the row without an offset, whose seconds depend on the local zone.
        const test::FixedTimeZone zone;
        QFETCH(QString, createdText);
        QFETCH(qint64, createdAt);
        ChatMessage m;
        m.id = QStringLiteral("31");
        m.sessionId = QStringLiteral("7");
        m.msgType = 4;
        m.fileName = QStringLiteral("合同.pdf");
        m.fileSize = 1024;
        m.createdText = createdText;
        m.isFromUser = true;
        m.senderRole = QStringLiteral("user");
        m.readAt = 5;
        m.isRead = true;
        const ChatMessageRowCompanion row = chatMessageToRow(m, QStringLiteral("42"));
        QCOMPARE(row.value(QStringLiteral("created_at")).toLongLong(), createdAt);
        // An own message is written as sender type 1 and as sent.
        QCOMPARE(row.value(QStringLiteral("sender_type")).toLongLong(), 1);
        QCOMPARE(row.value(QStringLiteral("is_sent")).toLongLong(), 1);
        // The column is left out altogether, which is not the same as writing null to it.
        QVERIFY(!row.has(QStringLiteral("sender_id")));

        // The row is filled by hand and not read from a file, so this checks the conversion alone.
        ChatMessageRowData data;
        data.accountId = QStringLiteral("42");
        data.cacheKey = chatCacheKey(m);
        data.id = 31;
        data.sessionId = 7;
        data.senderType = 1;
        data.msgType = 4;
        data.fileName = m.fileName;
        data.fileSize = 1024;
        data.createdAt = createdAt;
        data.readAt = 5;
        data.isRead = true;
        data.isSent = true;
        const ChatMessage back = chatRowToMessage(data);
        QVERIFY(back.isFromUser);
        // The role has no column in the row, so it is lost on the way back, while isFromUser is
        // recovered.
        QCOMPARE(back.senderRole, std::nullopt);
        QCOMPARE(back.id, QStringLiteral("31"));
        QCOMPARE(back.fileName, m.fileName);
        QCOMPARE(QDateTime::fromString(*back.createdText, Qt::ISODateWithMs).toSecsSinceEpoch(), createdAt);
        // The column holds whole seconds, so the half second comes back as .000. The unreadable
        // date was stored as 0, which is 08:00 on the first day of 1970 in the fixed zone.
        QCOMPARE(back.createdText, createdAt == 0 ? QStringLiteral("1970-01-01T08:00:00.000")
                                                  : QStringLiteral("2024-05-01T14:03:09.000"));
    }

    void rowTextsNameEveryField() {
        ChatMessage m;
        m.id = QStringLiteral("31");
        m.sessionId = QStringLiteral("7");
        m.msgType = 1;
        m.content = QStringLiteral("你好");
        m.clientMessageId = QStringLiteral("cm_1");
        m.isFromUser = true;
        // The text tells absent, a column that is not written, from null, a column written as
        // NULL. Flags print as 0 and 1 here because the companion holds column values, while the
        // row data below prints true and false.
        QCOMPARE(chatMessageToRow(m, QStringLiteral("42")).toString(),
                 QStringLiteral("ChatMessageRowCompanion(accountId: 42, cacheKey: client:7:cm_1, id: 31, sessionId: 7, "
                                "senderType: 1, senderId: absent, msgType: 1, content: 你好, imageUrl: null, "
                                "voiceUrl: null, fileUrl: null, fileName: null, fileSize: null, createdAt: 0, "
                                "readAt: null, isRead: 0, isSent: 1, localId: null, clientMessageId: cm_1, "
                                "rowid: absent)"));
        ChatMessageRowData data;
        data.accountId = QStringLiteral("42");
        data.cacheKey = QStringLiteral("server:7:31");
        data.id = 31;
        data.sessionId = 7;
        data.content = QStringLiteral("你好");
        data.createdAt = 100;
        data.isRead = true;
        // The sender type and message type were not set above: 2 and 1 are the row's defaults.
        QCOMPARE(data.toString(),
                 QStringLiteral("ChatMessageRowData(accountId: 42, cacheKey: server:7:31, id: 31, sessionId: 7, "
                                "senderType: 2, senderId: null, msgType: 1, content: 你好, imageUrl: null, "
                                "voiceUrl: null, fileUrl: null, fileName: null, fileSize: null, createdAt: 100, "
                                "readAt: null, isRead: true, isSent: false, localId: null, clientMessageId: null)"));
    }

    void aNewFileGetsTheSchemaOffTheUiThread() {
        Store store;
        // Constructing the store touches no file; the first statement creates it.
        QVERIFY(!QFile::exists(store.file()));
        QThread* ranOn = nullptr;
        // The test waits until the call has run, so the captured reference stays valid while the
        // worker writes to it.
        test::await(store.database->run([&ranOn](sqlite3*) { ranOn = QThread::currentThread(); }));
        QVERIFY(ranOn && ranOn != QThread::currentThread());
        QCOMPARE(ranOn, store.database->workerThread());
        RawFile raw(store.file());
        QCOMPARE(raw.number(QStringLiteral("PRAGMA user_version")), 4);
        // SQLite keeps the text of the CREATE statement, so this comparison fails on a change of
        // spacing as well as on a change of columns.
        QCOMPARE(
            raw.text(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'chat_account_session_created'")),
            QStringLiteral(
                "CREATE INDEX chat_account_session_created ON chat_message_row (account_id, session_id, created_at)"));
        QVERIFY(raw.text(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'chat_message_row'"))
                    .contains(QStringLiteral("CHECK (\"is_read\" IN (0, 1))")));
    }

    void olderFilesAreUpgraded() {
        Store store;
        store.database.reset();
        {
            RawFile raw(store.file());
            // A version 2 table with other columns. The upgrade makes the table anew, so its row
            // is expected to be gone.
            raw.exec(QStringLiteral("CREATE TABLE chat_message_row (account_id TEXT, cache_key TEXT, body TEXT)"));
            raw.exec(QStringLiteral("INSERT INTO chat_message_row VALUES ('42', 'k', 'old')"));
            raw.exec(QStringLiteral("PRAGMA user_version = 2"));
        }
        store.open();
        // The read is there to open the file, since the upgrade runs with the first statement.
        QCOMPARE(test::await(store.dao->selectChatMessages(QStringLiteral("42"), 0)).size(), 0);
        {
            RawFile raw(store.file());
            QCOMPARE(raw.number(QStringLiteral("PRAGMA user_version")), 4);
            QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM chat_message_row")), 0);
            QCOMPARE(raw.number(QStringLiteral(
                         "SELECT count(*) FROM sqlite_master WHERE name = 'chat_account_session_created'")),
                     1);
            // Back to version 3 without the index: the rows stay and the index comes back.
            raw.exec(QStringLiteral("DROP INDEX chat_account_session_created"));
        }
        // The index is missing at this point, yet rows can still be written; this one must survive
        // the step from version 3.
        test::await(store.dao->upsertAll(
            {chatMessageToRow(message(QStringLiteral("1"), QStringLiteral("7"), 100), QStringLiteral("42"))}));
        store.database.reset();
        {
            RawFile raw(store.file());
            raw.exec(QStringLiteral("PRAGMA user_version = 3"));
        }
        store.open();
        // Unlike the step from version 2, this one keeps the table and its rows.
        QCOMPARE(test::await(store.dao->selectChatMessages(QStringLiteral("42"), 7)).size(), 1);
        RawFile raw(store.file());
        QCOMPARE(raw.number(QStringLiteral("PRAGMA user_version")), 4);
        QCOMPARE(raw.number(
                     QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'chat_account_session_created'")),
                 1);
    }

    void aSessionReadGivesTheNewestFiftyFirst() {
        Store store;
        QList<ChatMessageRowCompanion> rows;
        for (int i = 0; i < 80; ++i)
            rows << chatMessageToRow(message(QString::number(i + 1), QStringLiteral("7"), 1000 + i),
                                     QStringLiteral("42"));
        // The newest row of all belongs to session 8; it would come first if the read did not
        // filter by session.
        rows << chatMessageToRow(message(QStringLiteral("900"), QStringLiteral("8"), 5000), QStringLiteral("42"));
        test::await(store.dao->upsertAll(rows));
        const auto read = test::await(store.dao->selectChatMessages(QStringLiteral("42"), 7));
        QCOMPARE(read.size(), 50);
        QCOMPARE(read.first().id, 80);
        // Rows run newest first: ids 80 down to 31 are 50 rows, and id 80 was created at 1000 +
        // 79.
        QCOMPARE(read.last().id, 31);
        QCOMPARE(read.first().createdAt, 1079);
    }

    void theServiceCopyReplacesTheOptimisticRow() {
        Store store;
        ChatMessage mine = message(QString(), QStringLiteral("7"), 100, true);
        // The id is cleared, not left as an empty string, because an unconfirmed message has none.
        mine.id.reset();
        mine.clientMessageId = QStringLiteral("cm_1");
        mine.localId = QStringLiteral("cm_1");
        test::await(store.dao->upsertAll({chatMessageToRow(mine, QStringLiteral("42"))}));
        ChatMessage confirmed = mine;
        confirmed.id = QStringLiteral("55");
        // Both rows have the key client:7:cm_1, so the second write replaces the first.
        test::await(store.dao->upsertAll({chatMessageToRow(confirmed, QStringLiteral("42"))}));
        const auto read = test::await(store.dao->selectChatMessages(QStringLiteral("42"), 7));
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().id, 55);
        // The key stays the client one after the service id is known; a switch to the service key
        // would leave two rows.
        QCOMPARE(read.first().cacheKey, QStringLiteral("client:7:cm_1"));
    }

    void anAccountKeepsItsNewestFiveThousandRows() {
        Store store;
        QList<ChatMessageRowCompanion> rows;
        // One row over the limit, with times 10,000 to 15,000, so that exactly the oldest has to
        // go.
        for (int i = 0; i < 5001; ++i)
            rows << chatMessageToRow(message(QString::number(i + 1), QStringLiteral("7"), 10'000 + i),
                                     QStringLiteral("42"));
        // The other account's row is older than all of these, so a limit counted over the whole
        // table would remove it first.
        rows << chatMessageToRow(message(QStringLiteral("1"), QStringLiteral("7"), 1), QStringLiteral("43"));
        test::await(store.dao->upsertAll(rows));
        RawFile raw(store.file());
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM chat_message_row WHERE account_id = '42'")), 5000);
        // The row at 10,000 was dropped. The raw connection sees this at once, so the trimming is
        // finished when the write reports back.
        QCOMPARE(raw.number(QStringLiteral("SELECT min(created_at) FROM chat_message_row WHERE account_id = '42'")),
                 10'001);
        QCOMPARE(raw.number(QStringLiteral("SELECT count(*) FROM chat_message_row WHERE account_id = '43'")), 1);
    }

    void aBadRowRollsTheWholeWriteBack() {
        Store store;
        ChatMessageRowCompanion bad =
            chatMessageToRow(message(QStringLiteral("2"), QStringLiteral("7"), 2), QStringLiteral("42"));
        // The column is taken out entirely, so the write fails on this row after a good one in the
        // same call.
        bad.columns.removeIf([](const auto& column) { return column.first == QLatin1String("created_at"); });
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            test::await(store.dao->upsertAll(
                {chatMessageToRow(message(QStringLiteral("1"), QStringLiteral("7"), 1), QStringLiteral("42")), bad})));
        ChatMessageRowCompanion nullKey =
            chatMessageToRow(message(QStringLiteral("3"), QStringLiteral("7"), 3), QStringLiteral("42"));
        // Here the column stays and its value is null, a second way for a row to be refused.
        nullKey.columns[0].second = QVariant();
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(store.dao->upsertAll({nullKey})));
        // The good row with id 1 is missing too: a write is kept whole or not at all.
        QCOMPARE(test::await(store.dao->selectChatMessages(QStringLiteral("42"), 7)).size(), 0);
        // Writing no rows is allowed and must not throw.
        test::await(store.dao->upsertAll({}));
    }

    // The database lives in the app's data folder: a SQLite file an earlier version left in the documents folder is
    // moved there once, main file and journal; one already in the data folder stays and the old one is left alone; a
    // file of that name that is no database, or a journal that cannot move, leaves every old file where it was and
    // the data folder without one.
    void theFileMovesToTheDataFolderOnce_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("journalBlocked");
        // What the data folder's file should be afterwards: the moved one, the new one already
        // there, or none when empty.
        QTest::addColumn<QString>("kept");
        // The length is given because SQLite's 16-byte header ends in a zero byte, which the
        // literal would otherwise lose. The rest need not be a real database for the move.
        const QByteArray database = QByteArray("SQLite format 3\0", 16) + "old";
        QTest::newRow("moved with its journal") << database << false << false << "moved";
        QTest::newRow("the data folder wins") << database << true << false << "new";
        QTest::newRow("nothing to move") << QByteArray() << false << false << "";
        QTest::newRow("not a database") << QByteArray("old") << false << false << "";
        QTest::newRow("its journal cannot move") << database << false << true << "";
    }
    void theFileMovesToTheDataFolderOnce() {
        QFETCH(QByteArray, old);
        QFETCH(bool, present);
        QFETCH(bool, journalBlocked);
        QFETCH(QString, kept);
        QTemporaryDir root;
        const QString documents = root.filePath(QStringLiteral("Documents"));
        const QString data = root.filePath(QStringLiteral("share/mozhou"));
        const QString wal = ChatDatabase::fileName + QStringLiteral("-wal");
        const QString shm = ChatDatabase::fileName + QStringLiteral("-shm");
        const auto write = [](const QString& folder, const QString& name, const QByteArray& bytes) {
            QDir().mkpath(folder);
            QFile file(QDir(folder).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        // A file that cannot be opened reads as empty, so comparing with known bytes also proves
        // that it is there.
        const auto read = [](const QString& folder, const QString& name) {
            QFile file(QDir(folder).filePath(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        if (!old.isEmpty()) {
            write(documents, ChatDatabase::fileName, old);
            write(documents, wal, "old-wal");
            write(documents, shm, "old-shm");
        }
        if (present)
            write(data, ChatDatabase::fileName, "new");
        // A folder where the journal would go: its rename cannot succeed.
        if (journalBlocked)
            QVERIFY(QDir().mkpath(QDir(data).filePath(wal)));
        // The data folder is the answer in each of the rows, also when nothing was moved into it.
        QCOMPARE(chatDatabaseDirectory(data, documents), data);
        const bool moved = kept == u"moved";
        QCOMPARE(QFile::exists(QDir(data).filePath(ChatDatabase::fileName)), !kept.isEmpty());
        if (moved) {
            QCOMPARE(read(data, ChatDatabase::fileName), old);
            QCOMPARE(read(data, wal), QByteArray("old-wal"));
            QCOMPARE(read(data, shm), QByteArray("old-shm"));
        } else if (present) {
            QCOMPARE(read(data, ChatDatabase::fileName), QByteArray("new"));
        }
        // What did not move is all still in the old folder, unchanged.
        if (!old.isEmpty() && !moved) {
            QCOMPARE(read(documents, ChatDatabase::fileName), old);
            QCOMPARE(read(documents, wal), QByteArray("old-wal"));
            QCOMPARE(read(documents, shm), QByteArray("old-shm"));
            // The other journal name is not checked, because one row has a folder standing in its
            // place.
            QVERIFY(!QFileInfo(QDir(data).filePath(shm)).exists());
        }
        QCOMPARE(QFile::exists(QDir(documents).filePath(ChatDatabase::fileName)), !old.isEmpty() && !moved);
        // A second start moves nothing.
        QCOMPARE(chatDatabaseDirectory(data, documents), data);
        // The outcome of the first start holds: a second call neither adds a file nor takes one
        // away.
        QCOMPARE(QFile::exists(QDir(data).filePath(ChatDatabase::fileName)), !kept.isEmpty());
    }

    // An earlier run stopped in the middle of a write: its rollback journal is still beside the file, which holds
    // part of the unfinished change. The two move together, so the history reads as it was before that write.
    void aJournalLeftByACrashMovesWithItsFile() {
        QTemporaryDir root;
        const QString crashed = root.filePath(QStringLiteral("crashed"));
        const QString documents = root.filePath(QStringLiteral("Documents"));
        const QString data = root.filePath(QStringLiteral("share/mozhou"));
        QVERIFY(QDir().mkpath(crashed) && QDir().mkpath(documents));
        {
            // The scope releases the store before the raw connection below starts its long change.
            auto database = std::make_shared<ChatDatabase>([crashed]() { return crashed; });
            ChatMessageDao dao(database);
            test::await(dao.upsertAll(
                {chatMessageToRow(message(QStringLiteral("1"), QStringLiteral("7"), 100), QStringLiteral("42")),
                 chatMessageToRow(message(QStringLiteral("2"), QStringLiteral("7"), 200), QStringLiteral("42")),
                 chatMessageToRow(message(QStringLiteral("3"), QStringLiteral("7"), 300), QStringLiteral("42"))}));
        }
        const QString file = QDir(crashed).filePath(ChatDatabase::fileName);
        const QString journal = ChatDatabase::fileName + QStringLiteral("-journal");
        {
            // A change too large for the page cache spills into the file before its commit; the files as they are
            // then are what a crash leaves.
            RawFile raw(file);
            // A cache of ten pages cannot hold the change, so SQLite must write pages to the file
            // before the commit.
            raw.exec(QStringLiteral("PRAGMA cache_size = 10"));
            raw.exec(QStringLiteral("BEGIN"));
            // The deletion is part of the unfinished change: without its rollback the history
            // would read as empty.
            raw.exec(QStringLiteral("DELETE FROM chat_message_row"));
            raw.exec(QStringLiteral("CREATE TABLE filler (x)"));
            // 1000 blobs of 4096 bytes are about 4 MB, far more than the small cache can keep.
            raw.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                                    "INSERT INTO filler SELECT randomblob(4096) FROM n"));
            // Makes sure the change really has a journal on disk; without it the copies would not
            // show a crash.
            QVERIFY(QFile::exists(QDir(crashed).filePath(journal)));
            // Both copies are taken while the transaction is open. Closing the connection then
            // rolls back the original, but the copies keep the half-written state.
            QVERIFY(QFile::copy(file, QDir(documents).filePath(ChatDatabase::fileName)));
            QVERIFY(QFile::copy(QDir(crashed).filePath(journal), QDir(documents).filePath(journal)));
        }
        QCOMPARE(chatDatabaseDirectory(data, documents), data);
        auto database = std::make_shared<ChatDatabase>([data]() { return data; });
        ChatMessageDao dao(database);
        // SQLite finds the journal beside the file when it opens it and rolls the change back, so
        // all three rows are there. Had the file moved alone, nothing could undo the deletion.
        QCOMPARE(test::await(dao.selectChatMessages(QStringLiteral("42"), 7)).size(), 3);
        // The file was repaired through its journal and not set aside as broken, which would have
        // lost the history.
        QVERIFY(QDir(data).entryList({QStringLiteral("chat_cache.sqlite.broken-*")}, QDir::Files).isEmpty());
        QVERIFY(!QFile::exists(QDir(documents).filePath(journal)));
    }

    void anUnopenableFileFailsEveryStatement() {
        QTemporaryDir dir;
        // A plain file stands where the folder should be, so no database can be created inside it.
        const QString blocked = QDir(dir.path()).filePath(QStringLiteral("not-a-folder"));
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto database = std::make_shared<ChatDatabase>([blocked]() { return blocked; });
        ChatMessageDao dao(database);
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(dao.selectChatMessages(QStringLiteral("42"), 7)));
        // Even a write without rows fails, although it succeeds on a working store.
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(dao.upsertAll({})));
    }

    // The file is only a cache: noise, or a schema that cannot be brought to version 4, is moved aside (kept) and
    // the store made anew, and it works; the next run works with what this one wrote.
    void aBrokenFileIsMovedAsideAndMadeAnew_data() {
        QTest::addColumn<QString>("broken");
        QTest::newRow("noise") << QStringLiteral("noise");
        QTest::newRow("unusable schema") << QStringLiteral("schema");
    }
    void aBrokenFileIsMovedAsideAndMadeAnew() {
        QFETCH(QString, broken);
        Store store;
        // Lets go of the store first, so that the bad file is in place before the first open.
        store.database.reset();
        if (broken == QLatin1String("noise")) {
            QFile file(store.file());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray noise;
            // A formula and not random bytes, so each run gets the same noise. Its first byte is
            // 13, not the S that starts SQLite's header.
            for (int i = 0; i < 8192; ++i)
                noise.append(char((i * 7919 + 13) % 251));
            file.write(noise);
        } else {
            // Version 3 with a table the index cannot be made on.
            RawFile raw(store.file());
            raw.exec(QStringLiteral("CREATE TABLE chat_message_row (account_id TEXT, cache_key TEXT, body TEXT)"));
            raw.exec(QStringLiteral("PRAGMA user_version = 3"));
        }
        // Taken before the store opens, to compare with the file set aside later.
        const QByteArray before = [&] {
            QFile file(store.file());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        store.open();
        // The first write already succeeds: the replacement happens while opening, and the caller
        // sees no error.
        test::await(store.dao->upsertAll(
            {chatMessageToRow(message(QStringLiteral("1"), QStringLiteral("7"), 100), QStringLiteral("42"))}));
        QCOMPARE(test::await(store.dao->selectChatMessages(QStringLiteral("42"), 7)).size(), 1);
        const QStringList aside =
            QDir(store.dir.path()).entryList({QStringLiteral("chat_cache.sqlite.broken-*")}, QDir::Files);
        // The name is matched by pattern because its ending varies; there must be exactly one such
        // file.
        QCOMPARE(aside.size(), 1);
        QFile kept(QDir(store.dir.path()).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Byte for byte the old file, so the failed upgrade of the unusable schema left no trace
        // in it either.
        QCOMPARE(kept.readAll(), before);

        // The next run.
        store.database.reset();
        store.dao.reset();
        store.open();
        QCOMPARE(test::await(store.dao->selectChatMessages(QStringLiteral("42"), 7)).size(), 1);
        // Still one: the file made anew opens normally and is not set aside in its turn.
        QCOMPARE(QDir(store.dir.path()).entryList({QStringLiteral("chat_cache.sqlite.broken-*")}, QDir::Files).size(),
                 1);
    }

    // A lock held by another program when the store first opens is a passing state: the statements fail while it
    // lasts, and once it is gone the next try (after 1 s, doubling) opens the file and the store works.
    void aFileLockedAtTheStartOpensOnceFree() {
        QTemporaryDir dir;
        const QString path = dir.path();
        const QString file = QDir(path).filePath(QStringLiteral("chat_cache.sqlite"));
        // The database gets a plain pointer to the clock, which therefore is declared first and
        // outlives it.
        ManualClock clock;
        ChatDatabase::Settings settings;
        // SQLite waits in real time on a lock; with zero it reports the lock at once and the
        // manual clock alone sets the pace.
        settings.busyTimeout = std::chrono::milliseconds(0);
        auto database = std::make_shared<ChatDatabase>([path]() { return path; }, &clock, settings);
        ChatMessageDao dao(database);
        // Held by pointer so that the connection can be closed in the middle of the test.
        auto other = std::make_unique<RawFile>(file);
        other->exec(QStringLiteral("CREATE TABLE other (x)"));
        // An exclusive transaction keeps other connections from reading as well as writing, so the
        // store cannot open the file.
        other->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        // The first try, at 0 ms, fails on the lock and starts the wait of 1 s.
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(dao.selectChatMessages(QStringLiteral("42"), 7)));
        // Still within the wait: fails at once, without touching the file.
        clock.advance(std::chrono::milliseconds(500));
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(dao.selectChatMessages(QStringLiteral("42"), 7)));
        // Locked at the next try too: the wait doubles.
        clock.advance(std::chrono::milliseconds(500));
        // At 1000 ms the second try fails, so the next is due 2 s later, at 3000 ms.
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(dao.selectChatMessages(QStringLiteral("42"), 7)));
        other->exec(QStringLiteral("COMMIT"));
        other.reset();
        clock.advance(std::chrono::milliseconds(1999));
        // At 2999 ms the lock is gone but the wait is not over, so the statement still fails.
        QVERIFY_THROWS_EXCEPTION(std::exception, test::await(dao.selectChatMessages(QStringLiteral("42"), 7)));
        clock.advance(std::chrono::milliseconds(1));
        // At 3000 ms the file is tried again and opens, and the write goes through.
        test::await(dao.upsertAll(
            {chatMessageToRow(message(QStringLiteral("1"), QStringLiteral("7"), 100), QStringLiteral("42"))}));
        QCOMPARE(test::await(dao.selectChatMessages(QStringLiteral("42"), 7)).size(), 1);
        // A locked file must not be taken for a broken one: setting it aside would throw away good
        // history.
        QVERIFY(QDir(path).entryList({QStringLiteral("chat_cache.sqlite.broken-*")}, QDir::Files).isEmpty());
    }
};

MZ_TEST(ChatMessageStoreTest)
#include "ChatMessageStoreTest.moc"
