#pragma once

#include "features/workbench/core/model/StoryboardPromptDocument.h"

#include "core/result/JsonFwd.h"

namespace mz {

// The client's form of one segment of a document (a shot draft keeps its prompt as a list of them). A text segment
// is {"kind": "text", "text"}; a mention {"kind": "mention", "mentionId", "scriptAssetId" and "sourceAssetId" (each
// when present), "assetType", "origin", "textState": "visible", "fallbackText" (its name, when not empty),
// "canonicalRefKey" (when not empty), "useAsReferenceImage"}. The service sends another form (read by
// readPromptDocument).
Json promptSegmentJson(const PromptSegment& segment);

} // namespace mz
