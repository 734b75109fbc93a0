/*
 * Copies the detail editor's inputs into those of a prompt editor and creates that controller
 * under the given parent.
 */
#include "features/workbench/storyboard/ui/detail/StoryboardDetailPromptArea.h"

#include "features/workbench/storyboard/ui/prompt/PromptEditorController.h"

namespace mz {

QObject* makeStoryboardDetailPromptArea(Scope& scope, const StoryboardDetailPromptInputs& inputs, QObject* parent) {
    PromptEditorInputs editor;
    editor.projectId = inputs.projectId;
    editor.controllerKey = inputs.controllerKey;
    editor.scriptCopyId = inputs.scriptCopyId;
    // The same shot fills both roles: the target gives the header and the price, the storyboard
    // the draft being edited.
    editor.targetStoryboard = inputs.storyboard;
    editor.storyboard = inputs.storyboard;
    editor.assets = inputs.assets;
    editor.layout = StoryboardPromptWorkspaceLayout::detailDialog;
    return new PromptEditorController(scope, std::move(editor), parent);
}

} // namespace mz
