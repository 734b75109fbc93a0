#pragma once

#include <QString>

#include <functional>

namespace mz {

// Points SQLite's temporary files at the platform's temporary directory. Runs its body once per process, the first
// time a local database is opened (call it before opening one, while no connection is open); later calls do
// nothing. When the platform gives no directory SQLite keeps its own choice, and the step still counts as done.
// `platformTemporaryDirectory` replaces the platform query (tests).
void ensureSqliteTempDirectory(const std::function<QString()>& platformTemporaryDirectory = {});

// The directory SQLite uses for its temporary files, or empty when it makes its own choice.
QString sqliteTempDirectory();

} // namespace mz
