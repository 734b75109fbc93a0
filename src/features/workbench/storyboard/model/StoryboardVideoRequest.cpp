/*
 * Builds the request for a shot's video, the hashes that go with it and the key for its price
 * quote. What the user changed in the shot draft decides the content: a draft is attached if
 * anything but the title changed, and model and duration are added if the duration or video
 * settings did. The draft hash is computed from the attached draft wherever it is needed, so the
 * request members and the quote key carry the same value. Hashes are taken over compact JSON with
 * a fixed member order.
 */
#include "features/workbench/storyboard/model/StoryboardVideoRequest.h"

#include "features/workbench/storyboard/model/CompactJsonWriter.h"

#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace mz {

namespace {

// Milliseconds to whole seconds, halves away from zero (the value is positive), within the longest video.
qint64 roundedSeconds(qint64 durationMs) {
    const qint64 seconds = durationMs / 1000 + (durationMs % 1000 >= 500 ? 1 : 0);
    // The lower bound lifts 400 ms, which rounds to 0, to one second.
    return std::clamp<qint64>(seconds, 1, maxVideoDurationSeconds);
}

void writeRequestMembers(Json& out, const StoryboardVideoGenerationRequest& request) {
    out["contentVersion"] = request.contentVersion;
    out["promptVersion"] = request.promptVersion;
    out["resolvedReferenceImagesHash"] = request.resolvedReferenceImagesHash.toStdString();
    // The hash is worked out from the draft at this point, so it cannot fall out of step with the
    // draft that toJson adds.
    if (request.draft)
        out["draftHash"] = storyboardDraftHash(*request.draft).toStdString();
    // With a draft the flag is sent even when false; without one it appears just when true.
    if (request.draft || request.videoConfigTouched)
        out["videoConfigTouched"] = request.videoConfigTouched;
    if (request.storyboardVideoConfigVersion)
        out["storyboardVideoConfigVersion"] = *request.storyboardVideoConfigVersion;
}

// The text as UTF-8 can carry it: an unpaired surrogate (a paste cut inside an emoji) becomes U+FFFD. The draft is
// hashed and sent from this one form, so the hash the service takes over the bytes it received is the draft's.
QString wellFormedText(QString text) {
    // Each replacement swaps one unit for one, so the length and the loop index stay valid.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair is stepped over as a whole, otherwise its low half would be taken for an
        // unpaired one.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

Json StoryboardVideoGenerationRequest::toJson() const {
    Json out = Json::object();
    writeRequestMembers(out, *this);
    if (draft)
        out["draft"] = draft->toJson();
    return out;
}

Json StoryboardDialogueRegeneration::toJson() const {
    Json out = Json::object();
    out["dialogue"] = dialogue.toStdString();
    out["content_version"] = contentVersion;
    return out;
}

// The order of the calls is part of the hash, so moving a member changes every draft hash. An
// unset model or duration is left out rather than written as null: a draft with prompt "a" and no
// references gives {"finalPrompt":"a","useAutoPrompt":false,"promptAssetRefs":[]}.
QByteArray storyboardDraftHashBytes(const StoryboardVideoDraft& draft) {
    CompactJsonWriter json;
    json.beginObject();
    json.key(u"finalPrompt").string(draft.finalPrompt);
    json.key(u"useAutoPrompt").boolean(draft.useAutoPrompt);
    if (draft.videoModelId)
        json.key(u"videoModelId").integer(*draft.videoModelId);
    if (draft.videoDuration)
        json.key(u"videoDuration").integer(*draft.videoDuration);
    json.key(u"promptAssetRefs").beginArray();
    for (const StoryboardPromptAssetRef& ref : draft.promptAssetRefs) {
        json.beginObject();
        json.key(u"canonicalRefKey").string(ref.canonicalRefKey);
        json.key(u"useAsReferenceImage").boolean(ref.useAsReferenceImage);
        json.endObject();
    }
    json.endArray();
    json.endObject();
    return json.bytes();
}

// The set comes sorted by key, so prompts that mention the same references in another order hash
// alike. An empty set is hashed as [].
QByteArray referenceSetHashBytes(const PromptReferenceSet& references) {
    CompactJsonWriter json;
    json.beginArray();
    for (const PromptReference& reference : references) {
        json.beginObject();
        json.key(u"canonicalRefKey").string(reference.canonicalRefKey);
        json.key(u"useAsReferenceImage").boolean(reference.useAsReferenceImage);
        json.endObject();
    }
    json.endArray();
    return json.bytes();
}

QString storyboardDraftHash(const StoryboardVideoDraft& draft) {
    return sha256Hex(storyboardDraftHashBytes(draft));
}

QString resolvedReferenceImagesHashOf(const PromptReferenceSet& references) {
    return sha256Hex(referenceSetHashBytes(references));
}

StoryboardVideoDraft buildVideoDraft(const StoryboardShotDraft& shotDraft, std::optional<qint64> videoDuration,
                                     std::optional<qint64> videoModelId) {
    StoryboardVideoDraft draft;
    // Prompt and keys are made well formed before they enter the draft, so hashing and sending
    // both start from the same text.
    draft.finalPrompt = wellFormedText(composeFinalPrompt(shotDraft.promptDocument()));
    draft.useAutoPrompt = false;
    draft.videoModelId = videoModelId;
    draft.videoDuration = videoDuration;
    for (const PromptReference& reference : collectPromptReferences(shotDraft.promptDocument()))
        draft.promptAssetRefs.append({wellFormedText(reference.canonicalRefKey), reference.useAsReferenceImage});
    return draft;
}

QString requestReferenceHash(const std::optional<StoryboardShotDraft>& shotDraft,
                             const WorkbenchV2Storyboard& storyboard) {
    if (shotDraft) {
        const PromptReferenceSet drafted = collectPromptReferences(shotDraft->promptDocument());
        // Compares keys and flags. If the edit left the references as they were, the storyboard's
        // own hash is kept instead of a newly computed one.
        if (drafted != collectPromptReferences(storyboard.promptDocument))
            return resolvedReferenceImagesHashOf(drafted);
    }
    return storyboard.resolvedReferenceImagesHash.trimmed();
}

StoryboardVideoGenerationRequest buildStoryboardVideoRequest(const std::optional<StoryboardShotDraft>& shotDraft,
                                                             const WorkbenchV2Storyboard& storyboard,
                                                             qint64 scriptCopyId,
                                                             const std::optional<QString>& hashOverride) {
    // Without a shot draft the set is empty, so neither flag below can become true and the request
    // describes the storyboard as it stands.
    const QSet<StoryboardDraftField> changedFields =
        shotDraft ? shotDraft->changedFields() : QSet<StoryboardDraftField>();
    // A changed title alone does not count, so such a request carries no draft.
    const bool changed = std::any_of(changedFields.cbegin(), changedFields.cend(),
                                     [](StoryboardDraftField field) { return field != StoryboardDraftField::title; });
    const bool touched = changedFields.contains(StoryboardDraftField::duration) ||
                         changedFields.contains(StoryboardDraftField::videoConfig);
    // The draft's model goes before the storyboard's.
    const qint64 model = shotDraft && shotDraft->videoModelId() ? *shotDraft->videoModelId() : storyboard.videoModelId;
    // Changed video settings need a model and a config version, both positive; the check stands
    // before any part of the request is built.
    if (touched && (model <= 0 || storyboard.storyboardVideoConfigVersion <= 0))
        throw StateError(QStringLiteral("Storyboard video config snapshot is incomplete"));
    // An explicit duration is taken as it is, without clamping. Otherwise the draft's milliseconds
    // are rounded, 2600 to 3, and with neither the value stays unset.
    std::optional<qint64> seconds;
    if (shotDraft && shotDraft->videoDuration())
        seconds = *shotDraft->videoDuration();
    else if (shotDraft && shotDraft->durationMs() > 0)
        seconds = roundedSeconds(shotDraft->durationMs());

    StoryboardVideoGenerationRequest request;
    request.scriptCopyId = scriptCopyId;
    request.contentVersion = storyboard.contentVersion;
    request.promptVersion = storyboard.promptVersion;
    // An override is used as given, without trimming or comparing, even when it is empty.
    request.resolvedReferenceImagesHash = hashOverride ? *hashOverride : requestReferenceHash(shotDraft, storyboard);
    // The dereference holds because a change can be found just when there is a shot draft. Model
    // and duration stay unset for untouched settings, which also keeps them out of the draft hash.
    if (changed)
        request.draft = buildVideoDraft(*shotDraft, touched ? seconds : std::nullopt,
                                        touched ? std::optional<qint64>(model) : std::nullopt);
    request.videoConfigTouched = touched;
    if (touched)
        request.storyboardVideoConfigVersion = storyboard.storyboardVideoConfigVersion;
    return request;
}

Json shotVideoQuoteParams(const StoryboardVideoGenerationRequest& request, qint64 storyboardId) {
    Json out = Json::object();
    out["type"] = "storyboard_video";
    out["scriptCopyId"] = request.scriptCopyId;
    out["storyboardId"] = storyboardId;
    // Kept in a named value because items() refers to the object it iterates over, which must
    // outlive the loop. The members are then laid flat beside the three above.
    const Json members = request.toJson();
    for (const auto& [key, value] : members.items())
        out[key] = value;
    return out;
}

StoryboardDialogueRegeneration dialogueRegenerationOf(const WorkbenchV2Storyboard& storyboard,
                                                      const QString& dialogue) {
    return StoryboardDialogueRegeneration{dialogue, storyboard.contentVersion};
}

Json dialogueRegenerationTaskParams(const WorkbenchV2Storyboard& storyboard, const QString& dialogue) {
    Json out = Json::object();
    const std::optional<qint64> id = storyboard.numericId();
    // An id that is not numeric is sent as null; the member itself is always there.
    out["storyboard_id"] = id ? Json(*id) : Json();
    out["dialogue"] = dialogue.toStdString();
    return out;
}

std::optional<ShotVideoQuoteKey> storyboardVideoPricingOperation(const std::optional<StoryboardShotDraft>& shotDraft,
                                                                 const WorkbenchV2Storyboard& storyboard,
                                                                 std::optional<qint64> projectId,
                                                                 std::optional<qint64> scriptCopyId) {
    const std::optional<qint64> storyboardId = storyboard.numericId();
    // A quote needs positive project and copy ids and a numeric storyboard id; otherwise there is
    // no key and no request is built.
    if (!projectId || *projectId < 1 || !scriptCopyId || *scriptCopyId < 1 || !storyboardId)
        return std::nullopt;
    StoryboardVideoGenerationRequest request;
    // Incomplete video settings mean that there is nothing to quote yet, so this error becomes an
    // empty result. Exceptions of other types pass through to the caller.
    try {
        request = buildStoryboardVideoRequest(shotDraft, storyboard, *scriptCopyId);
    } catch (const StateError&) {
        return std::nullopt;
    }
    ShotVideoQuoteKey key;
    key.projectId = *projectId;
    key.scriptCopyId = *scriptCopyId;
    key.storyboardId = *storyboardId;
    key.contentVersion = request.contentVersion;
    key.promptVersion = request.promptVersion;
    key.resolvedReferenceImagesHash = request.resolvedReferenceImagesHash;
    // Uses the same function as the request's own members, so equal drafts give equal hashes in
    // both. Without a draft the key's hash is left unset.
    if (request.draft)
        key.draftHash = storyboardDraftHash(*request.draft);
    key.videoConfigTouched = request.videoConfigTouched;
    key.storyboardVideoConfigVersion = request.storyboardVideoConfigVersion;
    key.draft = request.draft;
    return key;
}

} // namespace mz
