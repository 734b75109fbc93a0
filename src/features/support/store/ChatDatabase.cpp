#include "features/support/store/ChatDatabase.h"

#include "core/result/Exceptions.h"
#include "core/storage/SqliteTempDirectory.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <exception>
#include <optional>

namespace mz {

namespace {

const char* const createTable =
    "CREATE TABLE IF NOT EXISTS chat_message_row (account_id TEXT NOT NULL, cache_key TEXT NOT NULL, id INTEGER NOT "
    "NULL, session_id INTEGER NOT NULL, sender_type INTEGER NOT NULL DEFAULT 2, sender_id INTEGER NULL, msg_type "
    "INTEGER NOT NULL DEFAULT 1, content TEXT NULL, image_url TEXT NULL, voice_url TEXT NULL, file_url TEXT NULL, "
    "file_name TEXT NULL, file_size INTEGER NULL, created_at INTEGER NOT NULL, read_at INTEGER NULL, is_read INTEGER "
    "NOT NULL DEFAULT 0 CHECK (\"is_read\" IN (0, 1)), is_sent INTEGER NOT NULL DEFAULT 0 CHECK (\"is_sent\" IN (0, "
    "1)), local_id TEXT NULL, client_message_id TEXT NULL, PRIMARY KEY (account_id, cache_key))";
const char* const createIndex =
    "CREATE INDEX chat_account_session_created ON chat_message_row (account_id, session_id, created_at)";
const char* const createIndexIfMissing =
    "CREATE INDEX IF NOT EXISTS chat_account_session_created ON chat_message_row (account_id, session_id, "
    "created_at)";

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw StateError(message);
    }
}

int userVersion(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) != SQLITE_OK)
        throw StateError(QString::fromUtf8(sqlite3_errmsg(db)));
    int version = 0;
    if (sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return version;
}

void migrate(sqlite3* db) {
    const int version = userVersion(db);
    if (version == ChatDatabase::schemaVersion)
        return;
    exec(db, "BEGIN");
    try {
        if (version == 0) {
            exec(db, createTable);
            exec(db, createIndex);
        } else {
            if (version < 3) {
                exec(db, "DROP TABLE IF EXISTS chat_message_row");
                exec(db, createTable);
            }
            if (version < 4)
                exec(db, createIndexIfMissing);
        }
        exec(db, "PRAGMA user_version = 4");
        exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace

struct ChatDatabase::State {
    std::function<QString()> documentsDirectory;
    QThread thread;
    // Lives on the thread; statements are posted to it.
    QObject* worker = nullptr;
    // Touched only on the worker thread.
    sqlite3* db = nullptr;
    bool opened = false;
    std::exception_ptr openFailure;
    // Receives the results on the UI thread.
    QObject uiContext;

    void open() {
        opened = true;
        try {
            ensureSqliteTempDirectory();
            const QString directory = documentsDirectory ? documentsDirectory() : QString();
            if (directory.isEmpty())
                throw StateError(QStringLiteral("no documents directory"));
            QDir().mkpath(directory);
            const QString path = QDir(directory).filePath(ChatDatabase::fileName);
            if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
                SQLITE_OK) {
                const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
                sqlite3_close(db);
                db = nullptr;
                throw StateError(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + message);
            }
            sqlite3_busy_timeout(db, 2000);
            migrate(db);
        } catch (...) {
            if (db) {
                sqlite3_close(db);
                db = nullptr;
            }
            openFailure = std::current_exception();
        }
    }
};

ChatDatabase::ChatDatabase(std::function<QString()> documentsDirectory) : m_state(std::make_shared<State>()) {
    m_state->documentsDirectory = std::move(documentsDirectory);
    m_state->thread.setObjectName(QStringLiteral("chat-database"));
    m_state->worker = new QObject;
    m_state->worker->moveToThread(&m_state->thread);
    QObject::connect(&m_state->thread, &QThread::finished, m_state->worker, &QObject::deleteLater);
    m_state->thread.start();
}

ChatDatabase::~ChatDatabase() {
    auto state = m_state;
    // The statements posted before run first; then the connection closes on its own thread. Waited for: a quit
    // posted right after it would end the thread's loop with the close still queued.
    QMetaObject::invokeMethod(
        state->worker,
        [raw = state.get()]() {
            if (raw->db)
                sqlite3_close(raw->db);
            raw->db = nullptr;
        },
        Qt::BlockingQueuedConnection);
    state->thread.quit();
    state->thread.wait();
}

QThread* ChatDatabase::workerThread() const {
    return &m_state->thread;
}

QCoro::Task<> ChatDatabase::run(Work work) {
    auto state = m_state;
    SharedPromise<void> promise;
    SharedFuture<void> done = promise.future();
    QPointer<QObject> ui(&state->uiContext);
    QMetaObject::invokeMethod(
        state->worker,
        [raw = state.get(), work = std::move(work), promise, ui]() mutable {
            std::exception_ptr failure;
            if (!raw->opened)
                raw->open();
            if (raw->openFailure) {
                failure = raw->openFailure;
            } else {
                try {
                    work(raw->db);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            QMetaObject::invokeMethod(
                ui.data() ? ui.data() : QCoreApplication::instance(),
                [promise, failure]() mutable {
                    if (failure)
                        promise.fail(failure);
                    else
                        promise.complete();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    co_await done;
}

QString chatDatabaseDirectory(const QString& dataDirectory, const QString& oldDirectory) {
    if (dataDirectory.isEmpty() || oldDirectory.isEmpty() || QDir(dataDirectory) == QDir(oldDirectory))
        return dataDirectory;
    const QDir from(oldDirectory);
    const QDir to(dataDirectory);
    if (!from.exists(ChatDatabase::fileName) || to.exists(ChatDatabase::fileName))
        return dataDirectory;
    QDir().mkpath(dataDirectory);
    // The journal files first, so that the main file, once moved, never lies without them.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QString()}) {
        const QString name = ChatDatabase::fileName + suffix;
        if (from.exists(name))
            QFile::rename(from.filePath(name), to.filePath(name));
    }
    return dataDirectory;
}

const Provider<std::function<QString()>> chatDocumentsDirectoryProvider{
    "chatDocumentsDirectoryProvider", [](Ref&) {
        return std::function<QString()>([]() {
            return chatDatabaseDirectory(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                         QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        });
    }};

const Provider<std::shared_ptr<ChatDatabase>> chatDatabaseProvider{
    "chatDatabaseProvider",
    [](Ref& ref) { return std::make_shared<ChatDatabase>(ref.read(chatDocumentsDirectoryProvider)); }};

} // namespace mz
