#pragma once

#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include <QList>
#include <QStringList>

namespace mz {

// The storyboards of a script copy, in reply order, and the assets they reference.
struct WorkbenchV2StoryboardList {
    QList<WorkbenchV2Storyboard> storyboards;
    QList<WorkbenchV2Asset> assets;

    bool operator==(const WorkbenchV2StoryboardList&) const = default;
};

// A storyboard and the cover URLs of its history versions.
struct StoryboardDetailWithHistory {
    WorkbenchV2Storyboard storyboard;
    QStringList historyCoverUrls;

    bool operator==(const StoryboardDetailWithHistory&) const = default;
};

} // namespace mz
