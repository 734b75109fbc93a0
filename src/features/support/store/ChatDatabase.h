#pragma once

#include "core/async/SharedFuture.h"
#include "core/scope/Scope.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

struct sqlite3;
class QThread;

namespace mz {

// The local chat database "chat_cache.sqlite": one connection on one worker thread that runs every statement in
// the order issued, results handed back on the UI thread. Nothing touches the disk until the first statement,
// which opens the file (creating or upgrading its schema to version 4); a failed open stays failed for the run.
class ChatDatabase {
public:
    static constexpr int schemaVersion = 4;
    static inline const QString fileName = QStringLiteral("chat_cache.sqlite");

    // `documentsDirectory` is asked once, at the first statement, for where the file lies.
    explicit ChatDatabase(std::function<QString()> documentsDirectory);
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
