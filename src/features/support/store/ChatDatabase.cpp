#include "features/support/store/ChatDatabase.h"

#include "core/async/Clock.h"
#include "core/result/Exceptions.h"
#include "core/scope/PlatformProviders.h"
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

// A failed SQLite call with its primary result code, so that the open can tell a lock from a broken file.
class SqliteFailure : public StateError {
public:
    SqliteFailure(const QString& message, int code) : StateError(message), m_code(code & 0xff) {}
    int code() const { return m_code; }

private:
    int m_code;
};

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw SqliteFailure(message, code);
    }
}

int userVersion(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    if (prepared != SQLITE_OK)
        throw SqliteFailure(QString::fromUtf8(sqlite3_errmsg(db)), prepared);
    int version = 0;
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE)
        throw SqliteFailure(QString::fromUtf8(sqlite3_errmsg(db)), stepped);
    return version;
}

bool isLocked(int code) {
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// A file that can be made anew: no database, a damaged one, or a schema step that failed (not for a lock, a full
// disk or a file that cannot be written).
bool isBrokenFile(int code) {
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR || code == SQLITE_SCHEMA ||
           code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_FORMAT;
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
    const Clock* clock = nullptr;
    Settings settings;
    QThread thread;
    // Lives on the thread; statements are posted to it.
    QObject* worker = nullptr;
    // Touched only on the worker thread.
    sqlite3* db = nullptr;
    bool opened = false;
    std::exception_ptr openFailure;
    // A locked file: statements before `retryAt` fail with the lock's failure, the next one opens again.
    std::optional<TimePoint> retryAt;
    std::chrono::milliseconds retryGap{0};
    bool rebuilt = false;
    // Receives the results on the UI thread.
    QObject uiContext;

    void closeDb() {
        if (db)
            sqlite3_close(db);
        db = nullptr;
    }

    void openFile(const QString& path) {
        const int code =
            sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (code != SQLITE_OK) {
            const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open");
            closeDb();
            throw SqliteFailure(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + message, code);
        }
        sqlite3_busy_timeout(db, int(settings.busyTimeout.count()));
        migrate(db);
    }

    // Keeps the broken file beside the new one, named with the time ("chat_cache.sqlite.broken-20240501-140309").
    void moveAside(const QString& path, const QDateTime& now) {
        const QString aside =
            path + QStringLiteral(".broken-") + now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (!QFile::rename(path, aside))
            throw StateError(QStringLiteral("cannot move aside ") + path);
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
    }

    void open(TimePoint now, const QDateTime& wallNow) {
        opened = true;
        openFailure = nullptr;
        retryAt.reset();
        try {
            ensureSqliteTempDirectory();
            const QString directory = documentsDirectory ? documentsDirectory() : QString();
            if (directory.isEmpty())
                throw StateError(QStringLiteral("no documents directory"));
            QDir().mkpath(directory);
            const QString path = QDir(directory).filePath(ChatDatabase::fileName);
            try {
                openFile(path);
            } catch (const SqliteFailure& failure) {
                closeDb();
                if (rebuilt || !isBrokenFile(failure.code()) || !QFile::exists(path))
                    throw;
                // Only a cache: the broken file is kept aside and the store starts again, once per run.
                rebuilt = true;
                moveAside(path, wallNow);
                openFile(path);
            }
            retryGap = std::chrono::milliseconds(0);
        } catch (const SqliteFailure& failure) {
            closeDb();
            openFailure = std::current_exception();
            if (isLocked(failure.code())) {
                retryGap = retryGap.count() == 0 ? settings.firstRetry : std::min(retryGap * 2, settings.longestRetry);
                retryAt = now + std::chrono::duration_cast<TimePoint::duration>(retryGap);
            }
        } catch (...) {
            closeDb();
            openFailure = std::current_exception();
        }
    }

    // Whether this statement opens the file: the first one, or the first after a lock's wait ran out.
    bool opensAt(TimePoint now) const { return !opened || (retryAt && now >= *retryAt); }
};

ChatDatabase::ChatDatabase(std::function<QString()> documentsDirectory, const Clock* clock, Settings settings)
    : m_state(std::make_shared<State>()) {
    m_state->documentsDirectory = std::move(documentsDirectory);
    m_state->clock = clock ? clock : &Clock::system();
    m_state->settings = settings;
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
    // The time is read here, on the UI thread, where the clock lives.
    const TimePoint now = state->clock->now();
    const QDateTime wallNow = state->clock->nowDateTime();
    QMetaObject::invokeMethod(
        state->worker,
        [raw = state.get(), work = std::move(work), promise, ui, now, wallNow]() mutable {
            std::exception_ptr failure;
            if (raw->opensAt(now))
                raw->open(now, wallNow);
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
    // Only a SQLite database is taken: a file of that name that is something else stays where it is.
    QFile main(from.filePath(ChatDatabase::fileName));
    if (!main.open(QIODevice::ReadOnly) || main.read(16) != QByteArray("SQLite format 3\0", 16))
        return dataDirectory;
    main.close();
    QDir().mkpath(dataDirectory);
    // The main file first, then its journals (a rollback journal left by a crash holds what undoes a half-written
    // change: the file without it reads as broken); when any of them cannot move, those moved go back, so that the
    // old folder keeps a whole database and the data folder starts without one.
    QStringList moved;
    for (const QString& suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString name = ChatDatabase::fileName + suffix;
        if (!from.exists(name))
            continue;
        if (QFile::rename(from.filePath(name), to.filePath(name))) {
            moved.append(name);
            continue;
        }
        for (auto it = moved.crbegin(); it != moved.crend(); ++it)
            QFile::rename(to.filePath(*it), from.filePath(*it));
        break;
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
    "chatDatabaseProvider", [](Ref& ref) {
        return std::make_shared<ChatDatabase>(ref.read(chatDocumentsDirectoryProvider), ref.read(clockProvider));
    }};

} // namespace mz
