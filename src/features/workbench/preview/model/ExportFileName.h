#pragma once

#include <QString>

namespace mz {

// The file name of an export: "export.mp4" when the name is blank, else the name with ".mp4" appended unless it
// already ends with it (in any case).
QString exportFileName(const QString& name);

} // namespace mz
