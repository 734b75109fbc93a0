#pragma once

#include "features/workbench/core/model/StoryboardShotDraft.h"

#include "core/result/JsonFwd.h"

#include <optional>

namespace mz {

// A shot draft as the unsaved-text store keeps it: every field, the prompt as its segments in the client's form of
// a document. Read back whole or not at all: a field of the wrong type, or a draft the constructor refuses, reads as
// none.
Json storyboardShotDraftJson(const StoryboardShotDraft& draft);
std::optional<StoryboardShotDraft> readStoryboardShotDraftJson(const Json& json);

} // namespace mz
