/*
 * Supplies the text forms of the preview and export records, the equality of TimelineResource and
 * the stale preview state. Records are printed through the shared record and field helpers, and
 * most enums through name tables indexed by the enumerator's number.
 */
#include "PreviewStepRecords.h"

#include "RecordText.h"

#include <nlohmann/json.hpp>

namespace mz {

using namespace recordtext;

namespace {

// The index is not checked, so each table must list its names in the order of the enum, one for
// every enumerator. partialFailure has number 3 and takes the fourth name; an enumerator added
// without a name would read past the table.
QString enumText(const char* type, const char* const* names, int index) {
    return QLatin1String(type) + QLatin1Char('.') + QLatin1String(names[index]);
}

} // namespace

QString ExportEpisodeOption::toString() const {
    return record("ExportEpisodeOption", {field("episodeId", value(episodeId)), field("episodeNo", value(episodeNo)),
                                          field("title", title), field("durationSeconds", value(durationSeconds)),
                                          field("reusable", value(reusable)), field("selected", value(selected))});
}

QString toString(WorkbenchExportQuoteAction action) {
    return action == WorkbenchExportQuoteAction::reuse ? QStringLiteral("WorkbenchExportQuoteAction.reuse")
                                                       : QStringLiteral("WorkbenchExportQuoteAction.generate");
}

QString WorkbenchExportOption::toString() const {
    return record("WorkbenchExportOption", {field("id", id), field("name", name)});
}

QString toString(WorkbenchPreviewLoadStatus status) {
    static const char* const names[] = {"idle", "loading", "success", "partialFailure", "stale", "error"};
    return enumText("WorkbenchPreviewLoadStatus", names, static_cast<int>(status));
}

QString toString(WorkbenchPreviewFailureKind kind) {
    static const char* const names[] = {"none", "timelineUnavailable", "previewUnavailable"};
    return enumText("WorkbenchPreviewFailureKind", names, static_cast<int>(kind));
}

QString toString(TimelineTrackType type) {
    static const char* const names[] = {"video", "dubbing", "subtitle"};
    return enumText("TimelineTrackType", names, static_cast<int>(type));
}

QString toString(TimelineResourceType type) {
    static const char* const names[] = {"video", "audio", "subtitle"};
    return enumText("TimelineResourceType", names, static_cast<int>(type));
}

// Written by hand because a defaulted comparison would compare the metadata pointers, and two
// separately read resources with equal JSON would differ. The defaulted equality of tracks,
// timelines and the preview state relies on this one, so a new field must be added here too.
bool TimelineResource::operator==(const TimelineResource& other) const {
    const auto sameMetadata = [&] {
        if (metadata == other.metadata)
            return true;
        // Missing metadata counts as an empty object, so null equals {} but differs from {"a":1}.
        const Json empty = Json::object();
        return (metadata ? *metadata : empty) == (other.metadata ? *other.metadata : empty);
    };
    // Metadata comes last, so the deep JSON comparison runs only when all the other fields agree.
    return storyboardId == other.storyboardId && type == other.type && mediaAssetId == other.mediaAssetId &&
           url == other.url && startMs == other.startMs && endMs == other.endMs && text == other.text &&
           voiceId == other.voiceId && sameMetadata();
}

WorkbenchPreviewState WorkbenchPreviewState::stale(qint64 projectId, qint64 scriptCopyId,
                                                   std::optional<qint64> contentVersion) {
    // Starts from the defaults, so the timeline, context, selection and message are absent and the
    // failure kind is none.
    WorkbenchPreviewState state;
    state.projectId = projectId;
    state.scriptCopyId = scriptCopyId;
    state.contentVersion = contentVersion;
    state.status = WorkbenchPreviewLoadStatus::stale;
    return state;
}

// Lists are printed as their sizes, and the timeline and context are left out. The enum calls need
// the mz:: prefix because inside this member the plain name toString finds the member and hides
// the namespace functions.
QString WorkbenchPreviewState::toString() const {
    return record("WorkbenchPreviewState",
                  {field("projectId", value(projectId)), field("scriptCopyId", value(scriptCopyId)),
                   field("contentVersion", value(contentVersion)), field("clips", value(int(clips.size()))),
                   field("episodes", value(int(episodes.size()))), field("storyboards", value(int(storyboards.size()))),
                   field("episodeOptions", value(int(episodeOptions.size()))),
                   field("selectedEpisodeId", value(selectedEpisodeId)), field("status", mz::toString(status)),
                   field("failureKind", mz::toString(failureKind)), field("message", value(message))});
}

} // namespace mz
