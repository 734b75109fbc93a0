#pragma once

// Values of the preview and export step that the workbench state and projection hold; that step owns their meaning.
#include "core/result/AppFailure.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace mz {

// One episode as the preview step lists it for export.
struct PreviewExportEpisode {
    qint64 episodeId = 0;
    int episodeNo = 1;
    int clipCount = 0;
    double durationSeconds = 0;
    bool reusable = false;
    bool selected = false;

    bool operator==(const PreviewExportEpisode&) const = default;
    QString toString() const;
};

// One of the preview step's export choices.
struct WorkbenchExportOption {
    QString id;
    QString name;

    bool operator==(const WorkbenchExportOption&) const = default;
    QString toString() const;
};

enum class WorkbenchPreviewLoadStatus { idle, loading, success, partialFailure, stale, error };
QString toString(WorkbenchPreviewLoadStatus status);

struct WorkbenchPreviewEpisode {
    qint64 episodeId = 0;
    int episodeNo = 1;

    bool operator==(const WorkbenchPreviewEpisode&) const = default;
};

// The preview step's state, carried by every projection. The preview step adds its clip, track and lane values.
struct WorkbenchPreviewState {
    qint64 projectId = 0;
    int generation = 0;
    std::optional<qint64> contentVersion;
    QList<WorkbenchV2Storyboard> storyboards;
    WorkbenchPreviewLoadStatus loadStatus = WorkbenchPreviewLoadStatus::idle;
    // None when the load did not fail.
    std::optional<AppFailureKind> failureKind;
    QString message;
    std::optional<qint64> selectedEpisodeId;
    QList<WorkbenchPreviewEpisode> episodes;

    bool operator==(const WorkbenchPreviewState&) const = default;
    QString toString() const;
};

} // namespace mz
