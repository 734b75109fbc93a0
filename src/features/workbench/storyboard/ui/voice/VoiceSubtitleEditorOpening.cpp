/*
 * Packs a loaded storyboard, its history covers and its ids into the inputs of a new voice editor,
 * then builds the editor either over a live scope or on its own.
 */
#include "VoiceSubtitleEditorOpening.h"

namespace mz {

VoiceSubtitleEditorModel* openStoryboardVoiceEditor(Scope* scope, const StoryboardDetailWithHistory& detail,
                                                    qint64 projectId, qint64 storyboardId,
                                                    std::optional<qint64> scriptCopyId,
                                                    VoiceSubtitleEditorDeps::Regenerate regenerate, QObject* parent) {
    VoiceSubtitleEditorInputs inputs;
    inputs.storyboard = detail.storyboard;
    inputs.historyCoverUrls = detail.historyCoverUrls;
    inputs.projectId = projectId;
    inputs.storyboardId = storyboardId;
    inputs.scriptCopyId = scriptCopyId;
    if (scope && !scope->isDisposed())
        return VoiceSubtitleEditorModel::overScope(*scope, std::move(inputs), std::move(regenerate), parent);
    // A null or already disposed scope leads here; `regenerate` is the one dependency set, the
    // others keep their defaults.
    VoiceSubtitleEditorDeps deps;
    deps.regenerate = std::move(regenerate);
    return new VoiceSubtitleEditorModel(std::move(inputs), std::move(deps), parent);
}

} // namespace mz
