#include "PreviewStepRecords.h"

#include "RecordText.h"

namespace mz {

using namespace recordtext;

QString PreviewExportEpisode::toString() const {
    return record("PreviewExportEpisode",
                  {field("episodeId", value(episodeId)), field("episodeNo", value(episodeNo)),
                   field("clipCount", value(clipCount)), field("durationSeconds", value(durationSeconds)),
                   field("reusable", value(reusable)), field("selected", value(selected))});
}

QString WorkbenchExportOption::toString() const {
    return record("WorkbenchExportOption", {field("id", id), field("name", name)});
}

QString toString(WorkbenchPreviewLoadStatus status) {
    static const char* const names[] = {"idle", "loading", "success", "partialFailure", "stale", "error"};
    return QStringLiteral("WorkbenchPreviewLoadStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

QString WorkbenchPreviewState::toString() const {
    return record("WorkbenchPreviewState",
                  {field("projectId", value(projectId)), field("generation", value(generation)),
                   field("contentVersion", value(contentVersion)),
                   field("storyboards", value(static_cast<int>(storyboards.size()))),
                   field("loadStatus", mz::toString(loadStatus)),
                   field("failureKind", failureKind ? failureTypeName(*failureKind) : QStringLiteral("none")),
                   field("message", message), field("selectedEpisodeId", value(selectedEpisodeId)),
                   field("episodes", value(static_cast<int>(episodes.size())))});
}

} // namespace mz
