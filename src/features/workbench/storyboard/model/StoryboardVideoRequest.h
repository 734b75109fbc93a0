#pragma once

#include "features/workbench/storyboard/model/PromptReferences.h"

#include "features/workbench/operations/pricing/WorkbenchQuoteKeys.h"

#include "features/workbench/core/model/StoryboardShotDraft.h"
#include "features/workbench/core/model/StoryboardStepRecords.h"

#include "core/result/JsonFwd.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mz {

// What a shot video generation sends beside the price: the versions the user saw, the hash of the reference
// images the prompt points at and, when the shot was changed locally, the draft (its video settings only when they
// were touched).
struct StoryboardVideoGenerationRequest {
    qint64 scriptCopyId = 0;
    qint64 contentVersion = 0;
    qint64 promptVersion = 0;
    QString resolvedReferenceImagesHash;
    std::optional<StoryboardVideoDraft> draft;
    bool videoConfigTouched = false;
    std::optional<qint64> storyboardVideoConfigVersion;

    // "contentVersion", "promptVersion", "resolvedReferenceImagesHash", "draftHash" (with a draft),
    // "videoConfigTouched" (with a draft or when true), "storyboardVideoConfigVersion" (when present), "draft".
    Json toJson() const;
    bool operator==(const StoryboardVideoGenerationRequest&) const = default;
};

// A storyboard's dialogue sent for regeneration; JSON {"dialogue", "content_version"}.
struct StoryboardDialogueRegeneration {
    QString dialogue;
    qint64 contentVersion = 0;

    Json toJson() const;
    bool operator==(const StoryboardDialogueRegeneration&) const = default;
};

// The exact bytes each hash is taken over (compact JSON, key order as stated, see CompactJsonWriter).
QByteArray storyboardDraftHashBytes(const StoryboardVideoDraft& draft);
QByteArray referenceSetHashBytes(const PromptReferenceSet& references);
// SHA-256 of those bytes as 64 lowercase hexadecimal characters.
QString storyboardDraftHash(const StoryboardVideoDraft& draft);
QString resolvedReferenceImagesHashOf(const PromptReferenceSet& references);

// The draft's composed prompt and its references (key and flag, in set order), never an automatic prompt.
StoryboardVideoDraft buildVideoDraft(const StoryboardShotDraft& shotDraft, std::optional<qint64> videoDuration,
                                     std::optional<qint64> videoModelId);
// The hash of the draft's references when they differ from the stored prompt's, else the storyboard's hash
// trimmed.
QString requestReferenceHash(const std::optional<StoryboardShotDraft>& shotDraft,
                             const WorkbenchV2Storyboard& storyboard);

// The longest video a duration in milliseconds turns into, in whole seconds: it does not fit 32 bits.
inline constexpr qint64 maxVideoDurationSeconds = 2147483648LL;

// The request for the storyboard and its local draft. A draft whose only change is the title sends none; the
// model and duration travel only with touched settings. Throws StateError "Storyboard video config snapshot is
// incomplete" when the settings were touched without a video model or a config version.
StoryboardVideoGenerationRequest buildStoryboardVideoRequest(const std::optional<StoryboardShotDraft>& shotDraft,
                                                             const WorkbenchV2Storyboard& storyboard,
                                                             qint64 scriptCopyId,
                                                             const std::optional<QString>& hashOverride = {});

// The scope of the shot video price: "type": "storyboard_video", "scriptCopyId", "storyboardId", then every key of
// the request's JSON.
Json shotVideoQuoteParams(const StoryboardVideoGenerationRequest& request, qint64 storyboardId);

StoryboardDialogueRegeneration dialogueRegenerationOf(const WorkbenchV2Storyboard& storyboard, const QString& dialogue);
// {"storyboard_id": the id as an integer (null when it is no integer text), "dialogue"}.
Json dialogueRegenerationTaskParams(const WorkbenchV2Storyboard& storyboard, const QString& dialogue);

// The priced operation of a shot video: none when the project, the copy or the storyboard id is missing or not
// positive, or when the request cannot be built (touched settings without their snapshot).
std::optional<ShotVideoQuoteKey> storyboardVideoPricingOperation(const std::optional<StoryboardShotDraft>& shotDraft,
                                                                 const WorkbenchV2Storyboard& storyboard,
                                                                 std::optional<qint64> projectId,
                                                                 std::optional<qint64> scriptCopyId);

} // namespace mz
