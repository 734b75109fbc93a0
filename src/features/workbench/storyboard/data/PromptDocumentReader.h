#pragma once

#include "features/workbench/core/model/StoryboardPromptDocument.h"

#include "core/result/JsonFwd.h"

namespace mz {

// A storyboard's "promptSegments" as the service sends them. Anything but a non-empty list gives the empty
// document; element i becomes the mention id "remote:<storyboardId>:<i>" (ids the service sends are never used).
// Throws FormatException for a malformed element and the document's ArgumentError ("segments") for an invalid one.
StoryboardPromptDocument readPromptDocument(const Json& value, qint64 storyboardId);

} // namespace mz
