/*
 * Reads and writes cached chat messages in the local database. Each public method packs its SQL
 * into a function, hands it to ChatDatabase::run and awaits it, so the statements run on the
 * database's worker while the caller resumes on the UI thread. A read turns result columns into
 * rows by position; a write checks each row, builds its INSERT from the columns the row names,
 * then trims the accounts it touched in the same transaction. SQLite failures become a StateError,
 * an unfit row an ArgumentError.
 */
#include "features/support/store/ChatMessageDao.h"

#include "features/support/store/ChatDatabase.h"

#include "core/result/Exceptions.h"

#include <sqlite3.h>

#include <QSet>
#include <QStringList>

namespace mz {

namespace {

const QStringList requiredColumns{QStringLiteral("account_id"), QStringLiteral("cache_key"), QStringLiteral("id"),
                                  QStringLiteral("session_id"), QStringLiteral("created_at")};
// Wider than the required set: sender_type, msg_type, is_read and is_sent may be left out of a
// row, but may not be written as null.
const QSet<QString> notNullColumns{
    QStringLiteral("account_id"), QStringLiteral("cache_key"),   QStringLiteral("id"),
    QStringLiteral("session_id"), QStringLiteral("sender_type"), QStringLiteral("msg_type"),
    QStringLiteral("created_at"), QStringLiteral("is_read"),     QStringLiteral("is_sent")};
// Column names are joined into the INSERT text, where they cannot be bound as parameters, so
// validate lets through only the names listed here.
const QSet<QString> knownColumns{
    QStringLiteral("account_id"),        QStringLiteral("cache_key"),   QStringLiteral("id"),
    QStringLiteral("session_id"),        QStringLiteral("sender_type"), QStringLiteral("sender_id"),
    QStringLiteral("msg_type"),          QStringLiteral("content"),     QStringLiteral("image_url"),
    QStringLiteral("voice_url"),         QStringLiteral("file_url"),    QStringLiteral("file_name"),
    QStringLiteral("file_size"),         QStringLiteral("created_at"),  QStringLiteral("read_at"),
    QStringLiteral("is_read"),           QStringLiteral("is_sent"),     QStringLiteral("local_id"),
    QStringLiteral("client_message_id"), QStringLiteral("rowid")};

// Owns one prepared statement and finalizes it on scope exit, also when a step throws; two copies
// would finalize the same handle.
struct Statement {
    sqlite3* db;
    sqlite3_stmt* handle = nullptr;
    Statement(sqlite3* database, const QString& sql) : db(database) {
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &handle, nullptr) != SQLITE_OK)
            throw StateError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, unlike result columns, which count from 0. A value that is neither
    // null nor a QString goes in as a 64-bit integer, so a bool becomes 0 or 1.
    void bind(int index, const QVariant& value) {
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(handle, index);
        } else if (value.typeId() == QMetaType::QString) {
            const QByteArray bytes = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone at the end of this
            // block, before the statement is stepped.
            rc = sqlite3_bind_text(handle, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_int64(handle, index, value.toLongLong());
        }
        if (rc != SQLITE_OK)
            throw StateError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    void runToEnd() {
        const int rc = sqlite3_step(handle);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw StateError(QString::fromUtf8(sqlite3_errmsg(db)));
    }
};

void execute(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw StateError(QString::fromUtf8(sqlite3_errmsg(db)));
}

// INSERT OR REPLACE would swap a NULL in a NOT NULL column for the column's default where it has
// one, so the null check here is what turns that into an error.
void validate(const ChatMessageRowCompanion& row) {
    for (const QString& column : requiredColumns) {
        if (!row.has(column))
            throw ArgumentError(QStringLiteral("missing required column"), column);
    }
    for (const auto& [name, value] : row.columns) {
        if (!knownColumns.contains(name))
            throw ArgumentError(QStringLiteral("unknown column"), name);
        if (value.isNull() && notNullColumns.contains(name))
            throw ArgumentError(QStringLiteral("null in a NOT NULL column"), name);
    }
}

std::optional<QString> textAt(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

std::optional<qint64> numberAt(sqlite3_stmt* statement, int column) {
    // sqlite3_column_int64 gives 0 for NULL, so the type is checked first to keep a missing number
    // apart from a stored 0.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(statement, column);
}

template <class T> T required(const std::optional<T>& value, const char* column) {
    if (!value)
        throw StateError(QStringLiteral("NULL in NOT NULL column ") + QLatin1String(column));
    return *value;
}

// The indexes follow the SELECT list in selectChatMessages, 0 for account_id up to 18 for
// client_message_id; changing one side means changing the other.
ChatMessageRowData readRow(sqlite3_stmt* s) {
    ChatMessageRowData row;
    row.accountId = required(textAt(s, 0), "account_id");
    row.cacheKey = required(textAt(s, 1), "cache_key");
    row.id = required(numberAt(s, 2), "id");
    row.sessionId = required(numberAt(s, 3), "session_id");
    row.senderType = required(numberAt(s, 4), "sender_type");
    row.senderId = numberAt(s, 5);
    row.msgType = required(numberAt(s, 6), "msg_type");
    row.content = textAt(s, 7);
    row.imageUrl = textAt(s, 8);
    row.voiceUrl = textAt(s, 9);
    row.fileUrl = textAt(s, 10);
    row.fileName = textAt(s, 11);
    row.fileSize = numberAt(s, 12);
    row.createdAt = required(numberAt(s, 13), "created_at");
    row.readAt = numberAt(s, 14);
    row.isRead = required(numberAt(s, 15), "is_read") != 0;
    row.isSent = required(numberAt(s, 16), "is_sent") != 0;
    row.localId = textAt(s, 17);
    row.clientMessageId = textAt(s, 18);
    return row;
}

} // namespace

ChatMessageDao::ChatMessageDao(std::shared_ptr<ChatDatabase> database) : m_database(std::move(database)) {}

QCoro::Task<QList<ChatMessageRowData>> ChatMessageDao::selectChatMessages(QString accountId, qint64 sessionId) {
    auto rows = std::make_shared<QList<ChatMessageRowData>>();
    // The local copy keeps the database alive across the await even if this object is destroyed
    // meanwhile.
    auto database = m_database;
    ChatDatabase::Work work = [rows, accountId, sessionId](sqlite3* db) {
        Statement statement(
            db, QStringLiteral("SELECT account_id, cache_key, id, session_id, sender_type, sender_id, msg_type, "
                               "content, image_url, voice_url, file_url, file_name, file_size, created_at, read_at, "
                               "is_read, is_sent, local_id, client_message_id FROM chat_message_row WHERE account_id "
                               "= ? AND session_id = ? ORDER BY created_at DESC LIMIT %1")
                    .arg(sessionReadLimit));
        statement.bind(1, accountId);
        statement.bind(2, sessionId);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW)
            rows->append(readRow(statement.handle));
        // The loop also ends on an error, so only SQLITE_DONE means the list is whole.
        if (rc != SQLITE_DONE)
            throw StateError(QString::fromUtf8(sqlite3_errmsg(db)));
    };
    co_await database->run(std::move(work));
    co_return *rows;
}

QCoro::Task<> ChatMessageDao::upsertAll(QList<ChatMessageRowCompanion> rows) {
    // Gathered before the rows are moved into the function below. A row without account_id is
    // passed over here, since validate fails the write for it anyway.
    QStringList accounts;
    for (const ChatMessageRowCompanion& row : rows) {
        if (row.has(QStringLiteral("account_id"))) {
            const QString account = row.value(QStringLiteral("account_id")).toString();
            if (!accounts.contains(account))
                accounts << account;
        }
    }
    auto database = m_database;
    ChatDatabase::Work work = [rows = std::move(rows), accounts](sqlite3* db) {
        // Takes the write lock at once, so a locked database is reported before any row is
        // written. It stands outside the try because a failed BEGIN leaves nothing to roll back.
        execute(db, "BEGIN IMMEDIATE");
        try {
            for (const ChatMessageRowCompanion& row : rows) {
                // A bad row may follow good ones that are already inserted; its exception leads to
                // the rollback, which undoes them.
                validate(row);
                QStringList names;
                QStringList marks;
                for (const auto& column : row.columns) {
                    names << column.first;
                    marks << QStringLiteral("?");
                }
                // REPLACE deletes the row it conflicts with, so columns left out here take their
                // defaults and do not keep the old values.
                Statement insert(db, QStringLiteral("INSERT OR REPLACE INTO chat_message_row (%1) VALUES (%2)")
                                         .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
                for (int i = 0; i < row.columns.size(); ++i)
                    insert.bind(i + 1, row.columns[i].second);
                insert.runToEnd();
            }
            for (const QString& account : accounts) {
                // LIMIT -1 sets no limit and OFFSET skips the newest rows, so the surplus is what
                // remains: with 5003 rows for the account, the 3 oldest go. cache_key settles the
                // order between rows of equal created_at.
                Statement trim(db, QStringLiteral("DELETE FROM chat_message_row WHERE account_id = ? AND rowid IN "
                                                  "(SELECT rowid FROM chat_message_row WHERE account_id = ? ORDER BY "
                                                  "created_at DESC, cache_key DESC LIMIT -1 OFFSET ?)"));
                trim.bind(1, account);
                trim.bind(2, account);
                trim.bind(3, qint64(rowsPerAccount));
                trim.runToEnd();
            }
            execute(db, "COMMIT");
        } catch (...) {
            // Called directly and not through execute, so that a failing rollback cannot replace
            // the exception being passed on.
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    };
    co_await database->run(std::move(work));
}

const Provider<std::shared_ptr<ChatMessageDao>> chatMessageDaoProvider{
    "chatMessageDaoProvider",
    [](Ref& ref) { return std::make_shared<ChatMessageDao>(ref.watch(chatDatabaseProvider)); }};

} // namespace mz
