#pragma once

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

struct sqlite3;
class QThread;

namespace mz {

class Clock;

// The local chat database "chat_cache.sqlite": one connection on one worker thread that runs every statement in
// the order issued, results handed back on the UI thread. Nothing touches the disk until the first statement,
// which opens the file (creating or upgrading its schema to version 4). The file is only a cache: one that is no
// database, or whose schema cannot be brought to version 4, is moved aside (kept, named with the time) and made
// anew, once per run. A file locked by another program fails the statements until a retry opens it, the retries
// spaced from 1 s doubling to 60 s; any other failed open stays failed for the run.
class ChatDatabase {
public:
    static constexpr int schemaVersion = 4;
    static inline const QString fileName = QStringLiteral("chat_cache.sqlite");

    struct Settings {
        // How long SQLite itself waits on a lock before a statement reports it busy.
        std::chrono::milliseconds busyTimeout{2000};
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds longestRetry{60'000};
        Settings() {}
    };

    // `documentsDirectory` is asked once, at the first statement, for where the file lies. `clock` times the
    // retries of a locked file and names a file moved aside (the system clock when none).
    explicit ChatDatabase(std::function<QString()> documentsDirectory, const Clock* clock = nullptr,
                          Settings settings = Settings());
    ~ChatDatabase();
    ChatDatabase(const ChatDatabase&) = delete;
    ChatDatabase& operator=(const ChatDatabase&) = delete;

    // Runs `work` with the open connection on the worker; throws (on the UI thread) what `work` or the open threw.
    using Work = std::function<void(sqlite3* db)>;
    QCoro::Task<> run(Work work);

    // The thread the statements run on.
    QThread* workerThread() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Created on first use and kept for the run.
extern const Provider<std::shared_ptr<ChatDatabase>> chatDatabaseProvider;
// Where the file lies: the app's own data folder (tests give a temporary folder).
extern const Provider<std::function<QString()>> chatDocumentsDirectoryProvider;

// The app's data folder `dataDirectory` for the chat database, after moving a file (and its journal) that an earlier
// version wrote into `oldDirectory` (the user's documents) there once; a file already in the data folder wins.
QString chatDatabaseDirectory(const QString& dataDirectory, const QString& oldDirectory);

} // namespace mz
