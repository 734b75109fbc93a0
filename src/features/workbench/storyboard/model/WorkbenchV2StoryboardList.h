#pragma once

#include "features/workbench/core/model/AssetStepRecords.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include <QHashFunctions>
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

// The task a generate request started.
struct StoryboardTaskReply {
    qint64 taskId = 0;

    bool operator==(const StoryboardTaskReply&) const = default;
};

// What the gateway answers for a submitted task: its id and how many storyboards it works on (1 for a shot video,
// 0 for a storyboard generation).
struct StoryboardTaskSubmission {
    qint64 taskId = 0;
    int count = 0;

    bool operator==(const StoryboardTaskSubmission&) const = default;
};

// The storyboard of a controller's detail cache: project, copy and storyboard.
struct StoryboardDetailKey {
    qint64 projectId = 0;
    qint64 scriptCopyId = 0;
    qint64 storyboardId = 0;

    bool operator==(const StoryboardDetailKey&) const = default;
    friend size_t qHash(const StoryboardDetailKey& key, size_t seed = 0) {
        return qHashMulti(seed, key.projectId, key.scriptCopyId, key.storyboardId);
    }
};

} // namespace mz
