#include "ScriptStepRecords.h"

#include "RecordText.h"

namespace mz {

using namespace recordtext;

QString toString(ScriptGenerationTaskStatus status) {
    return status == ScriptGenerationTaskStatus::pending ? QStringLiteral("ScriptGenerationTaskStatus.pending")
                                                         : QStringLiteral("ScriptGenerationTaskStatus.running");
}

QString WorkbenchV2ScriptCopySummary::toString() const {
    return record("WorkbenchV2ScriptCopySummary",
                  {field("scriptCopyId", value(scriptCopyId)), field("scriptCopyName", scriptCopyName),
                   field("copyNo", value(copyNo)), field("scriptVersion", value(scriptVersion)),
                   field("isScriptLocked", value(isScriptLocked)),
                   field("isStoryboardGenerated", value(isStoryboardGenerated)), field("isCurrent", value(isCurrent)),
                   field("createdAt", value(createdAt))});
}

QString WorkbenchV2ScriptEpisode::toString() const {
    return record("WorkbenchV2ScriptEpisode",
                  {field("episodeId", value(episodeId)), field("episodeNo", value(episodeNo)), field("title", title),
                   field("summary", summary), field("shots", value(static_cast<int>(shots.size())))});
}

QString WorkbenchScriptConversation::toString() const {
    return record("WorkbenchScriptConversation",
                  {field("taskId", value(taskId)), field("sourceCopyId", value(sourceCopyId)),
                   field("pendingCopyId", value(pendingCopyId)), field("resultCopyId", value(resultCopyId)),
                   field("status", status)});
}

} // namespace mz
