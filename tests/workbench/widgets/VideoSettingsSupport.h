#pragma once

#include "features/workbench/core/model/ProjectRecords.h"
#include "features/workbench/core/project/ModelOptions.h"

namespace mz::test {

// A catalogue of four video models: 1 lists everything with a listed default, 2 has an unlisted default, 3 has no
// durations (incomplete), 4 has no default.
WorkbenchModelOptions videoCatalogue();
WorkbenchModelOption videoModel(qint64 id, const QString& name, QStringList ratios, QStringList qualities,
                                QList<int> durations, std::optional<int> defaultDuration);
WorkbenchProjectContext videoContext(qint64 modelId, const QString& ratio, const QString& resolution, int duration);

} // namespace mz::test
