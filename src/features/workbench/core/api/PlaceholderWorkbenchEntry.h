#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QObject;

namespace mz {

// Stands in for the workbench's entry until it exists: writes the log event "entry_action.open_project.placeholder"
// with the project id and the step, and opens nothing.
QCoro::Task<> placeholderWorkbenchEntry(QObject* context, QString fallbackTitle, qint64 projectId, int step,
                                        bool replace);

} // namespace mz
