#pragma once

#include "features/workbench/core/model/ScriptStepRecords.h"
#include "features/workbench/core/project/WorkbenchInput.h"

#include <QList>

namespace mz {

// A (project, copy) pair whose cached loads a change report drops.
struct AssetChangeKey {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;

    bool operator==(const AssetChangeKey&) const = default;
    auto operator<=>(const AssetChangeKey&) const = default;
};

// What opening a copy needs: its detail, the project input of that copy and the project's copy list.
struct ScriptCopyWorkspace {
    WorkbenchV2ScriptCopyDetail detail;
    WorkbenchInput input;
    QList<WorkbenchV2ScriptCopySummary> copies;

    bool operator==(const ScriptCopyWorkspace&) const = default;
};

} // namespace mz
