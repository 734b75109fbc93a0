#pragma once

#include "VoiceSubtitleEditorModel.h"

#include "features/workbench/storyboard/model/WorkbenchV2StoryboardList.h"

namespace mz {

// The editor the storyboard step opens for a loaded storyboard: over the scope when there is one, else without
// quotes, catalogs or videos (views and tests that price nothing).
VoiceSubtitleEditorModel* openStoryboardVoiceEditor(Scope* scope, const StoryboardDetailWithHistory& detail,
                                                    qint64 projectId, qint64 storyboardId,
                                                    std::optional<qint64> scriptCopyId,
                                                    VoiceSubtitleEditorDeps::Regenerate regenerate, QObject* parent);

} // namespace mz
