#include "features/workbench/storyboard/ui/detail/StoryboardDetailPromptArea.h"

namespace mz {

QObject* makeStoryboardDetailPromptArea(Scope&, const StoryboardDetailPromptInputs&, QObject*) {
    return nullptr;
}

} // namespace mz
