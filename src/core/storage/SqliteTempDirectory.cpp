#include "SqliteTempDirectory.h"

#include <QStandardPaths>

#include <sqlite3.h>

#include <mutex>

namespace mz {

void ensureSqliteTempDirectory(const std::function<QString()>& platformTemporaryDirectory) {
    static std::once_flag done;
    // The chat database opens on its worker thread; call_once keeps the step single even then.
    std::call_once(done, [&platformTemporaryDirectory] {
        const QString directory = platformTemporaryDirectory
                                      ? platformTemporaryDirectory()
                                      : QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        if (directory.isEmpty())
            return;
        // SQLite owns this pointer and frees it with sqlite3_free, so it must come from sqlite3_mprintf.
        char* previous = sqlite3_temp_directory;
        sqlite3_temp_directory = sqlite3_mprintf("%s", directory.toUtf8().constData());
        sqlite3_free(previous);
    });
}

QString sqliteTempDirectory() {
    return sqlite3_temp_directory ? QString::fromUtf8(sqlite3_temp_directory) : QString();
}

} // namespace mz
