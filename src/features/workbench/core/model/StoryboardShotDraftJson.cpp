/*
 * Turns a shot draft into JSON and back. The writer builds one object from the draft's getters and
 * leaves optional values out when they are not set. The reader fills a plain fields struct key by
 * key through small checked helpers, then hands it to the draft's constructor. The helpers throw a
 * private marker on the first value they cannot use, and the reader turns that into none, so no
 * half-filled draft gets out. Both directions share one table of field names, so a key renamed on
 * one side must be renamed on the other.
 */
#include "features/workbench/core/model/StoryboardShotDraftJson.h"

#include "features/workbench/core/model/AssetKinds.h"
#include "features/workbench/core/model/PromptDocumentJson.h"

#include "core/result/Exceptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace mz {

namespace {

// Used in both directions: the writer walks it to list the changed fields, the reader looks names
// up in it. A field missing here would be dropped silently on writing, so a new enum value needs
// an entry and a larger array size. Renaming a text makes drafts already stored with it
// unreadable.
const std::array<std::pair<StoryboardDraftField, const char*>, 8> shotDraftFieldNames{{
    {StoryboardDraftField::title, "title"},
    {StoryboardDraftField::scene, "scene"},
    {StoryboardDraftField::characters, "characters"},
    {StoryboardDraftField::props, "props"},
    {StoryboardDraftField::duration, "duration"},
    {StoryboardDraftField::linkedAssets, "linkedAssets"},
    {StoryboardDraftField::promptDocument, "promptDocument"},
    {StoryboardDraftField::videoConfig, "videoConfig"},
}};

// The kinds a mention may have. The reader compares each kind's assetKindValueName with the stored
// text, so a kind left out here makes every draft that mentions it unreadable.
const std::array<WorkbenchAssetKind, 3> shotDraftAssetKinds{WorkbenchAssetKind::scene, WorkbenchAssetKind::character,
                                                            WorkbenchAssetKind::prop};

// Thrown inside the reader only: any unreadable field makes the whole draft unreadable.
struct UnreadableShotDraft {};

// Starts from an explicit array so that an empty list is written as [] and not as null, which
// shotDraftTexts would refuse.
Json shotDraftTextsJson(const QStringList& texts) {
    Json out = Json::array();
    for (const QString& text : texts)
        out.push_back(text.toStdString());
    return out;
}

// For required keys. The result refers into the object, so the object must outlive it. A key
// present with null passes here and is refused afterwards by the type check of the caller.
const Json& shotDraftMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        throw UnreadableShotDraft{};
    return *it;
}

QString shotDraftText(const Json& value) {
    if (!value.is_string())
        throw UnreadableShotDraft{};
    return QString::fromStdString(value.get<std::string>());
}

// Takes integers only: 5000 passes, while 5000.0 and "5000" make the draft unreadable.
qint64 shotDraftInteger(const Json& value) {
    if (!value.is_number_integer())
        throw UnreadableShotDraft{};
    return value.get<qint64>();
}

// Absent or null is none.
std::optional<QString> shotDraftOptionalText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return shotDraftText(*it);
}

// Absent or null is none, but a value of another type still throws: a damaged optional field is
// not taken for a missing one.
std::optional<qint64> shotDraftOptionalInteger(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return shotDraftInteger(*it);
}

// One entry that is not a text fails the whole list; nothing is skipped.
QStringList shotDraftTexts(const Json& value) {
    if (!value.is_array())
        throw UnreadableShotDraft{};
    QStringList texts;
    for (const Json& entry : value)
        texts.append(shotDraftText(entry));
    return texts;
}

// Reads one prompt segment, told apart by its "kind". A text needs only "text"; a mention needs
// its id, asset type, origin and reference flag, while the two asset ids, the fallback text and
// the reference key may be absent. Any other kind throws, since skipping it would silently shorten
// the prompt.
PromptSegment readShotDraftSegment(const Json& value) {
    if (!value.is_object())
        throw UnreadableShotDraft{};
    const QString kind = shotDraftText(shotDraftMember(value, "kind"));
    if (kind == QLatin1String("text"))
        return TextSegment{shotDraftText(shotDraftMember(value, "text"))};
    if (kind != QLatin1String("mention"))
        throw UnreadableShotDraft{};
    MentionSegment mention;
    mention.mentionId = shotDraftText(shotDraftMember(value, "mentionId"));
    mention.scriptAssetId = shotDraftOptionalText(value, "scriptAssetId");
    mention.sourceAssetId = shotDraftOptionalInteger(value, "sourceAssetId");
    const QString type = shotDraftText(shotDraftMember(value, "assetType"));
    const auto assetKind = std::find_if(shotDraftAssetKinds.cbegin(), shotDraftAssetKinds.cend(),
                                        [&](WorkbenchAssetKind k) { return assetKindValueName(k) == type; });
    if (assetKind == shotDraftAssetKinds.cend())
        throw UnreadableShotDraft{};
    mention.assetType = *assetKind;
    // Only the exact text "userInserted" counts as the user's; any other text reads as
    // systemGenerated and does not fail the draft, unlike an unknown asset type.
    mention.origin = shotDraftText(shotDraftMember(value, "origin")) == QLatin1String("userInserted")
                         ? MentionOrigin::userInserted
                         : MentionOrigin::systemGenerated;
    // The name snapshot is stored under the key "fallbackText"; an absent one becomes an empty
    // text.
    mention.nameSnapshot = shotDraftOptionalText(value, "fallbackText").value_or(QString());
    mention.canonicalRefKey = shotDraftOptionalText(value, "canonicalRefKey").value_or(QString());
    const Json& reference = shotDraftMember(value, "useAsReferenceImage");
    if (!reference.is_boolean())
        throw UnreadableShotDraft{};
    mention.useAsReferenceImage = reference.get<bool>();
    return mention;
}

} // namespace

Json storyboardShotDraftJson(const StoryboardShotDraft& draft) {
    Json out = Json::object();
    out["title"] = draft.title().toStdString();
    // An unset optional leaves its key out, which the reader takes as none.
    if (draft.scene())
        out["scene"] = draft.scene()->toStdString();
    out["characters"] = shotDraftTextsJson(draft.characters());
    out["props"] = shotDraftTextsJson(draft.props());
    out["camera"] = draft.camera().toStdString();
    out["visualDescription"] = draft.visualDescription().toStdString();
    out["dialogue"] = draft.dialogue().toStdString();
    out["durationMs"] = draft.durationMs();
    if (draft.videoModelId())
        out["videoModelId"] = *draft.videoModelId();
    if (draft.videoRatio())
        out["videoRatio"] = draft.videoRatio()->toStdString();
    if (draft.videoResolution())
        out["videoResolution"] = draft.videoResolution()->toStdString();
    if (draft.videoDuration())
        out["videoDuration"] = *draft.videoDuration();
    Json segments = Json::array();
    for (const PromptSegment& segment : draft.promptDocument().segments())
        segments.push_back(promptSegmentJson(segment));
    out["promptSegments"] = std::move(segments);
    // The ids come from a set, whose iteration order is not fixed. Sorting them gives equal drafts
    // the same JSON.
    QStringList linked(draft.linkedAssetIds().cbegin(), draft.linkedAssetIds().cend());
    linked.sort();
    out["linkedAssetIds"] = shotDraftTextsJson(linked);
    out["baseStoryboardContentVersion"] = draft.baseStoryboardContentVersion();
    Json changed = Json::array();
    // Walking the table instead of the set fixes the order: a draft with videoConfig and title
    // changed writes ["title","videoConfig"].
    for (const auto& [field, name] : shotDraftFieldNames)
        if (draft.changedFields().contains(field))
            changed.push_back(name);
    out["changedFields"] = std::move(changed);
    out["draftRevision"] = draft.draftRevision();
    return out;
}

// Everything that may throw the marker or ArgumentError stays inside the try, the constructor call
// included. Other exceptions pass through to the caller.
std::optional<StoryboardShotDraft> readStoryboardShotDraftJson(const Json& json) {
    if (!json.is_object())
        return std::nullopt;
    try {
        StoryboardShotDraftFields fields;
        fields.title = shotDraftText(shotDraftMember(json, "title"));
        fields.scene = shotDraftOptionalText(json, "scene");
        fields.characters = shotDraftTexts(shotDraftMember(json, "characters"));
        fields.props = shotDraftTexts(shotDraftMember(json, "props"));
        fields.camera = shotDraftText(shotDraftMember(json, "camera"));
        fields.visualDescription = shotDraftText(shotDraftMember(json, "visualDescription"));
        fields.dialogue = shotDraftText(shotDraftMember(json, "dialogue"));
        fields.durationMs = shotDraftInteger(shotDraftMember(json, "durationMs"));
        fields.videoModelId = shotDraftOptionalInteger(json, "videoModelId");
        fields.videoRatio = shotDraftOptionalText(json, "videoRatio");
        fields.videoResolution = shotDraftOptionalText(json, "videoResolution");
        fields.videoDuration = shotDraftOptionalInteger(json, "videoDuration");
        const Json& segments = shotDraftMember(json, "promptSegments");
        if (!segments.is_array())
            throw UnreadableShotDraft{};
        QList<PromptSegment> read;
        for (const Json& segment : segments)
            read.append(readShotDraftSegment(segment));
        fields.promptDocument = StoryboardPromptDocument(std::move(read));
        const QStringList linked = shotDraftTexts(shotDraftMember(json, "linkedAssetIds"));
        // Back into a set, so order and duplicates in the stored list do not matter.
        fields.linkedAssetIds = QSet<QString>(linked.cbegin(), linked.cend());
        fields.baseStoryboardContentVersion = shotDraftInteger(shotDraftMember(json, "baseStoryboardContentVersion"));
        for (const QString& name : shotDraftTexts(shotDraftMember(json, "changedFields"))) {
            const auto found = std::find_if(shotDraftFieldNames.cbegin(), shotDraftFieldNames.cend(),
                                            [&](const auto& entry) { return name == QLatin1String(entry.second); });
            // An unknown name fails the draft, because dropping it would lose the fact that
            // something was changed.
            if (found == shotDraftFieldNames.cend())
                throw UnreadableShotDraft{};
            fields.changedFields.insert(found->first);
        }
        fields.draftRevision = shotDraftInteger(shotDraftMember(json, "draftRevision"));
        return StoryboardShotDraft(std::move(fields));
    } catch (const UnreadableShotDraft&) {
        return std::nullopt;
    } catch (const ArgumentError&) {
        return std::nullopt;
    }
}

} // namespace mz
