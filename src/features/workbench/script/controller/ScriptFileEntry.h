#pragma once

#include "features/workbench/core/commit/WorkbenchCommandResult.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace mz {

class WorkbenchProjectCommands;

// A project title from a file name: "未命名短剧" when the name is blank after trimming; else the trimmed name before
// its last ".", or the whole trimmed name when it has no "." after its first character ("my.story.md" gives
// "my.story", ".md" gives ".md").
QString untitledDramaTitle(const QString& fileName);

// Creates the project a file is imported into (creation source upload), titled after the file, from the controller's
// draft; a project that exists already is answered as it is. The file is checked first: one that could never be
// uploaded creates nothing (failed, validation). A creation that did not happen is failed with reason unknown and
// no text (the caller says what failed). The upload itself is the caller's, once the project is open.
QCoro::Task<WorkbenchCommandResult<qint64>>
createProjectForImportedFile(std::shared_ptr<WorkbenchProjectCommands> commands, QString fileName, QByteArray bytes);

} // namespace mz
