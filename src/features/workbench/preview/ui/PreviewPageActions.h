#pragma once

#include "features/workbench/core/model/StoryboardStepRecords.h"

#include <QList>
#include <QString>

#include <functional>

namespace mz {

// What the step gives the preview page to act with. The page never waits for them: what they change arrives with
// its next inputs. Opening the export and download dialogs are the page model's own signals.
struct PreviewPageActions {
    // Loads the storyboard and opens its detail editor.
    std::function<void(const QString& storyboardId)> openStoryboardDetail;
    // Loads the storyboard's data and opens the voice and subtitle editor.
    std::function<void(const QString& storyboardId)> openVoiceSubtitleEditor;
    // Reloads the preview of the copy's default episode for these storyboards.
    std::function<void(const QList<WorkbenchV2Storyboard>& storyboards)> retryPreview;
    // Loads the preview of that episode.
    std::function<void(qint64 episodeId)> selectEpisode;
};

} // namespace mz
